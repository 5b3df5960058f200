// When the X11 backend selects raw motion again after a mouse record, on an injected clock.
#include "motion_selection.h"

#include <gtest/gtest.h>

#include "tap_driver.h"

namespace activity_sensor {
namespace {

TEST(MotionSelection, SelectedUntilARecordThenAgainShortlyBeforeTheIntervalEnds) {
  MotionSelection selection;
  EXPECT_EQ(msUntilReselect(selection, 1000), std::nullopt);

  mouseRecorded(selection, 1000);
  EXPECT_FALSE(selection.selected);
  const double due = 1000 + mouseEmitIntervalMs - kMotionReselectLeadMs;
  EXPECT_EQ(msUntilReselect(selection, 1000), due - 1000);
  EXPECT_EQ(msUntilReselect(selection, due - 5), 5);
  EXPECT_EQ(msUntilReselect(selection, due), 0);
  EXPECT_EQ(msUntilReselect(selection, due + 1000), 0);
}

TEST(MotionSelection, AClockSetBackSelectsAtOnce) {
  MotionSelection selection;
  mouseRecorded(selection, 1000);
  EXPECT_EQ(msUntilReselect(selection, 999), 0);
}

}  // namespace
}  // namespace activity_sensor
