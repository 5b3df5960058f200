// The module's Node-API functions are exported by the executable that loads it: node.exe, or
// a host built on Node with another name (Electron's is its application's). They are bound
// through a delay-load import library that names node.exe; this notify hook hands the loader
// the host executable instead, so the module never loads a node.exe of its own.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// after windows.h
#include <delayimp.h>

namespace {

FARPROC WINAPI hostInsteadOfNode(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr)
    return nullptr;
  if (lstrcmpiA(info->szDll, "node.exe") != 0) return nullptr;
  return reinterpret_cast<FARPROC>(GetModuleHandleW(nullptr));
}

}  // namespace

// The delay-load helper calls this hook; defining it here keeps the C runtime's empty one out.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = hostInsteadOfNode;
}
