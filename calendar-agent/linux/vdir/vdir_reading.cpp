#include "vdir_reading.h"

#include <ctime>
#include <forward_list>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "item_cache.h"
#include "vdir.h"

namespace calendar_linux {
namespace {

// The file system's clock may step at this grain; a second also covers coarser ones.
constexpr std::int64_t settleMarginNs = 1'000'000'000;

void addOccurrences(const ScannedItem& item, double start, double end,
                    std::chrono::steady_clock::time_point deadline,
                    std::vector<Occurrence>& out) {
  try {
    for (auto& o : occurrencesOfScannedItem(item, start, end, deadline)) out.push_back(std::move(o));
  } catch (const std::exception&) {
    // An item that cannot be read is skipped like any unreadable file.
  }
}

bool settled(const FileStamp& stamp, std::int64_t before) {
  return stamp.modifiedNs < before && stamp.changedNs < before;
}

// Walks the cache's entries beside the sorted listing of the store.
class CacheLookup {
 public:
  explicit CacheLookup(const std::vector<CachedItemEntry>* entries) : entries_(entries) {}
  // The entry for this item, if any; entries passed over belong to vanished items.
  const CachedItemEntry* find(std::string_view calendar, std::string_view name) {
    if (!entries_) return nullptr;
    while (next_ < entries_->size()) {
      const CachedItemEntry& e = (*entries_)[next_];
      const int order = e.calendar != calendar ? (e.calendar < calendar ? -1 : 1)
                                               : e.name.compare(name);
      if (order > 0) return nullptr;
      ++next_;
      if (order == 0) return &e;
      passedOver_ = true;
    }
    return nullptr;
  }
  bool passedOverAny() const {
    return passedOver_ || (entries_ && next_ < entries_->size());
  }

