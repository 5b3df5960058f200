/*
 * Checks cutTitle by exact cases and then by rules on generated bytes. The tables pin which bytes
 * stay when the limit counts whole characters, each of which may span many bytes. The random test
 * knows no expected text, so it compares results of cutTitle with the input and with one another.
 * Without a second argument the limit is 80.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "title.h"

namespace {

using agent::cutTitle;

std::string repeat(const std::string& piece, std::size_t times) {
  std::string all;
  for (std::size_t i = 0; i < times; ++i) all += piece;
  return all;
}

// Here and below, each constant is several bytes that the cases expect to count as one character,
// so a cut may not fall inside it. After 79 letters this one is the 80th character and stays with
// all its 18 bytes.
const std::string family =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";          // two regional indicators
const std::string decomposedE = "e\xCC\x81\xCC\xA3";                  // e, acute, dot below
const std::string thumbsUpDark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF";  // with skin tone modifier
const std::string hangulSyllable = "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8";  // L V T jamo

TEST(TitleCut, KeepsTheFirstEightyWholeCharacters) {
  struct Case {
    const char* what;
    std::string title;
    std::string expected;
  };
  // Bytes that form no valid sequence use up the limit one by one: after 79 letters the E2 of a
  // truncated sequence is the 80th character and its 82 is dropped, and 50 overlong pairs are 100
  // characters, of which 40 pairs stay.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"blanks only", "   ", "   "},
      {"100 letters", repeat("a", 100), repeat("a", 80)},
      {"80 letters", repeat("a", 80), repeat("a", 80)},
      {"81 letters", repeat("b", 81), repeat("b", 80)},
      {"79 letters and a joined emoji", repeat("a", 79) + family, repeat("a", 79) + family},
      {"80 letters and a joined emoji", repeat("a", 80) + family, repeat("a", 80)},
      {"81 joined emoji", repeat(family, 81), repeat(family, 80)},
      {"81 flags", repeat(flag, 81), repeat(flag, 80)},
      {"three regional indicators after 79 letters", repeat("a", 79) + flag + "\xF0\x9F\x87\xAB",
       repeat("a", 79) + flag},
      {"81 letters with two combining marks", repeat(decomposedE, 81), repeat(decomposedE, 80)},
      {"combining marks after the 80th letter", repeat("a", 80) + "\xCC\x81\xCC\x81x",
       repeat("a", 80) + "\xCC\x81\xCC\x81"},
      {"emoji with modifiers", repeat(thumbsUpDark, 90), repeat(thumbsUpDark, 80)},
      {"hangul jamo syllables", repeat(hangulSyllable, 81), repeat(hangulSyllable, 80)},
      {"carriage return and line feed", repeat("a", 79) + "\r\nb", repeat("a", 79) + "\r\n"},
      {"keycap sequence", repeat("1\xEF\xB8\x8F\xE2\x83\xA3", 81),
       repeat("1\xEF\xB8\x8F\xE2\x83\xA3", 80)},
      {"invalid bytes count one each", repeat("\xFF", 100), repeat("\xFF", 80)},
      {"truncated sequence at the end", repeat("a", 79) + "\xE2\x82", repeat("a", 79) + "\xE2"},
      {"combining mark after an invalid byte stands alone",
       repeat("a", 78) + "\xFF\xCC\x81\xCC\x81z", repeat("a", 78) + "\xFF\xCC\x81\xCC\x81"},
      {"overlong form", repeat("\xC0\xAF", 50), repeat("\xC0\xAF", 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cutTitle(c.title), c.expected);
  }
}

TEST(TitleCut, OtherLimits) {
  EXPECT_EQ(cutTitle("abc", 0), "");
  // One character here is five bytes, the letter and both its marks.
  EXPECT_EQ(cutTitle(decomposedE + "x", 1), decomposedE);
  EXPECT_EQ(cutTitle(family + family, 1), family);
}

// Any bytes in: a prefix out, which a second cut leaves as it is, and a larger limit never
// gives a shorter result.
TEST(TitleCut, AnyBytesGiveAStablePrefix) {
  // The engine's output for a given seed is fixed by the C++ standard, so a failing round comes
  // back on the next run.
  std::mt19937 random(20260101);
  const std::vector<std::string> pieces = {
      "a",        " ",  "\xCC\x81", "\xE2\x80\x8D", "\xF0\x9F\x87\xAB", "\xF0\x9F\x91\xA8", "\xFF",
      "\xE2\x82", "\r", "\n",       "\xEF\xB8\x8F", "\xE1\x84\x80",     "\xE1\x85\xA1"};
  for (int round = 0; round < 2000; ++round) {
    std::string title;
    const int length = static_cast<int>(random() % 200);
    for (int i = 0; i < length; ++i) {
      // About one piece in four is a single arbitrary byte, which can also split or complete a
      // neighbouring sequence.
      if (random() % 4 == 0) {
        title += static_cast<char>(random() % 256);
      } else {
        title += pieces[random() % pieces.size()];
      }
    }
    const std::string cut = cutTitle(title);
    ASSERT_EQ(title.compare(0, cut.size(), cut), 0);
    ASSERT_EQ(cutTitle(cut), cut);
    ASSERT_LE(cut.size(), cutTitle(title, 81).size());
    // A shortened title must have used up all 80 characters, so a limit of 79 has to give strictly
    // fewer bytes.
    if (cut.size() < title.size()) {
      ASSERT_LT(cutTitle(title, 79).size(), cut.size());
    }
  }
}

}  // namespace
