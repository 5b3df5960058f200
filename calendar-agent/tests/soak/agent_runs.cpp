/*
 * Builds a throwaway home directory, runs the agent against it in child processes and collects
 * each one's exit status and response file. A test fills the home, may open it to other users,
 * then calls startAgent, which returns right after the fork so that many agents can overlap.
 * waitForAgent later reaps the child by its pid and reads the output file. The two sides share
 * only files and the exit status.
 */
#include "agent_runs.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace agent_soak {

namespace fs = std::filesystem;

PrivateHome::PrivateHome() {
  // mkdtemp replaces the X's in place, so after the call the pattern itself holds the real path.
  std::string pattern = (fs::temp_directory_path() / "agent-soak-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fs::create_directories(path_ + "/data/calendars");
  fs::create_directories(path_ + "/state");
  fs::create_directories(path_ + "/out");
}

PrivateHome::~PrivateHome() {
  std::error_code ignored;
  // Modes set by a test must not keep the tree from being removed.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // fs::permissions follows links, so a link is skipped to leave its target's mode alone.
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void PrivateHome::decideAccess(const std::string& word) const {
  fs::create_directories(path_ + "/state/calendar-agent");
  writeFile(path_ + "/state/calendar-agent/calendar-access", word + "\n");
}

void PrivateHome::openToOthers() const {
  const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  // mkdtemp creates the folder with mode 0700; without this no other user could reach anything
  // beneath it.
  fs::permissions(path_, readable);
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    if (entry.is_symlink()) continue;
    if (entry.is_directory())
      fs::permissions(entry.path(), readable);
    else if (entry.is_regular_file())
      fs::permissions(entry.path(), fs::perms::others_read, fs::perm_options::add);
  }
  // The agent creates its response file here itself, so another user needs write permission on the
  // folder.
  fs::permissions(path_ + "/out", fs::perms::all);
}

AgentRun startAgent(const PrivateHome& home, const std::string& requestJson,
                    const std::string& requestPath, const std::string& outputPath,
                    bool asUnprivilegedUser) {
  writeFile(requestPath, requestJson);
  if (asUnprivilegedUser) chmod(requestPath.c_str(), 0644);
  std::vector<std::string> env = {
      "HOME=" + home.path(),
      "XDG_DATA_HOME=" + home.path() + "/data",
      "XDG_STATE_HOME=" + home.path() + "/state",
      "PATH=/usr/bin:/bin",
      "TZ=Europe/Berlin",
      // Whatever session the tests run in, these agents use the vdir store.
      "CALENDAR_AGENT_STORE=vdir",
  };
  // Sanitizer builds read their options from the environment; keep them.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  // argv and envp hold raw pointers into these strings, so neither vector may change once its
  // pointers are taken.
  std::vector<std::string> args = {CALENDAR_AGENT_PATH, requestPath, outputPath};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const bool dropPrivileges = asUnprivilegedUser && geteuid() == 0;
  // Opened while still privileged and started through the descriptor: the build may lie in
  // a folder the unprivileged user cannot pass through (root's home, mode 0700).
  const int program = open(CALENDAR_AGENT_PATH, O_PATH | O_CLOEXEC);
  if (program < 0) throw std::runtime_error("cannot open " CALENDAR_AGENT_PATH);

  const pid_t pid = fork();
  if (pid < 0) {
    close(program);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int devNull = open("/dev/null", O_RDWR);
    // Stderr stays inherited, so messages the agent prints there still reach the test's log.
    if (devNull >= 0) {
      dup2(devNull, STDIN_FILENO);
      dup2(devNull, STDOUT_FILENO);
    }
    if (dropPrivileges) {
      constexpr uid_t nobody = 65534;
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups.
      if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(126);
    }
    fexecve(program, argv.data(), envp.data());
    // Reached only if the exec fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  close(program);
  return AgentRun{pid, outputPath};
}

AgentResult waitForAgent(const AgentRun& run, std::chrono::milliseconds limit) {
  AgentResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(run.pid, &status, WNOHANG);
    if (done == run.pid) {
      result.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(run.pid, SIGKILL);
      // Reaps the killed child so no zombie remains; `finished` stays false even if it exited just
      // before the signal.
      waitpid(run.pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An agent that dies from a signal by itself is finished, yet keeps exitStatus -1.
  if (result.finished && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  result.response = readFile(run.outputPath);
  return result;
}

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Names come in readdir's unspecified order, and a folder that cannot be opened gives an empty
// list.
std::vector<std::string> directoryEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace agent_soak
