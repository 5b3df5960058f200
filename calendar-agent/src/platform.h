// The agent's narrow interface over the application object, the main queue, the clock,
// the user's calendar arithmetic, random identifiers, the standard streams and files.
// Exactly one backend (linux/, macos/ or fake/) defines every function declared here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

using Task = std::function<void()>;

// The application object with the regular activation policy.
void setUpApplication();
// The invisible 1x1 anchor window, ordered to the front regardless of the active application.
void createAnchorWindow();
// Activates the application, ignoring other applications.
void activateApplication();
// Serves the main queue on the calling (main) thread; in practice a task ends the process.
void runMainLoop();
// Ends the process at once with the given status; nothing runs afterwards.
[[noreturn]] void endProcess(int status);
// From now on, ends the process (status 0, no response, the access question withdrawn) as
// soon as its host is gone: the parent process has ended or, when `watchStandardOutput`,
// standard output is a pipe whose reader has closed it. Never in the middle of a write, and
// not at all once the response has begun. Called once, first thing.
void endWhenHostGone(bool watchStandardOutput);

// Tasks run one at a time on the main thread, in the order posted, while the loop runs.
// Safe to call from any thread.
void postToMainQueue(Task task);
// Runs the task once the monotonic clock has advanced by the given number of seconds.
void postToMainQueueAfter(double seconds, Task task);

// Seconds since the Unix epoch on the wall clock, with fraction.
double currentInstant();
// The instant with the same local clock time `days` calendar days later in the user's
// calendar and time zone, or nothing when that date cannot be formed.
std::optional<double> addCalendarDays(double instant, std::int64_t days);
// A random RFC 4122 version 4 UUID in its 36-character upper-case form.
std::string randomUuid();
// Whether the running system's version is at least the given one.
bool systemVersionAtLeast(int major, int minor, int patch);

// All bytes of the file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);
// All bytes of standard input up to end-of-file.
std::string readStandardInput();
// Creates the file or replaces its whole content in place; false on failure.
bool writeWholeFile(const std::string& path, const std::string& bytes);
// Writes the bytes to standard output, unbuffered.
void writeStandardOutput(const std::string& bytes);

}  // namespace platform
