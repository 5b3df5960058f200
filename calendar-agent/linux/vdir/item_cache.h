// The item cache: the scanned form of every vdir item, kept between runs in one file per
// store root under $XDG_CACHE_HOME/calendar-agent, so that an import reads only the items
// that changed. An entry is used only while its file's stamp (device, inode, size, change
// and modification times in nanoseconds) is the one it was read under; what it holds does
// not depend on the window, the user's zone or the zoneinfo. A cache that cannot be read
// for any reason is ignored and rebuilt; it never changes an answer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ics_item.h"
#include "ics_scan.h"
#include "vdir.h"

namespace calendar_linux {

// One item of a cache file; the views point into the file's bytes.
struct CachedItemEntry {
  std::string_view calendar;
  std::string_view name;
  FileStamp stamp;
  ItemReach reach;          // of the scanned item, to pass over it without decoding
  std::string_view record;  // the scanned item, encoded
};

// Leaves the elements that a resize adds uninitialised: a cache of tens of megabytes is
// read over at once, and clearing it first would cost about as much as the reading.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using CacheBytes = std::vector<char, UninitializedAllocator<char>>;

// A cache file read whole. Move-only: the entries point into `bytes`.
struct ItemCacheFile {
  CacheBytes bytes;
  std::vector<CachedItemEntry> entries;  // in (calendar, name) byte order
};

// What a cache must have been written by and for: this program (its version and its file)
// and this store root. A cache for anything else is not used.
std::string itemCacheIdentity(const std::string& root);
// $XDG_CACHE_HOME/calendar-agent/<hash of the root>.items (default ~/.cache/...); nothing
// when CALENDAR_AGENT_CACHE is "off".
std::optional<std::string> itemCachePath(const std::string& root);

// The entries of a cache file's bytes; nothing when they are not a whole, intact cache
// written for `identity`. Safe for arbitrary bytes.
std::optional<ItemCacheFile> parseItemCache(CacheBytes bytes, std::string_view identity);
// A cache file's bytes around the given body (what follows the format's mark and precedes
// the check sum); for the fuzzer, which makes bodies.
CacheBytes sealedItemCache(std::string_view body);
// The cache at `path`; nothing when it is missing or unusable.
std::optional<ItemCacheFile> loadItemCache(const std::string& path, std::string_view identity);

// The scanned item as a record, and back; decoding fails (false) on anything but a whole
// record, and the views it gives point into `record`.
void encodeScannedItem(const ScannedItem& item, std::string& record);
bool decodeScannedItem(std::string_view record, ScannedItem& item);

// Builds a cache file's bytes, entry by entry in (calendar, name) order.
class ItemCacheWriter {
 public:
  // `expectedBytes`: room to reserve, when the caller knows about how much is coming.
  explicit ItemCacheWriter(std::string_view identity, std::size_t expectedBytes = 0);
  void add(std::string_view calendar, std::string_view name, const FileStamp& stamp,
           const ItemReach& reach, std::string_view record);
  // The finished bytes; the writer is spent.
  std::string finish();

 private:
  std::string bytes_;
  std::uint32_t count_ = 0;
  std::size_t countAt_ = 0;
};

// Writes the bytes to `path` atomically (a hidden temporary file beside it, then a rename),
// creating the cache directory with mode 0700 and the file with 0600. False on failure,
// which leaves no temporary file behind.
bool storeItemCache(const std::string& path, const std::string& bytes);

}  // namespace calendar_linux
