#include "display_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fake_input.h"

namespace activity_sensor {
namespace {

struct CursorCase {
  Point point;
  double x;
  double y;
};

class DisplayGeometry : public ::testing::Test {
 protected:
  void SetUp() override { resetFakeInput(); }

  static void expectCursor(const CursorCase& c) {
    const NumberMap cursor = roughCursor(c.point);
    ASSERT_EQ(cursor.size, 2u);
    EXPECT_EQ(cursor.entries[0].key, "x");
    EXPECT_EQ(cursor.entries[1].key, "y");
    EXPECT_DOUBLE_EQ(cursor.entries[0].value, c.x) << c.point.x << "," << c.point.y;
    EXPECT_DOUBLE_EQ(cursor.entries[1].value, c.y) << c.point.x << "," << c.point.y;
  }
};

TEST_F(DisplayGeometry, OneDisplayMapsItsEdgesAndMiddleAndClampsOutside) {
  fakeInput().displays = {Rect{{0, 0}, 1920, 1080}};
  const CursorCase cases[] = {
      {{0, 0}, -1, -1},     {{960, 540}, 0, 0},   {{480, 270}, -0.5, -0.5},
      {{1920, 1080}, 1, 1}, {{3000, -50}, 1, -1},
  };
  for (const CursorCase& c : cases) expectCursor(c);
}

TEST_F(DisplayGeometry, TwoDisplaysUniteIntoOneRectangleWithTheGaps) {
  fakeInput().displays = {Rect{{-1280, 0}, 1280, 1024}, Rect{{0, 0}, 1920, 1080}};
  const Rect united = activeDisplayUnion();
  EXPECT_EQ(rectMinX(united), -1280);
  EXPECT_EQ(rectMinY(united), 0);
  EXPECT_EQ(rectWidth(united), 3200);
  EXPECT_EQ(rectHeight(united), 1080);
  expectCursor({{-480, 540}, -0.5, 0});
  // Below the smaller display, in the union's corner that no display covers.
  expectCursor({{-1280, 1080}, -1, 1});
}

TEST_F(DisplayGeometry, NoActiveDisplayFallsBackToTheUnitRectangleWithoutAListQuery) {
  const CursorCase cases[] = {
      {{0.25, 0.75}, -0.5, 0.5}, {{1, 0}, 1, -1}, {{5000, 0.5}, 1, 0}, {{-3, 0}, -1, -1}};
  for (const CursorCase& c : cases) expectCursor(c);
  fakeInput().displayListQueries = 0;
  const Rect united = activeDisplayUnion();
  EXPECT_EQ(fakeInput().displayListQueries, 1);
  EXPECT_EQ(rectWidth(united), 1);
  EXPECT_EQ(rectHeight(united), 1);
}

TEST_F(DisplayGeometry, NoDisplayAtTheSecondQueryGivesTheNullRectangleAndMinusOne) {
  fakeInput().countQueryAnswer = 2;
  EXPECT_TRUE(isNullRect(activeDisplayUnion()));
  expectCursor({{0, 0}, -1, -1});
  expectCursor({{1e9, 1e9}, -1, -1});
}

TEST_F(DisplayGeometry, NeverReadsIdentifiersBeyondTheList) {
  fakeInput().displays = {Rect{{0, 0}, 100, 100}, Rect{{100, 0}, 100, 100}};
  fakeInput().listQueryCount = 7;  // more than the list holds
  const Rect united = activeDisplayUnion();
  EXPECT_EQ(fakeInput().boundsQueries, 2);
  EXPECT_EQ(rectWidth(united), 200);
}

TEST_F(DisplayGeometry, TheUnionFollowsADisplayChangeAtTheNextCall) {
  fakeInput().displays = {Rect{{0, 0}, 1000, 1000}};
  expectCursor({{500, 500}, 0, 0});
  fakeInput().displays.push_back(Rect{{1000, 0}, 1000, 1000});
  expectCursor({{500, 500}, -0.5, 0});
}

TEST(Rectangles, NullIsTheIdentityOfUnionAndSizesAreNonNegative) {
  const Rect display{{10, 20}, 30, 40};
  const Rect leftUnion = rectUnion(nullRect(), display);
  const Rect rightUnion = rectUnion(display, nullRect());
  for (const Rect& r : {leftUnion, rightUnion}) {
    EXPECT_EQ(rectMinX(r), 10);
    EXPECT_EQ(rectMinY(r), 20);
    EXPECT_EQ(rectWidth(r), 30);
    EXPECT_EQ(rectHeight(r), 40);
  }
  EXPECT_TRUE(isNullRect(rectUnion(nullRect(), nullRect())));
  EXPECT_TRUE(std::isinf(rectMinX(nullRect())));

  const Rect flipped{{100, 100}, -30, -40};
  EXPECT_EQ(rectWidth(flipped), 30);
  EXPECT_EQ(rectHeight(flipped), 40);
  EXPECT_EQ(rectMinX(flipped), 70);
  EXPECT_EQ(rectMinY(flipped), 60);
}

}  // namespace
}  // namespace activity_sensor
