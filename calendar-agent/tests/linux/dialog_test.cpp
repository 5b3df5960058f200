// The access question's text: the host's name as it is shown, and the argument vectors that
// keep it plain text in zenity and kdialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app_name.h"
#include "dialog.h"

namespace calendar_linux {
namespace {

struct NameCase {
  const char* what;
  std::optional<std::string> value;  // none: the variable is unset
  std::string shown;
};

TEST(AppName, IsOneLineOfPrintableTextOrTheDefault) {
  const std::string sixtyFour(64, 'x');
  const NameCase cases[] = {
      {"unset", std::nullopt, defaultAppName},
      {"empty", "", defaultAppName},
      {"blanks only", " \t\n ", defaultAppName},
      {"plain", "Focus Timer", "Focus Timer"},
      {"markup kept as text", "Focus <b>Timer</b> & Co", "Focus <b>Timer</b> & Co"},
      {"lines and runs of blanks become one space", "  Focus\n\r\tTimer\u00a0\u2028 2 ",
       "Focus Timer 2"},
      {"direction overrides left out", "Focus\u202eremiT", "FocusremiT"},
      {"not UTF-8", "Focus \xff Timer", defaultAppName},
      {"a surrogate encoded", "Focus \xed\xa0\x80", defaultAppName},
      {"exactly the limit", sixtyFour, sixtyFour},
      {"one past the limit", sixtyFour + "y", sixtyFour + "\u2026"},
      // e + combining acute is one character: the cut keeps it whole or leaves it out.
      {"cut before a cluster", std::string(63, 'x') + "Ae\u0301", std::string(63, 'x') + "A\u2026"},
      {"cut at a blank", sixtyFour + " more", sixtyFour + "\u2026"},
  };
  for (const NameCase& c : cases)
    EXPECT_EQ(shownAppName(c.value ? c.value->c_str() : nullptr), c.shown) << c.what;
}

TEST(DialogArguments, ShowTheNameAsPlainText) {
  const std::string name = "Focus <b>Timer</b> & \"Co\" \\n";
  const std::string question =
      "Allow Focus <b>Timer</b> & \"Co\" \\n to read your calendars and add events to them?";

  // zenity reads markup and backslash escapes only without --no-markup.
  const auto zenity = dialogArguments("zenity", name);
  ASSERT_FALSE(zenity.empty());
  EXPECT_EQ(zenity[0], "zenity");
  EXPECT_NE(std::find(zenity.begin(), zenity.end(), "--no-markup"), zenity.end());
  EXPECT_NE(std::find(zenity.begin(), zenity.end(), "--text=" + question), zenity.end());

  // kdialog reads backslash escapes, then markup: the text is always rich text, escaped.
  const std::vector<std::string> kdialog = {
      "kdialog", "--title", "Calendar access", "--yesno",
      "<qt>Allow Focus &lt;b&gt;Timer&lt;/b&gt; &amp; &quot;Co&quot; \\\\n to read your "
      "calendars and add events to them?</qt>"};
  EXPECT_EQ(dialogArguments("kdialog", name), kdialog);
}

TEST(DialogArguments, DefaultNameGivesTheUsualQuestion) {
  EXPECT_EQ(dialogQuestion(shownAppName(nullptr)),
            "Allow the companion application to read your calendars and add events to them?");
}

}  // namespace
}  // namespace calendar_linux
