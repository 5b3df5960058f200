// Ends the agent when nobody is left to take its response: its parent has ended, or its
// standard output is a pipe (or socket) whose reader has closed it. A thread of its own
// waits for either, so that this holds at every moment before the response, not only while
// the main queue waits for the access answer.
//
// The parent is the one read at start. PR_SET_PDEATHSIG sends a signal when the *thread*
// that started the agent ends, not its process: a Node.js worker thread (or any thread of a
// host that spawns from one) ending would send it while the host lives on. So the signal
// only wakes the watcher, and getppid() decides: it changes only when the parent process is
// gone and the agent has been handed to another (init or a subreaper); after the death of
// the starting thread alone it still names the same process, and the kernel signals again
// when the thread that then stands as parent ends.
#include "host_watch.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../src/platform.h"
#include "dialog.h"

namespace calendar_linux {
namespace {

// Never destroyed: the watcher may take it while static destructors run at exit.
std::mutex& writing() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
bool responding = false;  // guarded by writing()

constexpr int parentEndedSignal = SIGUSR1;

void wakeUp(int) {}

bool isPipeOrSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// The host is gone: end the dialog and the process, unless the response is already on its
// way, in which case the process ends through it.
void endForGoneHost() {
  auto hold = holdOffHostEnd();
  if (responding) return;
  endOpenDialog();
  _exit(0);
}

void watch(pid_t parent, bool watchStandardOutput, sigset_t waitMask) {
  pollfd out{STDOUT_FILENO, 0, 0};  // no events asked: a gone reader shows as POLLERR or POLLHUP
  while (true) {
    if (getppid() != parent) return endForGoneHost();
    const int ready = ppoll(&out, watchStandardOutput ? 1 : 0, nullptr, &waitMask);
    if (ready < 0 && errno != EINTR) return;  // cannot wait: the agent goes on as before
    if (ready > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return endForGoneHost();
  }
}

}  // namespace

std::unique_lock<std::mutex> holdOffHostEnd() { return std::unique_lock(writing()); }

void responseBegins() {
  auto hold = holdOffHostEnd();
  responding = true;
}

}  // namespace calendar_linux

namespace platform {

void endWhenHostGone(bool watchStandardOutput) {
  const pid_t parent = getppid();
  // The signal stays blocked in every thread (those started later inherit the mask) and is
  // taken only inside the watcher's wait, so that it interrupts no other call.
  struct sigaction action {};
  action.sa_handler = calendar_linux::wakeUp;
  sigemptyset(&action.sa_mask);
  sigaction(calendar_linux::parentEndedSignal, &action, nullptr);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, calendar_linux::parentEndedSignal);
  sigset_t waitMask;
  pthread_sigmask(SIG_BLOCK, &blocked, &waitMask);
  sigdelset(&waitMask, calendar_linux::parentEndedSignal);
  prctl(PR_SET_PDEATHSIG, calendar_linux::parentEndedSignal);
  const bool watchOutput = watchStandardOutput && calendar_linux::isPipeOrSocket(STDOUT_FILENO);
  // The watcher reads getppid() first: a parent that ended before the signal was asked for
  // is seen there.
  try {
    std::thread(calendar_linux::watch, parent, watchOutput, waitMask).detach();
  } catch (...) {
    // Without a thread the agent goes on as before.
  }
}

}  // namespace platform
