/*
 * Packs scanned items into length-prefixed binary records and keeps them in a file sealed by a
 * check sum. On the way out, encodeScannedItem makes a record, ItemCacheWriter wraps it with its
 * names, stamp and reach, and storeItemCache puts the finished bytes in place. On the way back,
 * loadItemCache reads the file, parseItemCache checks it and lists the entries, and
 * decodeScannedItem opens a single record later. Numbers are in the machine's own byte order, and
 * the read order must mirror the write order field by field. Decoded texts are views, so the bytes
 * beneath must outlive them.
 */
#include "item_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_watch.h"
#include "paths.h"

namespace calendar_linux {
namespace {

// Changes whenever the layout of the file or of a record changes.
constexpr char magic[8] = {'C', 'A', 'I', 'T', 'E', 'M', 'S', '1'};
// Far beyond the scanned form of a large store; a bigger file is not a cache of ours.
constexpr std::size_t maximumCacheBytes = std::size_t{1} << 30;

// Four lanes that do not wait on one another, so that a cache of tens of megabytes is summed
// about as fast as it is read.
std::uint64_t checksum(const char* data, std::size_t size) {
  constexpr std::uint64_t prime = 0x100000001b3ULL;
  std::uint64_t lanes[4] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL, 0x9e3779b97f4a7c15ULL,
                            0xc2b2ae3d27d4eb4fULL};
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (int k = 0; k < 4; ++k) {
      std::uint64_t word;
      std::memcpy(&word, data + i + 8 * k, 8);
      lanes[k] = (lanes[k] ^ word) * prime;
      lanes[k] ^= lanes[k] >> 29;
    }
  }
  std::uint64_t h = size;
  for (const std::uint64_t lane : lanes) h = (h ^ lane) * prime;
  for (; i < size; ++i) h = (h ^ static_cast<unsigned char>(data[i])) * prime;
  return h ^ (h >> 31);
}

void putU32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void putU64(std::string& out, std::uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }
// An empty text still takes the four bytes of its length. The minimum sizes that the readers pass
// to count() are built on that.
void putText(std::string& out, std::string_view s) {
  putU32(out, static_cast<std::uint32_t>(s.size()));
  out.append(s);
}

// Reads what a writer put, refusing anything that would go past the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool u32(std::uint32_t& v) { return fixed(&v, 4); }
  bool u64(std::uint64_t& v) { return fixed(&v, 8); }
  bool i64(std::int64_t& v) { return fixed(&v, 8); }
  bool u8(std::uint8_t& v) { return fixed(&v, 1); }
  bool text(std::string_view& s) {
    std::uint32_t size = 0;
    // The length is already consumed when this fails, so a reader that has returned false is not
    // to be read further.
    if (!u32(size) || size > rest_.size()) return false;
    s = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return true;
  }
  // A count of elements that each take at least `minimumBytes`.
  bool count(std::uint32_t& n, std::size_t limit, std::size_t minimumBytes) {
    // Checking against the bytes that remain keeps a damaged count from causing a huge resize.
    // With 100 bytes left and a minimum of 8, a count above 12 is refused.
    return u32(n) && n <= limit && n <= rest_.size() / minimumBytes;
  }
  bool atEnd() const { return rest_.empty(); }

 private:
  bool fixed(void* v, std::size_t size) {
    if (rest_.size() < size) return false;
    std::memcpy(v, rest_.data(), size);
    rest_.remove_prefix(size);
    return true;
  }
  std::string_view rest_;
};

// One bit for each optional field of an event. A new bit also needs the limit in readEvent raised,
// and its field placed alike in readEvent and encodeScannedItem.
enum Present : std::uint8_t {
  hasUid = 1,
  hasSummary = 2,
  hasStart = 4,
  hasEnd = 8,
  hasRecurrenceId = 16,
  hasDuration = 32,
};

void putTime(std::string& out, const TimeProperty& p) {
  putText(out, p.value);
  putText(out, p.tzid);
}

bool readTime(Reader& in, TimeProperty& p) { return in.text(p.value) && in.text(p.tzid); }

