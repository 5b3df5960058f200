# Cross build for 64-bit Windows (10 and 11) with Debian's mingw-w64 compiler, posix thread
# model (g++-mingw-w64-x86-64-posix), so that std::thread and std::mutex are there.
# The shipped files link libgcc, libstdc++ and winpthread statically and need only Windows's
# own DLLs (scripts/check-windows-imports checks them). Programs built here run under Wine:
# the tests through CMAKE_CROSSCOMPILING_EMULATOR, scripts/wine-run, each run in a private
# prefix copied from scripts/wine-prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers from the mingw-w64 side only; programs from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static but Windows's own DLLs: no libgcc_s_seh-1.dll, libstdc++-6.dll or
# libwinpthread-1.dll beside the shipped files.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run")

# pkg-config sees only mingw-w64's own .pc files, never this machine's Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/x86_64-w64-mingw32/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The tests' names are asked of the test programs when ctest runs, not at build time, so
# that the build itself needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
