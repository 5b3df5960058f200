/*
 * Works out where a window belongs as the pointer moves, measuring from the start points rather
 * than the last position, so errors do not add up.
 */
#include "pointer_follow.h"

namespace drag_addon {

PointerFollow startFollowing(std::uint64_t window, ScreenPoint windowOrigin, ScreenPoint pointer) {
  return {.active = true,
          .window = window,
          .windowStart = windowOrigin,
          .pointerStart = pointer,
          .placed = windowOrigin};
}

std::optional<ScreenPoint> followedOrigin(PointerFollow& follow, ScreenPoint pointer) {
  if (!follow.active) return std::nullopt;
  // A window at x 100 grabbed at 130 goes to 120 when the pointer reaches 150.
  const ScreenPoint origin{follow.windowStart.x + pointer.x - follow.pointerStart.x,
                           follow.windowStart.y + pointer.y - follow.pointerStart.y};
  if (origin == follow.placed) return std::nullopt;
  follow.placed = origin;
  return origin;
}

}  // namespace drag_addon