// The scanner keeps no more RDATE and EXDATE properties than maximumDateValues in one item.
bool readTimes(Reader& in, std::vector<TimeProperty>& list, std::size_t& properties) {
  std::uint32_t n = 0;
  if (!in.count(n, maximumDateValues, 8)) return false;
  properties += n;
  if (properties > maximumDateValues) return false;
  list.resize(n);
  for (TimeProperty& p : list)
    if (!readTime(in, p)) return false;
  return true;
}

bool readEvent(Reader& in, EventComponent& e, std::size_t& dateValues) {
  std::uint8_t present = 0;
  // The six flags add up to 63, so a larger value holds a bit that encodeScannedItem does not set.
  if (!in.u8(present) || present >= 64) return false;
  // A field whose bit is clear takes no bytes in the record and stays empty.
  const auto optionalText = [&](Present bit, std::optional<std::string_view>& field) {
    if (!(present & bit)) return true;
    return in.text(field.emplace());
  };
  const auto optionalTime = [&](Present bit, std::optional<TimeProperty>& field) {
    if (!(present & bit)) return true;
    return readTime(in, field.emplace());
  };
  if (!optionalText(hasUid, e.uid) || !optionalText(hasSummary, e.summary) ||
      !optionalTime(hasStart, e.dtstart) || !optionalTime(hasEnd, e.dtend) ||
      !optionalTime(hasRecurrenceId, e.recurrenceId) || !optionalText(hasDuration, e.duration))
    return false;
  std::uint32_t rules = 0;
  if (!in.count(rules, maximumRules, 4)) return false;
  e.rules.resize(rules);
  for (std::string_view& rule : e.rules)
    if (!in.text(rule)) return false;
  return readTimes(in, e.rdates, dateValues) && readTimes(in, e.exdates, dateValues);
}

std::string hexHash(std::string_view s) {
  static constexpr char digits[] = "0123456789abcdef";
  std::uint64_t h = checksum(s.data(), s.size());
  std::string out(16, '0');
  // Filled from the right, lowest four bits first, so leading zeros stay: 0x1f becomes
  // 000000000000001f.
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = digits[h & 15];
  return out;
}

