// Any bytes as what the item cache reads back: the first byte picks one record of a scanned
// item, or the body of a whole cache file (sealed with its check sum, so that the fuzzer
// gets past it). Reading must refuse or accept without harm, an accepted item must give an
// answer that keeps the reader's promises, and what it decodes must encode back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "ics_item.h"
#include "item_cache.h"
#include "utf8.h"

namespace {

using calendar_linux::Occurrence;

constexpr double windowStart = 1767225600.0;  // a fortnight in 2026
constexpr double windowEnd = windowStart + 14 * 86400.0;

bool readable(const std::optional<std::string>& text) { return !text || agent::isValidUtf8(*text); }

void check(const calendar_linux::ScannedItem& item) {
  const auto found = calendar_linux::occurrencesOfScannedItem(item, windowStart, windowEnd);
  if (found.size() > calendar_linux::maximumOccurrencesPerItem) std::abort();
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Occurrence& o = found[i];
    if (!std::isfinite(o.start) || !std::isfinite(o.end) || o.end < o.start) std::abort();
    if (i > 0 && found[i - 1].start > o.start) std::abort();
    if (!readable(o.uid) || !readable(o.title)) std::abort();
  }
  // The reach that lets the cache pass over an item may never hide an occurrence.
  if (!found.empty() &&
      !calendar_linux::mayTouchWindow(calendar_linux::reachOfItem(item), windowStart, windowEnd))
    std::abort();
}

void readRecord(std::string_view record) {
  calendar_linux::ScannedItem item;
  if (!calendar_linux::decodeScannedItem(record, item)) return;
  std::string again;
  calendar_linux::encodeScannedItem(item, again);
  if (again != record) std::abort();
  check(item);
}

// The identity that the body claims, so that its entries are read.
std::string claimedIdentity(std::string_view body) {
  std::uint32_t size = 0;
  if (body.size() < 4) return {};
  std::memcpy(&size, body.data(), 4);
  if (size > body.size() - 4) return {};
  return std::string(body.substr(4, size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    readRecord(rest);
    return 0;
  }
  const auto file = calendar_linux::parseItemCache(calendar_linux::sealedItemCache(rest),
                                                   claimedIdentity(rest));
  if (!file) return 0;
  for (const calendar_linux::CachedItemEntry& entry : file->entries) readRecord(entry.record);
  return 0;
}
