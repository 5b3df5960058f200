// The mouse messages the Windows backend hands to the monitor, and the handle it reads from a
// host's buffer.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "mouse_messages.h"

namespace drag_addon::windows {
namespace {

TEST(WindowsMouseMessages, PressesOnTheClientOrCaptionAndEveryReleaseReachTheMonitor) {
  constexpr std::intptr_t kHtClient = 1, kHtLeft = 10, kHtBottomRight = 17, kHtClose = 20,
                          kHtSysMenu = 3;
  struct Case {
    unsigned message;
    std::intptr_t hitTest;
    int type;
  };
  const Case cases[] = {
      {kWmLButtonDown, kHtClient, kLeftMouseDown},
      {kWmLButtonDblClk, kHtClient, kLeftMouseDown},
      {kWmNcLButtonDown, kHtCaption, kLeftMouseDown},
      {kWmNcLButtonDblClk, kHtCaption, kLeftMouseDown},
      // A press on a border resizes and one on a frame button closes: the system's own.
      {kWmNcLButtonDown, kHtLeft, 0},
      {kWmNcLButtonDown, kHtBottomRight, 0},
      {kWmNcLButtonDown, kHtClose, 0},
      {kWmNcLButtonDblClk, kHtSysMenu, 0},
      {kWmLButtonUp, kHtClient, kLeftMouseUp},
      {kWmNcLButtonUp, kHtLeft, kLeftMouseUp},
      {0x0200 /* WM_MOUSEMOVE */, kHtClient, 0},
      {0x0204 /* WM_RBUTTONDOWN */, kHtClient, 0},
      {0x0207 /* WM_MBUTTONDOWN */, kHtClient, 0},
      {0x020A /* WM_MOUSEWHEEL */, kHtClient, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monitoredEventType(c.message, c.hitTest), c.type)
        << "message " << std::hex << c.message << ", hit test " << std::dec << c.hitTest;
  }
}

TEST(WindowsMouseMessages, TheHandleIsTheBuffersFirstEightBytesLittleEndian) {
  std::array<std::byte, 12> bytes{};
  const unsigned char pattern[] = {0x12, 0x0b, 0x0a, 0x00, 0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0xff};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte{pattern[i]};
  EXPECT_EQ(handleValue(std::span(bytes).first(8)), 0x80000000000a0b12u);
  EXPECT_EQ(handleValue(bytes), 0x80000000000a0b12u);
  // Four bytes are no HWND on a 64-bit system, even one whose high half is zero.
  EXPECT_EQ(handleValue(std::span(bytes).first(4)), 0u);
  EXPECT_EQ(handleValue(std::span(bytes).first(7)), 0u);
}

}  // namespace
}  // namespace drag_addon::windows