// Replacing the executable changes its inode, size or modification time, and with them the
// identity, so a cache from the former program is refused.
std::string programStamp() {
  struct stat st {};
  if (stat("/proc/self/exe", &st) != 0) return "unknown";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace

std::string itemCacheIdentity(const std::string& root) {
  return "program " + programStamp() + "\nroot " + root;
}

std::optional<std::string> itemCachePath(const std::string& root) {
  // Just the exact text "off" disables the cache; another value, even an empty one, leaves it on.
  if (const char* setting = std::getenv("CALENDAR_AGENT_CACHE");
      setting != nullptr && std::string_view(setting) == "off")
    return std::nullopt;
  // Should two roots hash alike they would share this path, but the identity inside the file
  // spells out the root, so one never gets the other's entries.
  return agentCacheDirectory() + "/" + hexHash(root) + ".items";
}

void encodeScannedItem(const ScannedItem& item, std::string& record) {
  // Clearing first lets a caller reuse one string for many items.
  record.clear();
  putU32(record, static_cast<std::uint32_t>(item.events.size()));
  for (const EventComponent& e : item.events) {
    const std::uint8_t present = (e.uid ? hasUid : 0) | (e.summary ? hasSummary : 0) |
                                 (e.dtstart ? hasStart : 0) | (e.dtend ? hasEnd : 0) |
                                 (e.recurrenceId ? hasRecurrenceId : 0) |
                                 (e.duration ? hasDuration : 0);
    record.push_back(static_cast<char>(present));
    if (e.uid) putText(record, *e.uid);
    if (e.summary) putText(record, *e.summary);
    if (e.dtstart) putTime(record, *e.dtstart);
    if (e.dtend) putTime(record, *e.dtend);
    if (e.recurrenceId) putTime(record, *e.recurrenceId);
    if (e.duration) putText(record, *e.duration);
    putU32(record, static_cast<std::uint32_t>(e.rules.size()));
    for (const std::string_view rule : e.rules) putText(record, rule);
    putU32(record, static_cast<std::uint32_t>(e.rdates.size()));
    for (const TimeProperty& p : e.rdates) putTime(record, p);
    putU32(record, static_cast<std::uint32_t>(e.exdates.size()));
    for (const TimeProperty& p : e.exdates) putTime(record, p);
  }
  putU32(record, static_cast<std::uint32_t>(item.timezones.size()));
  for (const TimezoneBlock& z : item.timezones) {
    putText(record, z.tzid);
    putText(record, z.text);
  }
}

bool decodeScannedItem(std::string_view record, ScannedItem& item) {
  // Starts from an empty item so that nothing from an earlier decode remains. After a false return
  // the item may be partly filled and must not be used.
  item = ScannedItem();
  Reader in(record);
  std::uint32_t events = 0;
  // The scanner's bounds hold for a decoded item too: the reader's limits rely on them.
  if (!in.count(events, maximumEvents, 13)) return false;
  item.events.resize(events);
  std::size_t dateProperties = 0;
  for (EventComponent& e : item.events)
    if (!readEvent(in, e, dateProperties)) return false;
  std::uint32_t zones = 0;
  // The record's size is no real limit here; the bound comes from the 8 bytes that two empty texts
  // take.
  if (!in.count(zones, record.size(), 8)) return false;
  item.timezones.resize(zones);
  for (TimezoneBlock& z : item.timezones)
    if (!in.text(z.tzid) || !in.text(z.text)) return false;
  return in.atEnd();
}

std::optional<ItemCacheFile> parseItemCache(CacheBytes bytes, std::string_view identity) {
  // The size test comes first so that the subtraction below cannot wrap around.
  if (bytes.size() < sizeof magic + 8 || std::memcmp(bytes.data(), magic, sizeof magic) != 0)
    return std::nullopt;
  const std::size_t body = bytes.size() - 8;
  std::uint64_t stored = 0;
  std::memcpy(&stored, bytes.data() + body, 8);
  // The sum covers the leading mark as well as the body, just as finish and sealedItemCache
  // compute it.
  if (stored != checksum(bytes.data(), body)) return std::nullopt;
  ItemCacheFile file;
  // The bytes move to their final owner before any view is taken. Moving a vector keeps its
  // buffer, so the entries stay valid when the file is returned.
  file.bytes = std::move(bytes);
  Reader in(std::string_view(file.bytes.data() + sizeof magic, body - sizeof magic));
  std::string_view writtenFor;
  std::uint32_t count = 0;
  // The smallest entry takes 69 bytes: three empty texts (12), device and inode (16), size and two
  // times (24), the reach kind (1) and its two ends (16).
  if (!in.text(writtenFor) || writtenFor != identity || !in.count(count, body, 69))
    return std::nullopt;
  file.entries.resize(count);
  for (CachedItemEntry& e : file.entries) {
    std::uint64_t device = 0, inode = 0;
    std::uint8_t reach = 0;
    // The kind is checked while still a plain number, so no value above `between` is cast to the
    // enum.
    if (!in.text(e.calendar) || !in.text(e.name) || !in.u64(device) || !in.u64(inode) ||
        !in.i64(e.stamp.size) || !in.i64(e.stamp.modifiedNs) || !in.i64(e.stamp.changedNs) ||
        !in.u8(reach) || reach > static_cast<std::uint8_t>(ItemReach::Kind::between) ||
        !in.i64(e.reach.from) || !in.i64(e.reach.to) || !in.text(e.record))
      return std::nullopt;
    e.reach.kind = static_cast<ItemReach::Kind>(reach);
    e.stamp.device = device;
    e.stamp.inode = inode;
  }
  if (!in.atEnd()) return std::nullopt;
  // The lookup walks the entries beside the sorted listing.
  const auto before = [](const CachedItemEntry& a, const CachedItemEntry& b) {
    return a.calendar != b.calendar ? a.calendar < b.calendar : a.name < b.name;
  };
  // Calendars are compared before names, so ("home", "b") may precede ("work", "a"). Equal
  // neighbours pass.
  if (!std::is_sorted(file.entries.begin(), file.entries.end(), before)) return std::nullopt;
  return file;
}

// The body is taken as it is, without a check; parseItemCache expects it to begin with the
// identity text and the entry count.
CacheBytes sealedItemCache(std::string_view body) {
  std::string bytes(magic, sizeof magic);
  bytes.append(body);
  putU64(bytes, checksum(bytes.data(), bytes.size()));
  return CacheBytes(bytes.begin(), bytes.end());
}

std::optional<ItemCacheFile> loadItemCache(const std::string& path, std::string_view identity) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW makes it fail on a symbolic
  // link. The type and size are then taken from the descriptor, so they belong to the file that is
  // read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  CacheBytes bytes;
  bool ok = false;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) <= maximumCacheBytes) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    // An empty file skips the loop and counts as read; parseItemCache then refuses it for its
    // size.
    ok = true;
    while (filled < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + filled, bytes.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      // Zero means that the file ended before the size fstat gave, so the buffer's tail was never
      // filled and the whole read is dropped.
      if (n <= 0) {
        ok = false;
        break;
      }
      filled += static_cast<std::size_t>(n);
    }
  }
  close(fd);
  if (!ok) return std::nullopt;
  return parseItemCache(std::move(bytes), identity);
}