 private:
  const std::vector<CachedItemEntry>* entries_;
  std::size_t next_ = 0;
  bool passedOver_ = false;
};

std::vector<Occurrence> readWithoutCache(const Directory& root, double windowStart,
                                         double windowEnd,
                                         std::chrono::steady_clock::time_point deadline) {
  std::vector<Occurrence> out;
  std::string text;  // one buffer for every item
  FileStamp stamp;
  for (const std::string& calendar : calendarNames(root)) {
    const Directory directory = openDirectoryIn(root, calendar);
    for (const std::string_view item : itemNameList(directory).names) {
      if (!readRegularFileIn(directory, item.data(), maximumItemBytes, text, stamp)) continue;
      try {
        addOccurrences(scanItem(text), windowStart, windowEnd, deadline, out);
      } catch (const std::exception&) {
      }
    }
  }
  return out;
}

// An item that the new cache keeps.
struct KeptItem {
  std::string_view calendar;
  std::string_view name;  // into the old cache's bytes, or into a listing
  FileStamp stamp;
  ItemReach reach;
  std::string_view record;  // into the old cache's bytes, or into `fresh` records
};

// Every calendar of the store with its item names.
struct StoreListing {
  std::vector<std::string> calendars;
  std::vector<Directory> directories;
  std::vector<NameList> items;
};

void listStore(const Directory& root, StoreListing& listing) {
  listing.calendars = calendarNames(root);
  for (const std::string& calendar : listing.calendars) {
    listing.directories.push_back(openDirectoryIn(root, calendar));
    listing.items.push_back(itemNameList(listing.directories.back()));
  }
}

// Reading the cache and listing the store take about as long as each other and wait on
// nothing in common: a thread reads the cache meanwhile.
std::optional<ItemCacheFile> loadCacheWhileListing(const std::string& path,
                                                   const std::string& identity,
                                                   const Directory& root, StoreListing& listing) {
  std::optional<ItemCacheFile> cache;
  const auto load = [&]() noexcept {
    try {
      cache = loadItemCache(path, identity);
    } catch (const std::exception&) {
      cache.reset();  // not read: rebuilt
    }
  };
  std::thread loader;
  try {
    loader = std::thread(load);
  } catch (const std::system_error&) {
    load();
  }
  try {
    listStore(root, listing);
  } catch (...) {
    if (loader.joinable()) loader.join();
    throw;
  }
  if (loader.joinable()) loader.join();
  return cache;
}

std::vector<Occurrence> readWithCache(const std::string& rootPath, const Directory& root,
                                      double windowStart, double windowEnd,
                                      std::chrono::steady_clock::time_point deadline,
                                      const CacheUse& use) {
  const std::string identity = itemCacheIdentity(rootPath);
  StoreListing listing;
  const std::optional<ItemCacheFile> cache =
      loadCacheWhileListing(*use.path, identity, root, listing);
  CacheLookup lookup(cache ? &cache->entries : nullptr);
  // The cache is written again only when something differs from it.
  bool changed = !cache;
  std::vector<KeptItem> kept;
  std::forward_list<std::string> fresh;
  if (cache) kept.reserve(cache->entries.size() + 64);
  std::vector<Occurrence> out;
  std::string text;
  for (std::size_t c = 0; c < listing.calendars.size(); ++c) {
    const std::string& calendar = listing.calendars[c];
    const Directory& directory = listing.directories[c];
    // Kept whole: new entries name their items from them.
    const std::vector<std::string_view>& names = listing.items[c].names;
    // The cached items' stamps first, all at once; a new item is read at once, and its
    // stamp comes with the reading.
    std::vector<const CachedItemEntry*> entries(names.size());
    std::vector<std::string_view> cachedNames;
    for (std::size_t i = 0; i < names.size(); ++i)
      if ((entries[i] = lookup.find(calendar, names[i]))) cachedNames.push_back(names[i]);
    const std::vector<std::optional<FileStamp>> stamps = regularFileStamps(directory, cachedNames);
    std::size_t nextStamp = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string_view name = names[i];
      try {
        const CachedItemEntry* entry = entries[i];
        const std::optional<FileStamp> stamp = entry ? stamps[nextStamp++] : std::nullopt;
        if (entry && !stamp) {
          changed = true;
          continue;
        }
        if (entry && entry->stamp == *stamp) {
          if (!mayTouchWindow(entry->reach, windowStart, windowEnd)) {
            kept.push_back({calendar, entry->name, *stamp, entry->reach, entry->record});
            continue;
          }
          ScannedItem item;
          if (decodeScannedItem(entry->record, item)) {
            addOccurrences(item, windowStart, windowEnd, deadline, out);
            kept.push_back({calendar, entry->name, *stamp, entry->reach, entry->record});
            continue;
          }
        }
        changed = true;
        FileStamp readStamp;
        if (!readRegularFileIn(directory, name.data(), maximumItemBytes, text, readStamp))
          continue;
        const ScannedItem item = scanItem(text);
        addOccurrences(item, windowStart, windowEnd, deadline, out);
        if (settled(readStamp, use.settledBeforeNs)) {
          std::string& record = fresh.emplace_front();
          record.reserve(text.size() / 2);
          encodeScannedItem(item, record);
          kept.push_back({calendar, name, readStamp, reachOfItem(item), record});
        }
      } catch (const std::exception&) {
        changed = true;  // not kept; read again next time
      }
    }
  }
  if (changed || lookup.passedOverAny()) {
    try {
      std::size_t bytes = 0;
      for (const KeptItem& k : kept) bytes += k.calendar.size() + k.name.size() + k.record.size();
      ItemCacheWriter writer(identity, bytes + kept.size() * 96);
      for (const KeptItem& k : kept) writer.add(k.calendar, k.name, k.stamp, k.reach, k.record);
      storeItemCache(*use.path, writer.finish());
    } catch (const std::exception&) {
      // A cache that cannot be written is simply not there next time.
    }
  }
  return out;
}

}  // namespace

CacheUse defaultCacheUse(const std::string& root) {
  CacheUse use;
  use.path = itemCachePath(root);
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  use.settledBeforeNs =
      static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec - settleMarginNs;
  return use;
}

std::vector<Occurrence> vdirOccurrences(const std::string& root, double windowStart,
                                        double windowEnd,
                                        std::chrono::steady_clock::time_point deadline,
                                        const CacheUse& cache) {
  const Directory rootDirectory = openDirectory(root);
  if (!rootDirectory.isOpen()) return {};
  if (!cache.path) return readWithoutCache(rootDirectory, windowStart, windowEnd, deadline);
  return readWithCache(root, rootDirectory, windowStart, windowEnd, deadline, cache);
}

}  // namespace calendar_linux
