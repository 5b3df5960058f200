// Fifty agents exporting into one empty store at the same moment: they race to create the
// default calendar and to write their items. Every export must land whole, once, in the one
// calendar, with nothing temporary left behind, and an import must list them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "agent_runs.h"
#include "ics_item.h"
#include "vdir.h"
#include "wire.h"

namespace {

using namespace agent_soak;
using namespace std::chrono_literals;

constexpr int agentCount = 50;

std::string title(int i) { return "Soak " + std::string(i < 10 ? "0" : "") + std::to_string(i); }

TEST(ConcurrentExports, FiftyAgentsAtOnceIntoOneStore) {
  PrivateHome home;
  home.decideAccess("full");
  // Whole seconds an hour apart from the next hour on: distinct, ordered, and within a week.
  const double firstStart = std::floor(nowSeconds()) + 3600;
  std::vector<AgentRun> runs;
  for (int i = 0; i < agentCount; ++i) {
    const double startMs = (firstStart + 3600.0 * i) * 1000;
    const std::string request = R"({"action":"export","title":")" + title(i) +
                                R"(","startDateMs":)" + std::to_string(startMs) + "}";
    const std::string name = home.path() + "/out/export-" + std::to_string(i);
    runs.push_back(startAgent(home, request, name + ".json", name + ".response"));
  }
  for (int i = 0; i < agentCount; ++i) {
    const AgentResult result = waitForAgent(runs[i], 60s);
    ASSERT_TRUE(result.finished) << "export " << i << " hung";
    EXPECT_EQ(result.exitStatus, 0) << "export " << i;
    EXPECT_EQ(result.response, R"({"ok":true})") << "export " << i;
  }

  // One default calendar, created once, holding exactly the fifty items and nothing else.
  const std::string root = home.calendarsRoot();
  ASSERT_EQ(directoryEntries(root), std::vector<std::string>{"personal"});
  const std::string calendar = root + "/personal";
  std::vector<std::string> entries = directoryEntries(calendar);
  std::sort(entries.begin(), entries.end());
  EXPECT_TRUE(std::binary_search(entries.begin(), entries.end(), "displayname"));
  EXPECT_EQ(readFile(calendar + "/displayname").find("Personal"), 0u);
  for (const std::string& entry : entries)
    EXPECT_NE(entry.front(), '.') << "left behind: " << entry;
  const std::vector<std::string> items = calendar_linux::itemNames(calendar);
  ASSERT_EQ(items.size(), static_cast<std::size_t>(agentCount));
  EXPECT_EQ(entries.size(), items.size() + 1);  // the items and displayname

  // Each item reads back whole: its own title, its own start, its own UID.
  std::set<std::string> titles;
  std::set<std::string> uids;
  for (const std::string& item : items) {
    const auto text =
        calendar_linux::readRegularFile(calendar + "/" + item, calendar_linux::maximumItemBytes);
    ASSERT_TRUE(text) << item;
    const auto found =
        calendar_linux::occurrencesOfItem(*text, firstStart - 1, firstStart + 3600.0 * agentCount);
    ASSERT_EQ(found.size(), 1u) << item << ":\n" << *text;
    ASSERT_TRUE(found[0].title && found[0].uid) << item;
    titles.insert(*found[0].title);
    uids.insert(*found[0].uid);
    EXPECT_EQ(item, *found[0].uid + ".ics");
    const int i = std::stoi(found[0].title->substr(5));
    EXPECT_EQ(found[0].start, firstStart + 3600.0 * i) << item;
  }
  EXPECT_EQ(titles.size(), static_cast<std::size_t>(agentCount));
  EXPECT_EQ(uids.size(), static_cast<std::size_t>(agentCount));

  // The import lists the 40 earliest, in order; all fifty lie within its week.
  const AgentResult imported =
      waitForAgent(startAgent(home, R"({"action":"import","daysAhead":7})",
                              home.path() + "/out/import.json", home.path() + "/out/import.out"),
                   60s);
  ASSERT_TRUE(imported.finished);
  const auto response = agent::decodeHelperResponse(imported.response);
  ASSERT_TRUE(response && response->ok() && response->events()) << imported.response;
  const auto& events = *response->events();
  ASSERT_EQ(events.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(events[i].title(), title(i));
    EXPECT_EQ(events[i].startMs(), (firstStart + 3600.0 * i) * 1000);
    EXPECT_FALSE(events[i].isAllDay());
  }
}

}  // namespace