ItemCacheWriter::ItemCacheWriter(std::string_view identity, std::size_t expectedBytes) {
  // The mark, the identity's length, the count and the check sum take 24 bytes, which the extra 32
  // cover.
  bytes_.reserve(expectedBytes + identity.size() + 32);
  bytes_.append(magic, sizeof magic);
  putText(bytes_, identity);
  // The count's place depends on the identity: with 50 bytes of it, the count sits at 8 + 4 + 50 =
  // 62. A zero holds the place until finish.
  countAt_ = bytes_.size();
  putU32(bytes_, 0);
}

// The order of entries is not checked here. One added out of order makes parseItemCache refuse the
// whole file later.
void ItemCacheWriter::add(std::string_view calendar, std::string_view name,
                          const FileStamp& stamp, const ItemReach& reach,
                          std::string_view record) {
  putText(bytes_, calendar);
  putText(bytes_, name);
  putU64(bytes_, stamp.device);
  putU64(bytes_, stamp.inode);
  // Signed values are stored as their bit pattern, which i64 copies back unchanged, negative ones
  // included.
  putU64(bytes_, static_cast<std::uint64_t>(stamp.size));
  putU64(bytes_, static_cast<std::uint64_t>(stamp.modifiedNs));
  putU64(bytes_, static_cast<std::uint64_t>(stamp.changedNs));
  bytes_.push_back(static_cast<char>(reach.kind));
  putU64(bytes_, static_cast<std::uint64_t>(reach.from));
  putU64(bytes_, static_cast<std::uint64_t>(reach.to));
  putText(bytes_, record);
  ++count_;
}

std::string ItemCacheWriter::finish() {
  // The real count must be in place before the sum is taken, or the file would not match its own
  // check sum.
  std::memcpy(bytes_.data() + countAt_, &count_, 4);
  putU64(bytes_, checksum(bytes_.data(), bytes_.size()));
  return std::move(bytes_);
}

bool storeItemCache(const std::string& path, const std::string& bytes) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  const std::string directory = path.substr(0, slash);
  if (!makeDirectories(directory)) return false;
  // Held until the cache is in place, so that no temporary file is left behind.
  const auto hold = holdOffHostEnd();
  // For "/c/ab.items" this gives "/c/.ab.items.XXXXXX". Staying in the same directory keeps the
  // rename within one file system. mkostemp writes the chosen name into this string, which rename
  // and unlink then use.
  std::string temporary = directory + "/." + path.substr(slash + 1) + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  std::size_t written = 0;
  bool ok = true;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so an error here also keeps the old
  // cache in place.
  if (close(fd) != 0) ok = false;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace calendar_linux
