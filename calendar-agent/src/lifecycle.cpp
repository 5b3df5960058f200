#include "lifecycle.h"

#include <utility>
#include <vector>

#include "export.h"
#include "import.h"
#include "platform.h"
#include "utf8.h"
#include "wire.h"

namespace agent {

namespace {

// Written once during start-up, before any task is posted; only read afterwards.
std::optional<std::string> requestPath;
std::optional<std::string> outputPath;
store::EventStore* eventStore = nullptr;

// The refusal: an import still carries an (empty) event list, an export none.
HelperResponse refusal(const HelperRequest& request, std::string error) {
  std::optional<std::vector<CalendarEventPayload>> events;
  if (request.action() == HelperAction::importEvents) events.emplace();
  return HelperResponse(false, std::move(events), std::move(error));
}

}  // namespace

std::optional<HelperRequest> readRequest() {
  if (requestPath) {
    if (const auto bytes = platform::readWholeFile(*requestPath)) {
      if (auto request = decodeHelperRequest(*bytes)) return request;
    }
  }
  std::string input = platform::readStandardInput();
  if (!isValidUtf8(input)) input.clear();
  return decodeHelperRequest(input);
}

namespace {

void emitBytes(const std::optional<std::string>& bytes) {
  if (!bytes) return;
  if (outputPath) {
    platform::writeWholeFile(*outputPath, *bytes);
    return;
  }
  platform::writeStandardOutput(*bytes);
  platform::writeStandardOutput("\n");
}

}  // namespace

void emit(const HelperResponse& response) { emitBytes(encode(response)); }

void finish(const HelperResponse& response) {
  emit(response);
  platform::endProcess(0);
}

bool hasCalendarAccess() { return store::authorizationStatus() == store::statusFullAccess; }

bool isCalendarDisabled() {
  const auto status = store::authorizationStatus();
  return status == store::statusRestricted || status == store::statusDenied;
}

std::string permissionDeniedError() { return "calendar_permission_disabled"; }

StatusAnswer statusAnswer(store::EventStore& store) {
  store::StoreStatus status = store::storeStatus(store);
  StatusAnswer answer{std::move(status.name), "not-asked", std::move(status.unusable), std::nullopt,
                      std::move(status.decisionFile)};
  if (hasCalendarAccess()) {
    answer.access = "granted";
  } else if (isCalendarDisabled()) {
    answer.access = "denied";
  } else {
    // Write-only access counts as not asked: the agent asks for full access again.
    answer.askError = std::move(status.cannotAsk);
  }
  return answer;
}

void runAction(store::EventStore& store, const HelperRequest& request) {
  if (request.action() == HelperAction::exportEvent) {
    saveEvent(store, request);
  } else {
    fetchEvents(store, request.daysAhead().value_or(defaultDaysAhead));
  }
}

void askForAccess(const HelperRequest& request) {
  // The completion may run on any thread: it touches nothing and only hands the answer over.
  auto completion = [request](bool granted, std::optional<store::StoreError> error) {
    platform::postToMainQueue(
        [granted, error = std::move(error), request] { onAccessAnswer(granted, error, request); });
  };
  if (platform::systemVersionAtLeast(14, 0, 0)) {
    store::requestFullAccessToEvents(*eventStore, std::move(completion));
  } else {
    store::requestAccessToEvents(*eventStore, std::move(completion));
  }
}

void onAccessAnswer(bool granted, const std::optional<store::StoreError>& error,
                    const HelperRequest& request) {
  if (granted) {
    store::refreshAfterGrant(*eventStore);
    runAction(*eventStore, request);
    return;
  }
  // Only the wording depends on the fresh status; the answer alone decided the refusal.
  const bool refusedByUser = isCalendarDisabled();
  std::string message =
      refusedByUser || !error ? permissionDeniedError() : error->localizedDescription;
  finish(refusal(request, std::move(message)));
}

void onAccessTimeout(const HelperRequest& request) {
  finish(refusal(request, permissionDeniedError()));
}

int main(int argc, const char* const* argv) {
  requestPath = argc >= 2 ? std::optional<std::string>(argv[1]) : std::nullopt;
  outputPath = argc >= 3 ? std::optional<std::string>(argv[2]) : std::nullopt;
  // A host that dies must not leave the agent waiting for its input, for the user's answer
  // or with a question on screen for an application that is gone.
  platform::endWhenHostGone(!outputPath);

  const auto request = readRequest();
  if (!request) {
    emit(HelperResponse(false, std::nullopt, "invalid input"));
    return 1;
  }

  eventStore = store::openEventStore();
  // A status request shows nothing: no application, no window, no question.
  if (request->action() == HelperAction::status) {
    emitBytes(encode(statusAnswer(*eventStore)));
    return 0;
  }
  platform::setUpApplication();
  platform::createAnchorWindow();
  platform::activateApplication();

  if (hasCalendarAccess()) {
    runAction(*eventStore, *request);
    return 0;
  }
  if (isCalendarDisabled()) {
    emit(refusal(*request, permissionDeniedError()));
    return 1;
  }

  platform::postToMainQueue([request = *request] { askForAccess(request); });
  platform::postToMainQueueAfter(accessTimeLimitSeconds,
                                 [request = *request] { onAccessTimeout(request); });
  platform::runMainLoop();
  return 0;
}

}  // namespace agent
