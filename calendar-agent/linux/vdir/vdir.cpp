#include "vdir.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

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

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool isWanted(Wanted wanted, mode_t mode) {
  return wanted == Wanted::directory ? S_ISDIR(mode) : S_ISREG(mode);
}

// Whether an entry is of the wanted type (links followed). The entry's own type is trusted
// where the file system gives one; only links and unknown types are looked at.
bool accepted(int fd, const dirent& entry, Wanted wanted) {
  if (entry.d_name[0] == '.' || entry.d_name[0] == '\0') return false;
  if (wanted == Wanted::item && !endsWith(entry.d_name, ".ics")) return false;
  if (entry.d_type == DT_DIR || entry.d_type == DT_REG)
    return entry.d_type == (wanted == Wanted::directory ? DT_DIR : DT_REG);
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat st {};
  // A dangling or looping link is left out.
  return fstatat(fd, entry.d_name, &st, 0) == 0 && isWanted(wanted, st.st_mode);
}

// Calls `take` with each wanted entry's name.
template <typename Take>
void forEachEntry(int fd, Wanted wanted, Take take) {
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // closedir closes the descriptor it reads
  if (own < 0) return;
  std::unique_ptr<DIR, DirectoryCloser> dir(fdopendir(own));
  if (!dir) {
    close(own);
    return;
  }
  rewinddir(dir.get());  // the copy shares its offset with the directory's own descriptor
  while (const dirent* entry = readdir(dir.get()))
    if (accepted(fd, *entry, wanted)) take(std::string_view(entry->d_name));
}

std::vector<std::string> entries(int fd, Wanted wanted) {
  std::vector<std::string> names;
  forEachEntry(fd, wanted, [&](std::string_view name) { names.emplace_back(name); });
  std::sort(names.begin(), names.end());
  return names;
}

// The first eight bytes of a name as a number that sorts as the bytes do.
std::uint64_t sortPrefix(std::string_view name) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i)
    key = key << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  return key;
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

NameList itemNameList(const Directory& calendar) {
  NameList list;
  if (!calendar.isOpen()) return list;
  struct Entry {
    std::uint64_t prefix;
    std::uint32_t offset;
    std::uint32_t size;
  };
  std::vector<Entry> found;
  forEachEntry(calendar.fd(), Wanted::item, [&](std::string_view name) {
    found.push_back({sortPrefix(name), static_cast<std::uint32_t>(list.bytes.size()),
                     static_cast<std::uint32_t>(name.size())});
    list.bytes.insert(list.bytes.end(), name.begin(), name.end());
    list.bytes.push_back('\0');
  });
  const char* base = list.bytes.data();
  const auto text = [base](const Entry& e) { return std::string_view(base + e.offset, e.size); };
  std::sort(found.begin(), found.end(), [&](const Entry& a, const Entry& b) {
    return a.prefix != b.prefix ? a.prefix < b.prefix : text(a) < text(b);
  });
  list.names.reserve(found.size());
  for (const Entry& e : found) list.names.push_back(text(e));
  return list;
}

std::optional<FileStamp> regularFileStamp(const Directory& directory, const char* name) {
  struct stat st {};
  if (!directory.isOpen() || fstatat(directory.fd(), name, &st, 0) != 0 ||
      !S_ISREG(st.st_mode))
    return std::nullopt;
  return stampOf(st);
}

std::vector<std::optional<FileStamp>> regularFileStamps(const Directory& directory,
                                                        const std::vector<std::string_view>& names) {
  // Below this many, starting a thread costs more than it saves.
  constexpr std::size_t namesPerThread = 1024;
  constexpr unsigned maximumThreads = 4;
  std::vector<std::optional<FileStamp>> stamps(names.size());
  const auto stampRange = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) stamps[i] = regularFileStamp(directory, names[i].data());
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts = std::min<std::size_t>(
      {std::max<std::size_t>(1, names.size() / namesPerThread), cores, maximumThreads});
  std::vector<std::thread> helpers;
  std::size_t done = 0;  // the part before this is the helpers'
  for (std::size_t part = 1; part < parts; ++part) {
    const std::size_t from = names.size() * (part - 1) / parts;
    const std::size_t to = names.size() * part / parts;
    try {
      helpers.emplace_back(stampRange, from, to);
    } catch (const std::system_error&) {
      break;  // no thread to be had: this thread does the rest
    }
    done = to;
  }
  stampRange(done, names.size());
  for (std::thread& helper : helpers) helper.join();
  return stamps;
}

bool readRegularFileIn(const Directory& directory, const char* name, std::size_t maximumBytes,
                       std::string& bytes, FileStamp& stamp) {
  if (!directory.isOpen()) return false;
  // Opening without a look first: the listing said it is a regular file, O_NONBLOCK keeps a
  // FIFO put in its place from blocking, and the open descriptor is checked before reading.
  const int fd = openat(directory.fd(), name, readFlags);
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
