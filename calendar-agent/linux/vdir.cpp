#include "vdir.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calendar_linux {
namespace {

struct DirectoryCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Entries whose target (links followed) passes the test, in byte order.
template <typename Accept>
std::vector<std::string> entries(const std::string& directory, Accept accept) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirectoryCloser> dir(opendir(directory.c_str()));
  if (!dir) return names;
  const int fd = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, 0) != 0) continue;  // dangling or looping link
    if (accept(name, st)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<std::string> calendarNames(const std::string& root) {
  return entries(root,
                 [](const std::string&, const struct stat& st) { return S_ISDIR(st.st_mode); });
}

std::vector<std::string> itemNames(const std::string& calendarDirectory) {
  return entries(calendarDirectory, [](const std::string& name, const struct stat& st) {
    return S_ISREG(st.st_mode) && endsWith(name, ".ics");
  });
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maximumBytes) {
  struct stat st {};
  // Look before opening: opening a FIFO or a device can block or have effects.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= maximumBytes) {
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    bool failed = false;
    while (true) {
      if (filled == bytes.size()) {
        if (bytes.size() > maximumBytes) {
          failed = true;  // grew past the limit while being read
          break;
        }
        bytes.resize(std::min(bytes.size() * 2, maximumBytes + 1));
      }
      const ssize_t n = read(fd, bytes.data() + filled, bytes.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failed = true;
        break;
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (!failed) {
      bytes.resize(filled);
      result = std::move(bytes);
    }
  }
  close(fd);
  return result;
}

}  // namespace calendar_linux
