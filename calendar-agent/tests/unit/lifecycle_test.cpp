/*
 * Runs the agent from start to end on the fake backend and checks the answer, the exit status and
 * the order of backend calls for the ways a run can go. A run first watches the host and reads a
 * request from the file or standard input. For an import or export it then opens the store, sets
 * up its window, reads the access decision and acts, refuses, or asks and waits in the main loop
 * for up to 90 seconds. Time is simulated, and the end of the process is an exception that
 * `runAgent` turns into a status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent_run.h"
#include "fake.h"
#include "store.h"

namespace {

using agent_test::onlyResponse;
using agent_test::runAgent;
using agent_test::standardOutput;

const std::string importRequest = R"({"action":"import","daysAhead":3})";
const std::string exportRequest = R"({"action":"export","title":"Stand-up","startDateMs":0})";
const std::string invalidInput = R"({"ok":false,"error":"invalid input"})";
// An import is refused with an empty `events` list and an export without one. The tests compare
// whole documents, so the order of the fields counts as well.
const std::string refusedImport =
    R"({"ok":false,"events":[],"error":"calendar_permission_disabled"})";
const std::string refusedExport = R"({"ok":false,"error":"calendar_permission_disabled"})";
const std::string emptyImport = R"({"ok":true,"events":[]})";

// Starts each test with access undecided and no answer prepared, since `SetUp` only resets the
// fake. A test that sets neither therefore goes through the question and runs into the time limit.
class Lifecycle : public testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  fake::State& s = fake::state();

  // Used where the request is unusable: the run has to end before it opens the store, shows
  // anything or even reads the access decision.
  void expectNothingPresented() {
    EXPECT_FALSE(fake::called("openEventStore"));
    EXPECT_FALSE(fake::called("setUpApplication"));
    EXPECT_FALSE(fake::called("createAnchorWindow"));
    EXPECT_FALSE(fake::called("activateApplication"));
    EXPECT_FALSE(fake::called("authorizationStatus"));
  }
  void expectNoLoop() {
    EXPECT_FALSE(fake::called("runMainLoop"));
    EXPECT_FALSE(fake::called("postToMainQueue"));
    EXPECT_FALSE(fake::called("postToMainQueueAfter"));
    EXPECT_TRUE(s.accessRequests.empty());
  }
  // The calls of the presentation, in their order, and the one store.
  void expectPresentedInOrder() {
    std::vector<std::string> presentation;
    for (const auto& call : s.calls) {
      if (call == "openEventStore" || call == "setUpApplication" || call == "createAnchorWindow" ||
          call == "activateApplication" || call == "authorizationStatus") {
        presentation.push_back(call);
      }
    }
    // Stops this helper before `resize` could pad a short list with empty strings. Later entries
    // are cut off because the access decision may be read again after an answer.
    ASSERT_GE(presentation.size(), 5u);
    presentation.resize(5);
    EXPECT_EQ(presentation,
              (std::vector<std::string>{"openEventStore", "setUpApplication", "createAnchorWindow",
                                        "activateApplication", "authorizationStatus"}));
    EXPECT_EQ(s.storesOpened, 1);
  }
  void expectEndedOnce() {
    // One end per run, and no backend call after it: code that went on past the end could answer a
    // second time.
    EXPECT_EQ(fake::callCount("endProcess"), 1);
    EXPECT_EQ(s.callsAfterEnd, 0);
  }
};

// Rejected: every way of not having a request.
TEST_F(Lifecycle, NoUsableRequestIsInvalidInputWithStatusOne) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::optional<std::string> requestFile;  // content of "request.json"
    std::string standardInput;
  };
  // A request file that is missing or does not parse sends the agent to standard input, so each
  // case with a path spoils both sources. An action in the wrong case, or a document without one,
  // is enough to make the whole request invalid.
  const std::vector<Case> cases = {
      {"no arguments, empty input", {}, std::nullopt, ""},
      {"no arguments, input not JSON", {}, std::nullopt, "import"},
      {"no arguments, input not UTF-8", {}, std::nullopt, "\xFF\xFE{"},
      {"input with a bad action", {}, std::nullopt, R"({"action":"Import"})"},
      {"missing request file, empty input", {"request.json"}, std::nullopt, ""},
      {"request file not JSON, empty input", {"request.json"}, "{", ""},
      {"request file without action, bad input", {"request.json"}, "{}", "[]"},
      {"empty request path", {""}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    if (c.requestFile) s.files["request.json"] = *c.requestFile;
    s.standardInput = c.standardInput;

    // Status 1 belongs here to runs without a usable request. A request that parses but lacks
    // export fields is answered with status 0, as the export tests check.
    EXPECT_EQ(runAgent(c.arguments), 1);
    EXPECT_EQ(onlyResponse(), invalidInput);
    EXPECT_EQ(s.standardInputReads, 1);
    expectNothingPresented();
    expectNoLoop();
    EXPECT_TRUE(s.fileWrites.empty());
  }
}

// The host's end is watched before anything can block (standard input, the store, the
// question), and its standard output only when the response goes there.
TEST_F(Lifecycle, WatchesTheHostFirstAndItsOutputOnlyWhenAnsweringThere) {
  struct Case {
    std::vector<std::string> arguments;
    bool watchesStandardOutput;
  };
  // The second argument names the output file. With it, standard output carries no response, so
  // its loss need not end the run; further arguments change nothing.
  const std::vector<Case> cases = {
      {{}, true},
      {{"request.json"}, true},
      {{"request.json", "out.json"}, false},
      {{"request.json", "out.json", "ignored"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.size());
    fake::reset();
    s.authorizationStatus = store::statusFullAccess;
    s.standardInput = importRequest;
    EXPECT_EQ(runAgent(c.arguments), 0);
    ASSERT_FALSE(s.calls.empty());
    EXPECT_EQ(s.calls.front(), "endWhenHostGone");
    EXPECT_EQ(s.hostWatches, std::vector<bool>{c.watchesStandardOutput});
  }
}

TEST_F(Lifecycle, InvalidInputGoesToTheOutputFileWithoutLineEnd) {
  // Longer than the response, so any leftover would show: the file must be replaced and not
  // overwritten in part.
  s.files["out.json"] = std::string(500, 'x');
  EXPECT_EQ(runAgent({"missing.json", "out.json"}), 1);
  // Standard output gets a line end as a second write; the file gets the document alone.
  EXPECT_EQ(s.files["out.json"], invalidInput);
  EXPECT_TRUE(s.standardOutputWrites.empty());
  expectNothingPresented();
}

TEST_F(Lifecycle, UnwritableOutputFileDropsTheResponseAndKeepsTheStatus) {
  s.unwritablePaths.insert("missing-dir/out.json");
  // The response is not redirected to standard output, and the status still tells what became of
  // the request: 1 for no usable request, 0 for the finished import below. The write is tried
  // once.
  EXPECT_EQ(runAgent({"missing.json", "missing-dir/out.json"}), 1);
  EXPECT_TRUE(s.standardOutputWrites.empty());
  EXPECT_EQ(fake::callCount("writeWholeFile"), 1);

  fake::reset();
  s.unwritablePaths.insert("missing-dir/out.json");
  s.authorizationStatus = store::statusFullAccess;
  s.standardInput = importRequest;
  EXPECT_EQ(runAgent({"missing.json", "missing-dir/out.json"}), 0);
  EXPECT_TRUE(s.standardOutputWrites.empty());
  EXPECT_TRUE(s.fileWrites.empty());
}

TEST_F(Lifecycle, ARequestFileThatParsesLeavesStandardInputUntouched) {
  s.authorizationStatus = store::statusFullAccess;
  s.files["request.json"] = importRequest;
  // A request that would be answered with an error, so reading it by mistake would change the
  // output file.
  s.standardInput = R"({"action":"export"})";
  EXPECT_EQ(runAgent({"request.json", "out.json", "ignored", "also ignored"}), 0);
  EXPECT_EQ(s.standardInputReads, 0);
  EXPECT_EQ(s.fileReads, std::vector<std::string>{"request.json"});
  EXPECT_EQ(s.files["out.json"], emptyImport);
  EXPECT_EQ(s.fileWrites.size(), 1u);
  EXPECT_TRUE(s.standardOutputWrites.empty());
  ASSERT_EQ(s.queries.size(), 1u);
  EXPECT_EQ(s.queries[0].end - s.queries[0].start, 3 * 86400.0);
}

TEST_F(Lifecycle, FallsBackToStandardInputWhenTheFileDoesNotParse) {
  s.authorizationStatus = store::statusFullAccess;
  // A field of the wrong type spoils the whole file; it is not read as 3 or replaced by the
  // default. The window of two days proves that the request came from standard input.
  s.files["request.json"] = R"({"action":"import","daysAhead":"3"})";
  s.standardInput = R"({"action":"import","daysAhead":2})";
  EXPECT_EQ(runAgent({"request.json"}), 0);
  EXPECT_EQ(s.standardInputReads, 1);
  EXPECT_EQ(onlyResponse(), emptyImport);
  ASSERT_EQ(s.queries.size(), 1u);
  EXPECT_EQ(s.queries[0].end - s.queries[0].start, 2 * 86400.0);
}

// Refused: status 1 or 2 at start.
TEST_F(Lifecycle, RestrictedOrDeniedAtStartRefusesWithStatusOne) {
  struct Case {
    std::int64_t status;
    std::string request;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {store::statusRestricted, importRequest, refusedImport},
      {store::statusDenied, importRequest, refusedImport},
      {store::statusRestricted, exportRequest, refusedExport},
      {store::statusDenied, exportRequest, refusedExport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request + " with status " + std::to_string(c.status));
    fake::reset();
    s.authorizationStatus = c.status;
    s.standardInput = c.request;
    // Refusals at start end with status 1, while a refusal after the question, further down, ends
    // with 0. The presentation still happens, because the decision is read after it.
    EXPECT_EQ(runAgent(), 1);
    EXPECT_EQ(onlyResponse(), c.expected);
    expectPresentedInOrder();
    expectNoLoop();
    EXPECT_FALSE(fake::called("eventsMatching"));
    EXPECT_FALSE(fake::called("saveEvent"));
  }
}

// The status request: the decision and the store as they stand, with nothing presented,
// asked, queried or saved, whatever the decision.
TEST_F(Lifecycle, StatusReportsTheDecisionAndTheStoreWithoutActing) {
  struct Case {
    std::int64_t status;
    std::optional<std::string> unavailable;
    std::string expected;
  };
  // `askError` appears only while the decision is open, which includes write-only access, and
  // `storeError` only with an unavailable store. Neither makes `ok` false: the report itself
  // succeeded.
  const std::vector<Case> cases = {
      {store::statusFullAccess, std::nullopt, R"({"ok":true,"store":"fake","access":"granted"})"},
      {store::statusDenied, std::nullopt, R"({"ok":true,"store":"fake","access":"denied"})"},
      {store::statusRestricted, std::nullopt, R"({"ok":true,"store":"fake","access":"denied"})"},
      {store::statusNotDetermined, std::nullopt,
       R"({"ok":true,"store":"fake","access":"not-asked","askError":"no dialog"})"},
      {store::statusWriteOnly, std::nullopt,
       R"({"ok":true,"store":"fake","access":"not-asked","askError":"no dialog"})"},
      {store::statusFullAccess, "the service is down",
       R"({"ok":true,"store":"fake","access":"granted","storeError":"the service is down"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    fake::reset();
    s.authorizationStatus = c.status;
    if (c.unavailable) s.unavailable = store::StoreError{*c.unavailable};
    // Set for each case, so the granted and denied ones show that it is left out once the decision
    // is made.
    s.storeStatus.cannotAsk = "no dialog";
    s.standardInput = R"({"action":"status"})";
    EXPECT_EQ(runAgent(), 0);
    EXPECT_EQ(onlyResponse(), c.expected);
    expectNoLoop();
    EXPECT_TRUE(s.accessRequests.empty());
    for (const char* call : {"setUpApplication", "createAnchorWindow", "activateApplication",
                             "requestFullAccessToEvents", "requestAccessToEvents",
                             "eventsMatching", "saveEvent", "defaultCalendarForNewEvents"})
      EXPECT_FALSE(fake::called(call)) << call;
  }
}

// Acting at start: status 3.
TEST_F(Lifecycle, FullAccessAtStartActsAtOnceWithoutLoop) {
  s.authorizationStatus = store::statusFullAccess;
  s.standardInput = R"({"action":"import"})";
  EXPECT_EQ(runAgent(), 0);
  EXPECT_EQ(onlyResponse(), emptyImport);
  expectPresentedInOrder();
  expectNoLoop();
  expectEndedOnce();
  ASSERT_EQ(s.queries.size(), 1u);
  // The request has no `daysAhead`, so the default applies: 14 * 86400 = 1209600 seconds.
  EXPECT_EQ(s.queries[0].end - s.queries[0].start, 14 * 86400.0);

  fake::reset();
  s.authorizationStatus = store::statusFullAccess;
  s.standardInput = exportRequest;
  EXPECT_EQ(runAgent(), 0);
  EXPECT_EQ(onlyResponse(), R"({"ok":true})");
  EXPECT_EQ(s.savedEvents.size(), 1u);
  expectNoLoop();
}

// Waiting and Asking: status 0, 4 or an unknown value.
TEST_F(Lifecycle, AsksWhenNotSettledWithTheRightRequestAndTimeLimit) {
  struct Case {
    std::int64_t status;
    int systemVersion[3];
    bool fullAccess;
  };
  // Major version 14 already gets the request for full access, while 13.6.9 still gets the older
  // one. A status without a meaning of its own, here 57, is asked about like an open one.
  const std::vector<Case> cases = {
      {store::statusNotDetermined, {14, 0, 0}, true},
      {store::statusWriteOnly, {15, 2, 1}, true},
      {57, {14, 0, 0}, true},
      {store::statusNotDetermined, {13, 6, 9}, false},
      {store::statusWriteOnly, {12, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake::reset();
    s.authorizationStatus = c.status;
    std::copy(c.systemVersion, c.systemVersion + 3, s.systemVersion);
    s.accessAnswer = fake::AccessAnswer{5.0, true, std::nullopt, store::statusFullAccess};
    s.standardInput = importRequest;

    EXPECT_EQ(runAgent(), 0);
    EXPECT_EQ(onlyResponse(), emptyImport);
    expectPresentedInOrder();
    EXPECT_EQ(s.mainLoopRuns, 1);
    // The limit is posted although the answer comes after 5 seconds. Whichever comes first ends
    // the process, so the other has no effect.
    EXPECT_EQ(s.delaysPosted, std::vector<double>{90.0});
    ASSERT_EQ(s.accessRequests.size(), 1u);
    EXPECT_EQ(s.accessRequests[0].fullAccess, c.fullAccess);
    EXPECT_EQ(s.accessRequests[0].atSeconds, 0.0);
    EXPECT_EQ(fake::called("requestFullAccessToEvents"), c.fullAccess);
    EXPECT_EQ(fake::called("requestAccessToEvents"), !c.fullAccess);
    expectEndedOnce();
  }
}

TEST_F(Lifecycle, BothTasksArePostedBeforeTheLoopRuns) {
  s.standardInput = importRequest;
  runAgent();
  // The index of the first call with that name, or the number of calls if there was none, so a
  // missing earlier step fails its comparison.
  const auto position = [this](const std::string& name) {
    return std::find(s.calls.begin(), s.calls.end(), name) - s.calls.begin();
  };
  // Once the loop runs, control stays there, so the question and the limit must both be queued
  // beforehand. The question is asked from a queued task, which is why it is seen only after
  // `runMainLoop`.
  EXPECT_LT(position("postToMainQueue"), position("postToMainQueueAfter"));
  EXPECT_LT(position("postToMainQueueAfter"), position("runMainLoop"));
  EXPECT_LT(position("runMainLoop"), position("requestFullAccessToEvents"));
}

// Acting after the answer: granted just inside the limit.
TEST_F(Lifecycle, AnswerGrantedAt89SecondsRunsTheActionAndNothingElse) {
  s.standardInput = importRequest;
  s.accessAnswer = fake::AccessAnswer{89.0, true, std::nullopt, store::statusFullAccess};
  s.events = std::vector<store::Event>{{"E1", "Lunch", 1767225700.0, false}};

  EXPECT_EQ(runAgent(), 0);
  EXPECT_EQ(onlyResponse(),
            R"({"ok":true,"events":[{"id":"E1","title":"Lunch","startMs":1767225700000.0,)"
            R"("isAllDay":false}]})");
  ASSERT_EQ(s.queries.size(), 1u);
  EXPECT_EQ(s.queries[0].start, s.wallClockAtStart + 89.0);  // now is when the import runs
  EXPECT_EQ(s.monotonicSeconds, 89.0);
  expectEndedOnce();
}

// The completion comes on a thread of the platform's choice: it may only hand the answer over.
TEST_F(Lifecycle, TheAccessCompletionOnlyPostsTheAnswer) {
  s.standardInput = importRequest;
  s.accessAnswer = fake::AccessAnswer{3.0, true, std::nullopt, store::statusFullAccess};
  EXPECT_EQ(runAgent(), 0);
  const auto begin = std::find(s.calls.begin(), s.calls.end(), "accessCompletion");
  const auto end = std::find(s.calls.begin(), s.calls.end(), "accessCompletionReturned");
  ASSERT_NE(end, s.calls.end());
  EXPECT_EQ(std::vector<std::string>(begin + 1, end), std::vector<std::string>{"postToMainQueue"});
  EXPECT_TRUE(std::find(end, s.calls.end(), "eventsMatching") != s.calls.end());
}

// A store made before the grant may still answer as it did without access, so the store is
// refreshed once the grant is in and before anything is read from it; with access settled
// at start, or refused, there is nothing to refresh.
TEST_F(Lifecycle, AGrantRefreshesTheStoreBeforeTheActionReadsIt) {
  struct Case {
    std::string request;
    std::int64_t statusAtStart;
    bool granted;
    bool refreshed;
  };
  const std::vector<Case> cases = {
      {importRequest, store::statusNotDetermined, true, true},
      {exportRequest, store::statusNotDetermined, true, true},
      {importRequest, store::statusFullAccess, true, false},
      {exportRequest, store::statusNotDetermined, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request + (c.granted ? " granted" : " refused"));
    fake::reset();
    s.authorizationStatus = c.statusAtStart;
    // The last field is left empty, so the status the store reports stays as it was at the start,
    // even with the grant.
    s.accessAnswer = fake::AccessAnswer{2.0, c.granted, std::nullopt, std::nullopt};
    s.standardInput = c.request;
    runAgent();
    EXPECT_EQ(fake::callCount("refreshAfterGrant"), c.refreshed ? 1 : 0);
    if (!c.refreshed) continue;
    const auto refresh = std::find(s.calls.begin(), s.calls.end(), "refreshAfterGrant");
    // The refresh comes later than the return of the completion, so it runs from the main queue
    // and not on the platform's thread.
    const auto answered = std::find(s.calls.begin(), s.calls.end(), "accessCompletionReturned");
    EXPECT_LT(answered, refresh);
    // The search covers just the calls before the refresh, and returns `refresh` itself when the
    // name is not among them.
    for (const char* read : {"unavailableReason", "eventsMatching", "defaultCalendarForNewEvents",
                             "newEvent", "saveEvent"})
      EXPECT_EQ(std::find(s.calls.begin(), refresh, read), refresh) << read << " before the refresh";
  }
}

TEST_F(Lifecycle, ExportGrantedByTheAnswerSavesTheEvent) {
  s.standardInput = exportRequest;
  // The status remains undecided here, yet the event is saved: after a grant the flag is enough,
  // and the status does not hold the action back.
  s.accessAnswer = fake::AccessAnswer{1.0, true, std::nullopt, std::nullopt};
  EXPECT_EQ(runAgent(), 0);
  EXPECT_EQ(onlyResponse(), R"({"ok":true})");
  EXPECT_EQ(s.savedEvents.size(), 1u);
}

// Only the granted flag decides; the fresh status and the error choose the wording.
TEST_F(Lifecycle, AnswerWithoutAccessChoosesTheMessage) {
  struct Case {
    const char* what;
    std::optional<store::StoreError> error;
    std::optional<std::int64_t> statusAfterwards;
    std::string request;
    std::string expected;
  };
  const store::StoreError failure{"The dialog could not be shown: no graphical session."};
  // The fixed code is used when the status afterwards is denied or restricted, or when there is no
  // error to report; otherwise the error's own text is passed on. So with the same error, denied
  // gives the code and write-only gives the text. Even full access afterwards does not turn a
  // refusal into an action.
  const std::vector<Case> cases = {
      {"denied in the prompt, with error", failure, store::statusDenied, importRequest,
       refusedImport},
      {"restricted afterwards, with error", failure, store::statusRestricted, exportRequest,
       refusedExport},
      {"denied in the prompt, no error", std::nullopt, store::statusDenied, importRequest,
       refusedImport},
      {"no error, status still open", std::nullopt, std::nullopt, exportRequest, refusedExport},
      {"no error, status full", std::nullopt, store::statusFullAccess, importRequest,
       refusedImport},
      {"error, status still open", failure, std::nullopt, importRequest,
       R"({"ok":false,"events":[],"error":"The dialog could not be shown: no graphical session."})"},
      {"error, status write-only", failure, store::statusWriteOnly, exportRequest,
       R"({"ok":false,"error":"The dialog could not be shown: no graphical session."})"},
      {"error, status full", failure, store::statusFullAccess, exportRequest,
       R"({"ok":false,"error":"The dialog could not be shown: no graphical session."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    s.standardInput = c.request;
    s.accessAnswer = fake::AccessAnswer{2.0, false, c.error, c.statusAfterwards};
    EXPECT_EQ(runAgent(), 0);
    EXPECT_EQ(onlyResponse(), c.expected);
    EXPECT_FALSE(fake::called("eventsMatching"));
    EXPECT_FALSE(fake::called("newEvent"));
    EXPECT_FALSE(fake::called("saveEvent"));
    expectEndedOnce();
  }
}

// Timed-out: no answer, or one that comes too late.
TEST_F(Lifecycle, NoAnswerWithinTheLimitRefusesWithStatusZero) {
  struct Case {
    const char* what;
    std::optional<fake::AccessAnswer> answer;
    std::string request;
    std::string expected;
  };
  // Together with the 89 second test above, these cover both sides of the limit: 89 acts, 90.5 is
  // refused although the answer is a grant.
  const std::vector<Case> cases = {
      {"never", std::nullopt, importRequest, refusedImport},
      {"never, export", std::nullopt, exportRequest, refusedExport},
      {"granted at 90.5 s", fake::AccessAnswer{90.5, true, std::nullopt, store::statusFullAccess},
       importRequest, refusedImport},
      {"granted at 91 s, export",
       fake::AccessAnswer{91.0, true, std::nullopt, store::statusFullAccess}, exportRequest,
       refusedExport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    s.standardInput = c.request;
    s.accessAnswer = c.answer;
    EXPECT_EQ(runAgent(), 0);
    EXPECT_EQ(onlyResponse(), c.expected);
    // The run ends at the limit itself and does not wait for the late answer.
    EXPECT_EQ(s.monotonicSeconds, 90.0);
    // The late answer never reached the queue: the process had already ended.
    EXPECT_EQ(fake::accessAnswerPending(), c.answer.has_value());
    EXPECT_FALSE(fake::called("eventsMatching"));
    EXPECT_FALSE(fake::called("saveEvent"));
    expectEndedOnce();
  }
}

TEST_F(Lifecycle, ResponseAfterThePromptGoesToTheOutputFile) {
  s.files["out.json"] = std::string(4096, '#');
  s.standardInput = importRequest;
  // An empty request path yields no request, so it is read from standard input while the answer
  // still goes to a file. No access answer is prepared, so the limit gives the refusal.
  EXPECT_EQ(runAgent({"", "out.json"}), 0);
  EXPECT_EQ(s.files["out.json"], refusedImport);
  EXPECT_TRUE(s.standardOutputWrites.empty());
}

// The refusal documents above contain this same text, so a change to it changes what refused
// imports and exports answer.
TEST(PermissionDeniedError, IsTheFixedCode) {
  EXPECT_EQ(agent::permissionDeniedError(), "calendar_permission_disabled");
}

TEST(CalendarStatus, OnlyThreeIsAccessAndOnlyOneAndTwoAreRefusals) {
  // A status can satisfy neither check: 0, 4 and unknown values are not access and not a refusal,
  // and that gap is what leads to the question. None of the values satisfies both.
  for (std::int64_t status : {-1, 0, 1, 2, 3, 4, 5, 1000}) {
    SCOPED_TRACE(status);
    fake::reset();
    fake::state().authorizationStatus = status;
    EXPECT_EQ(agent::hasCalendarAccess(), status == 3);
    EXPECT_EQ(agent::isCalendarDisabled(), status == 1 || status == 2);
  }
}

}  // namespace
