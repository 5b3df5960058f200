// The agent's platform on macOS: AppKit's application object and anchor window, the main
// dispatch queue, and Foundation's clock, calendar, identifiers, files and standard streams.
#include "platform.h"

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include <fcntl.h>
#include <sys/event.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// Held for the life of the process; nothing reads it after start-up. Never destroyed: a
// destructor at exit would release the window while the application tears down.
[[clang::no_destroy]] NSWindow* anchor = nil;

NSData* dataOf(const std::string& bytes) {
  return [NSData dataWithBytes:bytes.data() length:bytes.size()];
}

std::string bytesOf(NSData* data) {
  if (data.length == 0) return {};
  return std::string(static_cast<const char*>(data.bytes), data.length);
}

// A path is bytes, not necessarily UTF-8. One with a NUL byte names no file: cutting it there
// would silently name another one.
NSString* fileSystemPath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return nil;
  return [[NSFileManager defaultManager] stringWithFileSystemRepresentation:path.c_str()
                                                                     length:path.size()];
}

// Set once the response has begun; from then on the process ends through it alone.
[[clang::no_destroy]] std::mutex responseMutex;
bool responding = false;  // guarded by responseMutex

void responseBegins() {
  std::lock_guard hold(responseMutex);
  responding = true;
}

// The host is gone: end the process, unless the response is already on its way. The access
// prompt is the system's, charged to the host; whether it goes with the agent is not ours
// to decide.
void endForGoneHost() {
  std::lock_guard hold(responseMutex);
  if (!responding) _exit(0);
}

