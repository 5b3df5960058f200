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

enum class Wanted { directory, item };

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isWanted(Wanted wanted, mode_t mode) {
  return wanted == Wanted::directory ? S_ISDIR(mode) : S_ISREG(mode);
}

// Entries of the wanted type (links followed), in byte order. The entry's own type is
// trusted where the file system gives one; only links and unknown types are looked at.
std::vector<std::string> entries(int fd, Wanted wanted) {
  std::vector<std::string> names;
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // closedir closes the descriptor it reads
  if (own < 0) return names;
  std::unique_ptr<DIR, DirectoryCloser> dir(fdopendir(own));
  if (!dir) {
    close(own);
    return names;
  }
  rewinddir(dir.get());  // the copy shares its offset with the directory's own descriptor
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.' || entry->d_name[0] == '\0') continue;
    std::string name = entry->d_name;
    if (wanted == Wanted::item && !endsWith(name, ".ics")) continue;
    bool accept = false;
    if (entry->d_type == DT_DIR || entry->d_type == DT_REG) {
      accept = entry->d_type == (wanted == Wanted::directory ? DT_DIR : DT_REG);
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      // A dangling or looping link is left out.
      accept = fstatat(fd, name.c_str(), &st, 0) == 0 && isWanted(wanted, st.st_mode);
    }
    if (accept) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

FileStamp stampOf(const struct stat& st) {
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::int64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

// Reads an open regular file of the given size; a file that grows or shrinks meanwhile is
// read to its end, and one that grows past the limit is refused.
bool readOpenFile(int fd, std::size_t size, std::size_t maximumBytes, std::string& bytes) {
  bytes.resize(size + 1);  // one byte more than expected shows whether the file grew
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      if (bytes.size() > maximumBytes) return false;
      bytes.resize(std::min(bytes.size() * 2, maximumBytes + 1));
    }
    const ssize_t n = read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    // The size read in one go and no more: the file's end, without a further read.
    if (filled == size && bytes.size() == size + 1) break;
  }
  bytes.resize(filled);
  return true;
}

bool readRegular(int fd, std::size_t maximumBytes, std::string& bytes, FileStamp* stamp) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > maximumBytes)
    return false;
  if (stamp) *stamp = stampOf(st);
  return readOpenFile(fd, static_cast<std::size_t>(st.st_size), maximumBytes, bytes);
}

constexpr int readFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

}  // namespace

Directory::~Directory() {
  if (fd_ >= 0) close(fd_);
}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Directory openDirectory(const std::string& path) {
  return Directory(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Directory openDirectoryIn(const Directory& parent, const std::string& name) {
  if (!parent.isOpen()) return Directory();
  return Directory(openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::vector<std::string> calendarNames(const Directory& root) {
  if (!root.isOpen()) return {};
  return entries(root.fd(), Wanted::directory);
}

std::vector<std::string> itemNames(const Directory& calendar) {
  if (!calendar.isOpen()) return {};
  return entries(calendar.fd(), Wanted::item);
}

std::vector<std::string> calendarNames(const std::string& root) {
  return calendarNames(openDirectory(root));
}

std::vector<std::string> itemNames(const std::string& calendarDirectory) {
  return itemNames(openDirectory(calendarDirectory));
}

std::optional<FileStamp> regularFileStamp(const Directory& directory, const std::string& name) {
  struct stat st {};
  if (!directory.isOpen() || fstatat(directory.fd(), name.c_str(), &st, 0) != 0 ||
      !S_ISREG(st.st_mode))
    return std::nullopt;
  return stampOf(st);
}

bool readRegularFileIn(const Directory& directory, const std::string& name,
                       std::size_t maximumBytes, std::string& bytes, FileStamp& stamp) {
  if (!directory.isOpen()) return false;
  // Opening without a look first: the listing said it is a regular file, O_NONBLOCK keeps a
  // FIFO put in its place from blocking, and the open descriptor is checked before reading.
  const int fd = openat(directory.fd(), name.c_str(), readFlags);
  if (fd < 0) return false;
  const bool ok = readRegular(fd, maximumBytes, bytes, &stamp);
  close(fd);
  return ok;
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maximumBytes) {
  struct stat st {};
  // Look before opening: opening a FIFO or a device can block or have effects.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int fd = open(path.c_str(), readFlags);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  const bool ok = readRegular(fd, maximumBytes, bytes, nullptr);
  close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace calendar_linux
