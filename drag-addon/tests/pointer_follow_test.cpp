// A drag done by hand keeps the window's offset from the pointer.
#include "pointer_follow.h"

#include <gtest/gtest.h>

namespace drag_addon {
namespace {

TEST(PointerFollowTest, WindowKeepsItsOffsetFromThePointer) {
  PointerFollow follow = startFollowing(7, {100, 50}, {250, 150});
  EXPECT_EQ(followedOrigin(follow, {450, 250}), (ScreenPoint{300, 150}));
  EXPECT_EQ(followedOrigin(follow, {240, 160}), (ScreenPoint{90, 60}));
  // Back where it started, and past the screen's top left corner.
  EXPECT_EQ(followedOrigin(follow, {250, 150}), (ScreenPoint{100, 50}));
  EXPECT_EQ(followedOrigin(follow, {0, 0}), (ScreenPoint{-150, -100}));
}

TEST(PointerFollowTest, NoMoveWhereTheWindowAlreadyIs) {
  PointerFollow follow = startFollowing(7, {100, 50}, {250, 150});
  EXPECT_EQ(followedOrigin(follow, {250, 150}), std::nullopt);
  EXPECT_TRUE(followedOrigin(follow, {260, 150}).has_value());
  EXPECT_EQ(followedOrigin(follow, {260, 150}), std::nullopt);
}

TEST(PointerFollowTest, AFinishedFollowMovesNothing) {
  PointerFollow follow = startFollowing(7, {100, 50}, {250, 150});
  follow.active = false;
  EXPECT_EQ(followedOrigin(follow, {400, 400}), std::nullopt);
  PointerFollow none;
  EXPECT_EQ(followedOrigin(none, {1, 1}), std::nullopt);
}

}  // namespace
}  // namespace drag_addon