// A kqueue of its own, on a thread of its own: the parent's exit (EVFILT_PROC, NOTE_EXIT)
// and, when asked, a reader of standard output that has gone (EVFILT_WRITE with EV_EOF, for
// a pipe or a socket). A process that has already exited cannot be registered (ESRCH), and
// one that exited before the registration has left the agent to launchd: both show in
// getppid().
void watchHost(pid_t parent, bool watchStandardOutput) {
  const int queue = kqueue();
  if (queue < 0) return;
  struct kevent changes[2];
  int count = 0;
  EV_SET(&changes[count++], parent, EVFILT_PROC, EV_ADD, NOTE_EXIT, 0, nullptr);
  struct stat st {};
  if (watchStandardOutput && fstat(STDOUT_FILENO, &st) == 0 &&
      (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
    EV_SET(&changes[count++], STDOUT_FILENO, EVFILT_WRITE, EV_ADD | EV_CLEAR, 0, 0, nullptr);
  for (int i = 0; i < count; ++i) {
    if (kevent(queue, &changes[i], 1, nullptr, 0, nullptr) < 0 &&
        changes[i].filter == EVFILT_PROC && errno == ESRCH)
      return endForGoneHost();
  }
  if (getppid() != parent) return endForGoneHost();
  while (true) {
    struct kevent event {};
    const int n = kevent(queue, nullptr, 0, &event, 1, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // cannot wait: the agent goes on as before
    if (n == 0) continue;
    if (event.filter == EVFILT_PROC && (event.fflags & NOTE_EXIT) != 0) return endForGoneHost();
    if (event.filter == EVFILT_WRITE && (event.flags & EV_EOF) != 0) return endForGoneHost();
  }
}

}  // namespace

void endWhenHostGone(bool watchStandardOutput) {
  const pid_t parent = getppid();
  try {
    std::thread(watchHost, parent, watchStandardOutput).detach();
  } catch (...) {
    // Without a thread the agent goes on as before.
  }
}

void setUpApplication() {
  [NSApplication sharedApplication];
  [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];  // 0
}

void createAnchorWindow() {
  anchor = [[NSWindow alloc] initWithContentRect:NSMakeRect(0.0, 0.0, 1.0, 1.0)
                                       styleMask:NSWindowStyleMaskBorderless  // 0
                                         backing:NSBackingStoreBuffered       // 2
                                           defer:NO];
  [anchor setOpaque:NO];
  [anchor setBackgroundColor:[NSColor clearColor]];
  [anchor setAlphaValue:0.0];
  [anchor setLevel:NSFloatingWindowLevel];  // 3
  [anchor setCollectionBehavior:NSWindowCollectionBehaviorCanJoinAllSpaces |
                                NSWindowCollectionBehaviorFullScreenAuxiliary];  // 1 + 256
  [anchor orderFrontRegardless];
}

void activateApplication() { [NSApp activateIgnoringOtherApps:YES]; }

void runMainLoop() { [NSApp run]; }

void endProcess(int status) {
  // The application's termination exits with status 0. It does not come back when the
  // application ends; should it (no application object yet, or termination refused), and for
  // every other status, the process exits directly.
  if (status == 0 && NSApp != nil) [NSApp terminate:nil];
  std::exit(status);
}

void postToMainQueue(Task task) {
  dispatch_async(dispatch_get_main_queue(), ^{
    task();
  });
}

void postToMainQueueAfter(double seconds, Task task) {
  // A one-shot timer source on the main queue with no leeway: a delayed task (dispatch_after)
  // lets the system defer it by a tenth of its delay, 9 seconds of a 90-second limit. The
  // dispatch time base is monotonic. The clamp keeps the conversion defined.
  const double nanoseconds = seconds > 0 ? std::min(seconds * NSEC_PER_SEC, 1e18) : 0.0;
  const dispatch_time_t deadline =
      dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(nanoseconds));
  dispatch_source_t timer = dispatch_source_create(
      DISPATCH_SOURCE_TYPE_TIMER, 0, DISPATCH_TIMER_STRICT, dispatch_get_main_queue());
  if (timer == nil) {
    dispatch_after(deadline, dispatch_get_main_queue(), ^{
      task();
    });
    return;
  }
  dispatch_source_set_timer(timer, deadline, DISPATCH_TIME_FOREVER, 0);
  // The handler holds the timer until it has fired once; cancelling it lets both go.
  dispatch_source_set_event_handler(timer, ^{
    dispatch_source_cancel(timer);
    task();
  });
  dispatch_resume(timer);
}

double currentInstant() { return [[NSDate date] timeIntervalSince1970]; }

std::optional<double> addCalendarDays(double instant, std::int64_t days) {
  NSDate* later = [[NSCalendar currentCalendar]
      dateByAddingUnit:NSCalendarUnitDay
                 value:static_cast<NSInteger>(days)
                toDate:[NSDate dateWithTimeIntervalSince1970:instant]
               options:0];  // not wrapping: days carry into months and years
  if (later == nil) return std::nullopt;
  return later.timeIntervalSince1970;
}

std::string randomUuid() { return [[[NSUUID UUID] UUIDString] UTF8String]; }

bool systemVersionAtLeast(int major, int minor, int patch) {
  const NSOperatingSystemVersion version = {major, minor, patch};
  return [[NSProcessInfo processInfo] isOperatingSystemAtLeastVersion:version];
}

std::optional<std::string> readWholeFile(const std::string& path) {
  NSString* file = fileSystemPath(path);
  if (file == nil) return std::nullopt;
  NSData* data = [NSData dataWithContentsOfFile:file options:0 error:nil];
  if (data == nil) return std::nullopt;
  return bytesOf(data);
}

std::string readStandardInput() {
  // The file handle raises when standard input is closed; that reads as empty input.
  @try {
    return bytesOf([[NSFileHandle fileHandleWithStandardInput] readDataToEndOfFile]);
  } @catch (NSException*) {
    return {};
  }
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
  if (fileSystemPath(path) == nil) return false;
  responseBegins();
  // The response holds event titles: a new file is the user's alone (NSData would create it
  // readable by everyone under the usual umask). An existing file is replaced in place and
  // keeps the mode its owner gave it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return false;
  bool written = true;
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return close(fd) == 0 && written;
}

void writeStandardOutput(const std::string& bytes) {
  // A reader that has gone away must not end the agent with a signal, nor the file handle's
  // exception with a crash: a failed write is dropped.
  std::signal(SIGPIPE, SIG_IGN);
  responseBegins();
  @try {
    [[NSFileHandle fileHandleWithStandardOutput] writeData:dataOf(bytes)];
  } @catch (NSException*) {
  }
}

}  // namespace platform
