/*
 * Asks a yes or no question through an external dialog program and turns the way that program ends
 * into an answer. A program is chosen from the environment and PATH, its arguments are built, and
 * it runs as a child in a process group of its own while the calling thread collects its error
 * output and waits. Exit status and error output together then decide between yes, no and failed.
 * The child's pid is shared through one atomic, so that another thread can end the dialog while
 * the first is still waiting.
 */
#include "dialog.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app_name.h"
#include "sandbox.h"

namespace calendar_linux {
namespace {

// Pid of the running dialog, 0 when there is none. It has room for one, so dialogs must run one at
// a time for endOpenDialog to reach them.
std::atomic<pid_t> openDialog{0};

constexpr const char* dialogTitle = "Calendar access";

// Only the haystack is folded, and only its ASCII letters: the needle must already be lower case
// or it cannot match.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; same && k < needle.size(); ++k) {
      char a = haystack[i + k];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      same = a == needle[k];
    }
    if (same) return true;
  }
  return false;
}

bool hasGraphicalSession() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

// Gives the first regular, executable file in PATH order. The file type is checked as well because
// access with X_OK also succeeds on directories. With PATH set to "/a::/b" the candidates for
// zenity are /a/zenity, ./zenity and /b/zenity; the fallback list serves only when PATH is unset.
std::optional<std::string> findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // An empty entry of PATH names the current directory.
    std::string candidate(entry.empty() ? std::string_view(".") : entry);
    candidate += '/';
    candidate += program;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

struct DialogChoice {
  std::string program;
  std::optional<std::string> executable;
  std::string reason;  // why there is none
};

// A sandbox's runtime ships neither program; the host's own are out of its reach.
std::string noDialogProgram() {
  const auto sandbox = sandboxName();
  if (sandbox) return "the " + *sandbox + " sandbox has neither zenity nor kdialog";
  return "neither zenity nor kdialog is installed";
}

// Either executable is set and reason is empty, or the reverse; callers test executable alone. The
// session is checked first, since without a display an installed program could not show anything.
DialogChoice chooseDialog() {
  if (!hasGraphicalSession())
    return {"", std::nullopt,
            "there is no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set)"};
  for (const char* program : {"zenity", "kdialog"}) {
    if (auto executable = findOnPath(program)) return {program, std::move(executable), ""};
  }
  return {"", std::nullopt, noDialogProgram()};
}

// kdialog reads its text for backslash escapes, then as rich text when it looks like markup.
// The text is made rich text always, so that every character of the name is escaped alike.
std::string kdialogText(std::string_view plain) {
  // One pass over the plain text, so the ampersand of an entity just added is not escaped a second
  // time.
  std::string text = "<qt>";
  for (const char c : plain) {
    switch (c) {
      case '&':
        text += "&amp;";
        break;
      case '<':
        text += "&lt;";
        break;
      case '>':
        text += "&gt;";
        break;
      case '"':
        text += "&quot;";
        break;
      case '\\':
        text += "\\\\";
        break;
      default:
        text += c;
    }
  }
  return text + "</qt>";
}

}  // namespace

std::string dialogQuestion(std::string_view appName) {
  return "Allow " + std::string(appName) + " to read your calendars and add events to them?";
}

// The first element is only the program's name for argv[0]; the path to run is passed to execv
// separately. No shell reads these strings, so spaces and quotes in the question need no quoting.
// Any program other than zenity gets kdialog's form.
std::vector<std::string> dialogArguments(std::string_view program, std::string_view appName) {
  const std::string question = dialogQuestion(appName);
  if (program == "zenity")
    return {"zenity",
            "--question",
            "--no-markup",
            std::string("--title=") + dialogTitle,
            "--text=" + question,
            "--ok-label=Allow",
            "--cancel-label=Don't Allow"};
  return {"kdialog", "--title", dialogTitle, "--yesno", kdialogText(question)};
}

// Makes the same choice as askWithDialog, so both give the same reason under the same environment.
std::optional<std::string> dialogUnavailableReason() {
  DialogChoice choice = chooseDialog();
  if (choice.executable) return std::nullopt;
  return std::move(choice.reason);
}

