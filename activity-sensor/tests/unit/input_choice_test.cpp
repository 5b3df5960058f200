// Which Linux input backend a session gets.
#include "input_choice.h"

#include <gtest/gtest.h>

namespace activity_sensor {
namespace {

struct ChoiceCase {
  const char* name;
  SessionEnvironment environment;
  InputSource expected;
};

TEST(InputChoice, FollowsTheSessionUnlessForced) {
  const ChoiceCase cases[] = {
      {"nothing set", {}, InputSource::x11},
      {"x11 session", {std::nullopt, "x11", std::nullopt}, InputSource::x11},
      {"wayland session", {std::nullopt, "wayland", std::nullopt}, InputSource::libinput},
      {"wayland display only", {std::nullopt, std::nullopt, "wayland-0"}, InputSource::libinput},
      {"empty wayland display", {std::nullopt, "tty", ""}, InputSource::x11},
      {"forced x11 on wayland", {"x11", "wayland", "wayland-0"}, InputSource::x11},
      {"forced libinput on x11", {"libinput", "x11", std::nullopt}, InputSource::libinput},
      {"unknown force ignored", {"evdev", "wayland", std::nullopt}, InputSource::libinput},
      {"unknown force on x11", {"LIBINPUT", "x11", std::nullopt}, InputSource::x11},
  };
  for (const ChoiceCase& c : cases) {
    EXPECT_EQ(chooseInputSource(c.environment), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace activity_sensor
