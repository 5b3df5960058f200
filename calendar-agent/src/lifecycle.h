// The agent's process from the command line to its one response and exit status.
#pragma once

#include <optional>
#include <string>

#include "records.h"
#include "store.h"
#include "wire.h"

namespace agent {

inline constexpr double accessTimeLimitSeconds = 90.0;
inline constexpr std::int64_t defaultDaysAhead = 14;

// The program: [request file [output file]]. Returns the exit status of the paths that end
// without `finish` (1 for "invalid input" and for access refused at start, 0 otherwise);
// every other path ends the process inside.
int main(int argc, const char* const* argv);

// The request from the request file, else from standard input; nothing when neither holds one.
std::optional<HelperRequest> readRequest();
// Writes the response to the output file (no line end) or to standard output (then 0x0A);
// failures to serialize or write are dropped.
void emit(const HelperResponse& response);
// Writes the response and ends the process with status 0.
[[noreturn]] void finish(const HelperResponse& response);

bool hasCalendarAccess();
bool isCalendarDisabled();
std::string permissionDeniedError();

// The answer to a status request: the store, the access decision and what stands in the way,
// from the same functions that an import or export uses. Asks nobody and writes nothing.
StatusAnswer statusAnswer(store::EventStore& store);

// Runs the export or the import; both end the process through `finish`.
void runAction(store::EventStore& store, const HelperRequest& request);

// The main-queue tasks that run while the agent waits for the user's answer.
void askForAccess(const HelperRequest& request);
void onAccessAnswer(bool granted, const std::optional<store::StoreError>& error,
                    const HelperRequest& request);
[[noreturn]] void onAccessTimeout(const HelperRequest& request);

}  // namespace agent