// Takes the raw status from waitpid, not an exit code: on Linux 256 means exit code 1, which reads
// as no, or as failed when the error output speaks of the display. Code 127 is what the child in
// askWithDialog returns when execv fails.
DialogOutcome outcomeOfDialog(std::string_view program, int waitStatus,
                              std::string_view errorOutput) {
  if (WIFEXITED(waitStatus)) {
    const int code = WEXITSTATUS(waitStatus);
    if (code == 0) return {DialogAnswer::yes, ""};
    if (code == 1) {
      // zenity also exits 1 when it cannot show itself; only this message tells them apart.
      if (containsIgnoringCase(errorOutput, "cannot open display") ||
          containsIgnoringCase(errorOutput, "could not connect to display"))
        return {DialogAnswer::failed, std::string(program) + " could not open the display"};
      return {DialogAnswer::no, ""};
    }
    if (code == 127) return {DialogAnswer::failed, std::string(program) + " could not be started"};
    return {DialogAnswer::failed,
            std::string(program) + " ended with exit status " + std::to_string(code)};
  }
  if (WIFSIGNALED(waitStatus))
    return {DialogAnswer::failed,
            std::string(program) + " was ended by signal " + std::to_string(WTERMSIG(waitStatus))};
  return {DialogAnswer::failed, std::string(program) + " ended abnormally"};
}

DialogOutcome askWithDialog() {
  DialogChoice choice = chooseDialog();
  if (!choice.executable) return {DialogAnswer::failed, std::move(choice.reason)};
  const std::string program = std::move(choice.program);
  const auto executable = std::move(choice.executable);

  // Everything the child needs is prepared before fork: after it, only async-signal-safe
  // calls are made.
  const std::vector<std::string> arguments =
      dialogArguments(program, shownAppName(std::getenv(appNameVariable)));
  // Points into the strings of arguments, which must stay unchanged until the child has called
  // execv.
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int errorPipe[2];
  // Close-on-exec keeps a program started by another thread from inheriting the write end, which
  // would hold the read loop open after the dialog has ended.
  if (pipe2(errorPipe, O_CLOEXEC) != 0)
    return {DialogAnswer::failed, std::string("a pipe could not be made: ") + std::strerror(errno)};
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    // Saved first, as close may overwrite errno.
    const int error = errno;
    close(errorPipe[0]);
    close(errorPipe[1]);
    return {DialogAnswer::failed, program + " could not be started: " + std::strerror(error)};
  }
  if (pid == 0) {
    // The dialog must not outlive the agent.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the agent died before prctl took effect, no death signal would come; a changed parent pid
    // reveals that.
    if (getppid() != parent) _exit(127);
    // The agent's threads keep a signal blocked (the host watch); the dialog starts without.
    sigset_t none;
    // A signal mask survives execv, so it has to be cleared here.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
    }
    dup2(errorPipe[1], STDERR_FILENO);
    execv(executable->c_str(), argv.data());
    _exit(127);
  }
  // Parent and child both set the group, so it exists before the pid is published, whichever runs
  // first.
  setpgid(pid, pid);
  openDialog = pid;
  // The parent's own write end must go, or read would never report the end of the output.
  close(errorPipe[1]);
  std::string errorOutput;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(errorPipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the limit the output is still read but dropped, so that a talkative dialog does not
    // block on a full pipe.
    if (errorOutput.size() < 65536) errorOutput.append(buffer, static_cast<std::size_t>(n));
  }
  close(errorPipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  openDialog = 0;
  return outcomeOfDialog(program, status, errorOutput);
}

// Only sends the signals; the thread in askWithDialog still reaps the child and reports the
// result, usually a failure naming signal 15. The negative pid addresses the whole group, the
// second call the dialog itself.
void endOpenDialog() {
  const pid_t pid = openDialog.load();
  if (pid > 0) {
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
  }
}

}  // namespace calendar_linux
