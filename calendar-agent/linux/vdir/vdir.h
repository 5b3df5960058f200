// The vdir layout: calendars are the subdirectories of the root whose names do not start
// with a dot; items are the *.ics files in them. Reading never blocks and never follows
// anything that is not a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calendar_linux {

// Calendar directory names, in byte order.
std::vector<std::string> calendarNames(const std::string& root);
// Item file names of one calendar, in byte order.
std::vector<std::string> itemNames(const std::string& calendarDirectory);

// The content of a regular file (symbolic links followed) of at most `maximumBytes`;
// nothing for anything else: missing, a directory, a FIFO, a device, too large, unreadable.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maximumBytes);

// What tells whether a file may have changed: any write, rename over it or metadata change
// moves at least one of these.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// An open directory, read relative to its descriptor so that no path is walked twice.
class Directory {
 public:
  Directory() = default;
  explicit Directory(int fd) : fd_(fd) {}
  ~Directory();
  Directory(Directory&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

Directory openDirectory(const std::string& path);
Directory openDirectoryIn(const Directory& parent, const std::string& name);
std::vector<std::string> calendarNames(const Directory& root);
std::vector<std::string> itemNames(const Directory& calendar);

// The item names of one calendar in byte order, kept in one block (a store of 100,000 items
// would otherwise cost as many allocations). Each view ends before a NUL, so its data() is a
// C string. Moving the list keeps the views valid.
struct NameList {
  std::vector<char> bytes;
  std::vector<std::string_view> names;
};
NameList itemNameList(const Directory& calendar);

// The stamp of a regular file in the directory (links followed); nothing for anything else.
std::optional<FileStamp> regularFileStamp(const Directory& directory, const char* name);

// The stamps of many files of the directory, as regularFileStamp gives each, in the order of
// `names` (each view's data() a C string). A long list is looked at by a few threads at once:
// the file system answers them in parallel, and one look per item is most of an import
// whose items are cached.
std::vector<std::optional<FileStamp>> regularFileStamps(const Directory& directory,
                                                        const std::vector<std::string_view>& names);

// Reads a regular file of the directory (links followed) into `bytes`, whose storage is
// reused from item to item, and gives the stamp it had when opened; false as for
// readRegularFile.
bool readRegularFileIn(const Directory& directory, const char* name, std::size_t maximumBytes,
                       std::string& bytes, FileStamp& stamp);

}  // namespace calendar_linux
