// Running the built agent as a host does: a private home with its own XDG folders, request
// and output files, several agents at once, a time limit that catches hangs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace agent_soak {

// A private home under a fresh temporary folder, removed at the end.
class PrivateHome {
 public:
  PrivateHome();
  ~PrivateHome();
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

  const std::string& path() const { return path_; }
  std::string calendarsRoot() const { return path_ + "/data/calendars"; }
  // Records the access decision that the agent reads ("full", "denied", ...).
  void decideAccess(const std::string& word) const;
  // Makes the whole tree readable by others and `out/` writable, for an agent that runs as
  // an unprivileged user.
  void openToOthers() const;

 private:
  std::string path_;
};

struct AgentRun {
  pid_t pid = -1;
  std::string outputPath;
};

// Starts the agent on a request, with the response going to `outputPath`. With
// `asUnprivilegedUser` and root privileges, the agent runs as the user "nobody", so that
// file modes are honoured.
AgentRun startAgent(const PrivateHome& home, const std::string& requestJson,
                    const std::string& requestPath, const std::string& outputPath,
                    bool asUnprivilegedUser = false);

struct AgentResult {
  bool finished = false;  // false: killed at the time limit
  int exitStatus = -1;    // -1 unless it exited normally
  std::string response;   // the output file's content
};

// Waits for the run, killing it at `limit`.
AgentResult waitForAgent(const AgentRun& run, std::chrono::milliseconds limit);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
std::vector<std::string> directoryEntries(const std::string& path);  // without . and ..

// Seconds since the epoch, now.
double nowSeconds();

}  // namespace agent_soak
