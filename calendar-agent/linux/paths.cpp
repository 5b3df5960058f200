/*
 * Builds each path anew from the environment on every call, and creates directories on request. A
 * base comes from its XDG variable when that is absolute, otherwise from a fixed directory below
 * the home directory; building a path neither creates nor checks anything on disk.
 */
#include "paths.h"

#include <cerrno>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calendar_linux {
namespace {

std::string homeDirectory() {
  // An empty HOME counts as unset, so the password database is asked next.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
    return entry->pw_dir;
  return "/";
}

// A relative or empty XDG value is invalid and ignored.
std::string baseDirectory(const char* variable, const char* fallbackBelowHome) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  return homeDirectory() + "/" + fallbackBelowHome;
}

}  // namespace

std::string calendarsRoot() {
  return baseDirectory("XDG_DATA_HOME", ".local/share") + "/calendars";
}

std::string agentStateDirectory() {
  return baseDirectory("XDG_STATE_HOME", ".local/state") + "/calendar-agent";
}

std::string agentCacheDirectory() {
  return baseDirectory("XDG_CACHE_HOME", ".cache") + "/calendar-agent";
}

std::string accessDecisionPath() { return agentStateDirectory() + "/calendar-access"; }

// Parents are made first by recursion, which ends at the first existing ancestor.
bool makeDirectories(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash)))
    return false;
  // EEXIST covers another process making the directory after the stat above.
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  return false;
}

}  // namespace calendar_linux
