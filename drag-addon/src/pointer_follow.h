// A window drag done by hand: the window keeps its offset from the pointer while the left
// button is held, for platforms where the window manager cannot take over the pointer.
#pragma once

#include <cstdint>
#include <optional>

namespace drag_addon {

struct ScreenPoint {
  long x = 0;
  long y = 0;
  friend bool operator==(ScreenPoint, ScreenPoint) = default;
};

struct PointerFollow {
  bool active = false;
  std::uint64_t window = 0;
  ScreenPoint windowStart;
  ScreenPoint pointerStart;
  ScreenPoint placed;
};

// Starts following the pointer from where it is now, with the window where it is now.
PointerFollow startFollowing(std::uint64_t window, ScreenPoint windowOrigin, ScreenPoint pointer);

// Where the window goes for the pointer's new position; none when it is already there.
std::optional<ScreenPoint> followedOrigin(PointerFollow& follow, ScreenPoint pointer);

}  // namespace drag_addon
