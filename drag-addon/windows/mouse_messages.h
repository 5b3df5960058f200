// Which mouse messages the Windows backend hands to the drag monitor, as plain numbers so that
// the table is tested without a window system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "windowing.h"

namespace drag_addon::windows {

// The message numbers and hit-test codes of the Windows API (WinUser.h).
inline constexpr unsigned kWmNcLButtonDown = 0x00A1;
inline constexpr unsigned kWmNcLButtonUp = 0x00A2;
inline constexpr unsigned kWmNcLButtonDblClk = 0x00A3;
inline constexpr unsigned kWmLButtonDown = 0x0201;
inline constexpr unsigned kWmLButtonUp = 0x0202;
inline constexpr unsigned kWmLButtonDblClk = 0x0203;
inline constexpr unsigned kHtCaption = 2;

// kLeftMouseDown or kLeftMouseUp for a message the monitor sees, 0 for any other. A press in
// the client area (the second press of a double click included) or on a caption is a
// mouse-down; a press on a frame's border or button belongs to the system (a resize, a
// close). A release anywhere in the window is a mouse-up, so that an awaited drag can end.
constexpr int monitoredEventType(unsigned message, std::intptr_t hitTest) {
  switch (message) {
    case kWmLButtonDown:
    case kWmLButtonDblClk:
      return kLeftMouseDown;
    case kWmNcLButtonDown:
    case kWmNcLButtonDblClk:
      return hitTest == kHtCaption ? kLeftMouseDown : 0;
    case kWmLButtonUp:
    case kWmNcLButtonUp:
      return kLeftMouseUp;
    default:
      return 0;
  }
}

// The window handle in a host's handle buffer (Electron's getNativeWindowHandle() gives the
// HWND's 8 bytes, little-endian), or 0 when the buffer is too short to hold one.
constexpr std::uint64_t handleValue(std::span<const std::byte> bytes) {
  if (bytes.size() < 8) return 0;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t(bytes[i]) << (8 * i);
  return value;
}

}  // namespace drag_addon::windows
