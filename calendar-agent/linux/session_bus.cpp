#include "session_bus.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace calendar_linux {
namespace {

constexpr std::uint8_t methodCall = 1;
constexpr std::uint8_t methodReturn = 2;
constexpr std::uint8_t errorReply = 3;
constexpr std::uint8_t fieldPath = 1, fieldInterface = 2, fieldMember = 3, fieldReplySerial = 5,
                       fieldDestination = 6, fieldSignature = 8;
// Far above what the daemon's answers here need; a peer that claims more is not a bus.
constexpr std::uint32_t maximumFieldBytes = 64 * 1024;
constexpr std::uint32_t maximumBodyBytes = 16 * 1024 * 1024;
constexpr int maximumMessagesRead = 1000;

int millisecondsLeft(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
}

bool waitFor(int fd, short events, Deadline deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    const int n = poll(&p, 1, millisecondsLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

bool sendAll(int fd, std::string_view bytes, Deadline deadline) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool receiveExactly(int fd, char* into, std::size_t size, Deadline deadline) {
  while (size > 0) {
    const ssize_t n = recv(fd, into, size, 0);
    if (n > 0) {
      into += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLIN, deadline)) return false;
    } else {
      return false;  // closed or failed
    }
  }
  return true;
}

std::optional<std::string> receiveLine(int fd, Deadline deadline) {
  std::string line;
  char c = 0;
  while (line.size() < 1024) {
    if (!receiveExactly(fd, &c, 1, deadline)) return std::nullopt;
    line += c;
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return line;
  }
  return std::nullopt;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    const int high = i + 1 < value.size() ? hexValue(value[i + 1]) : -1;
    const int low = i + 2 < value.size() ? hexValue(value[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Builds one message in little-endian order; alignment counts from the message start.
class MessageWriter {
 public:
  void pad(std::size_t alignment) {
    while (bytes_.size() % alignment != 0) bytes_ += '\0';
  }
  void byte(std::uint8_t v) { bytes_ += static_cast<char>(v); }
  void number(std::uint32_t v) {
    pad(4);
    for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((v >> (8 * i)) & 0xff);
  }
  void text(std::string_view s) {
    number(static_cast<std::uint32_t>(s.size()));
    bytes_.append(s);
    bytes_ += '\0';
  }
  void signature(std::string_view s) {
    byte(static_cast<std::uint8_t>(s.size()));
    bytes_.append(s);
    bytes_ += '\0';
  }
  void setNumberAt(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  }
  std::size_t size() const { return bytes_.size(); }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// Reads values of a message part; every read checks its bounds.
class MessageReader {
 public:
  MessageReader(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}
  bool pad(std::size_t alignment) {
    while (at_ % alignment != 0) {
      if (at_ >= bytes_.size()) return false;
      ++at_;
    }
    return true;
  }
  std::optional<std::uint8_t> byte() {
    if (at_ >= bytes_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  std::optional<std::uint32_t> number() {
    if (!pad(4) || bytes_.size() - at_ < 4) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const auto b = static_cast<std::uint8_t>(bytes_[at_ + (bigEndian_ ? 3 - i : i)]);
      v |= static_cast<std::uint32_t>(b) << (8 * i);
    }
    at_ += 4;
    return v;
  }
  std::optional<std::string> text() {
    const auto length = number();
    if (!length || bytes_.size() - at_ < std::size_t{*length} + 1) return std::nullopt;
    std::string s(bytes_.substr(at_, *length));
    at_ += *length + 1;
    return s;
  }
  std::optional<std::string> signature() {
    const auto length = byte();
    if (!length || bytes_.size() - at_ < std::size_t{*length} + 1) return std::nullopt;
    std::string s(bytes_.substr(at_, *length));
    at_ += *length + 1;
    return s;
  }
  std::size_t position() const { return at_; }

 private:
  std::string_view bytes_;
  bool bigEndian_;
  std::size_t at_ = 0;
};

std::string callMessage(std::uint32_t serial, std::string_view member,
                        const std::vector<std::string>& strings,
                        const std::vector<std::uint32_t>& numbers) {
  std::string signature(strings.size(), 's');
  signature.append(numbers.size(), 'u');
  MessageWriter body;
  for (const auto& s : strings) body.text(s);
  for (const auto n : numbers) body.number(n);

  MessageWriter m;
  m.byte('l');
  m.byte(methodCall);
  m.byte(0);
  m.byte(1);
  m.number(static_cast<std::uint32_t>(body.size()));
  m.number(serial);
  const std::size_t fieldsLengthAt = m.size();
  m.number(0);
  m.pad(8);
  const std::size_t first = m.size();
  auto stringField = [&](std::uint8_t code, char type, std::string_view value) {
    m.pad(8);
    m.byte(code);
    m.signature(std::string(1, type));
    m.text(value);
  };
  stringField(fieldPath, 'o', "/org/freedesktop/DBus");
  stringField(fieldInterface, 's', "org.freedesktop.DBus");
  stringField(fieldMember, 's', member);
  stringField(fieldDestination, 's', "org.freedesktop.DBus");
  if (!signature.empty()) {
    m.pad(8);
    m.byte(fieldSignature);
    m.signature("g");
    m.signature(signature);
  }
  m.setNumberAt(fieldsLengthAt, static_cast<std::uint32_t>(m.size() - first));
  m.pad(8);
  m.bytes() += body.bytes();
  return std::move(m.bytes());
}

struct ParsedHeader {
  std::uint8_t type = 0;
  std::optional<std::uint32_t> replySerial;
  std::string signature;
};

// Skips or reads one header field value of the given type.
bool readFieldValue(MessageReader& r, const std::string& type, std::uint8_t code,
                    ParsedHeader& header) {
  if (type == "s" || type == "o") return r.text().has_value();
  if (type == "g") {
    auto s = r.signature();
    if (!s) return false;
    if (code == fieldSignature) header.signature = *s;
    return true;
  }
  if (type == "u") {
    auto n = r.number();
    if (!n) return false;
    if (code == fieldReplySerial) header.replySerial = *n;
    return true;
  }
  if (type == "y") return r.byte().has_value();
  return false;  // no other type occurs in the fields a bus sends
}

std::optional<ParsedHeader> parseFields(std::string_view fields, bool bigEndian,
                                        std::uint8_t type) {
  ParsedHeader header;
  header.type = type;
  // The fields start at offset 16 of the message, a multiple of 8.
  MessageReader r(fields, bigEndian);
  while (r.position() < fields.size()) {
    if (!r.pad(8)) return std::nullopt;
    if (r.position() >= fields.size()) break;
    const auto code = r.byte();
    const auto valueType = r.signature();
    if (!code || !valueType || !readFieldValue(r, *valueType, *code, header)) return std::nullopt;
  }
  return header;
}

}  // namespace

std::optional<std::string> unixSocketPath(std::string_view busAddress) {
  while (!busAddress.empty()) {
    const auto end = busAddress.find(';');
    std::string_view entry = busAddress.substr(0, end);
    busAddress = end == std::string_view::npos ? std::string_view() : busAddress.substr(end + 1);
    if (entry.substr(0, 5) != "unix:") continue;
    entry.remove_prefix(5);
    while (!entry.empty()) {
      const auto comma = entry.find(',');
      const std::string_view pair = entry.substr(0, comma);
      entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
      const auto equals = pair.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view key = pair.substr(0, equals);
      const auto value = unescapeValue(pair.substr(equals + 1));
      if (!value || value->empty() || value->find('\0') != std::string::npos) continue;
      if (key == "path") return *value;
      if (key == "abstract") return std::string(1, '\0') + *value;
    }
  }
  return std::nullopt;
}

std::optional<BusConnection> connectToBus(std::string_view busAddress, Deadline deadline) {
  const auto path = unixSocketPath(busAddress);
  sockaddr_un address{};
  if (!path || path->size() >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path->data(), path->size());
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path->size() + (path->front() != '\0'));
  BusConnection c;
  c.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (c.fd < 0) return std::nullopt;
  bool ok = connect(c.fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  if (!ok && (errno == EINPROGRESS || errno == EAGAIN)) {
    int error = 0;
    socklen_t size = sizeof error;
    ok = waitFor(c.fd, POLLOUT, deadline) &&
         getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  // Authenticate as this process's user; the daemon checks it against the socket's peer.
  const std::string uid = std::to_string(getuid());
  std::string hexUid;
  for (const char ch : uid) {
    static constexpr char digits[] = "0123456789abcdef";
    hexUid += digits[(ch >> 4) & 0xf];
    hexUid += digits[ch & 0xf];
  }
  ok = ok && sendAll(c.fd, std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n", deadline);
  const auto answer = ok ? receiveLine(c.fd, deadline) : std::nullopt;
  ok = answer && answer->rfind("OK ", 0) == 0 && sendAll(c.fd, "BEGIN\r\n", deadline);
  if (ok) {
    const auto hello = callBusDaemon(c, "Hello", {}, {}, deadline);
    ok = hello && awaitReply(c, *hello, deadline).has_value();
  }
  if (!ok) {
    closeBus(c);
    return std::nullopt;
  }
  return c;
}

void closeBus(BusConnection& connection) {
  if (connection.fd >= 0) close(connection.fd);
  connection.fd = -1;
}

std::optional<std::uint32_t> callBusDaemon(BusConnection& connection, std::string_view member,
                                           const std::vector<std::string>& strings,
                                           const std::vector<std::uint32_t>& numbers,
                                           Deadline deadline) {
  const std::uint32_t serial = ++connection.lastSerial;
  if (!sendAll(connection.fd, callMessage(serial, member, strings, numbers), deadline))
    return std::nullopt;
  return serial;
}

std::optional<BusReply> awaitReply(BusConnection& connection, std::uint32_t serial,
                                   Deadline deadline) {
  for (int count = 0; count < maximumMessagesRead; ++count) {
    char fixed[16];
    if (!receiveExactly(connection.fd, fixed, sizeof fixed, deadline)) return std::nullopt;
    if (fixed[0] != 'l' && fixed[0] != 'B') return std::nullopt;
    const bool bigEndian = fixed[0] == 'B';
    MessageReader fixedReader(std::string_view(fixed + 4, 12), bigEndian);
    const auto bodyLength = fixedReader.number();
    fixedReader.number();  // the sender's serial
    const auto fieldsLength = fixedReader.number();
    if (!bodyLength || !fieldsLength || *fieldsLength > maximumFieldBytes ||
        *bodyLength > maximumBodyBytes)
      return std::nullopt;
    const std::size_t fieldsPadded = (std::size_t{*fieldsLength} + 7) / 8 * 8;
    std::string rest(fieldsPadded + *bodyLength, '\0');
    if (!receiveExactly(connection.fd, rest.data(), rest.size(), deadline)) return std::nullopt;
    const auto header = parseFields(std::string_view(rest).substr(0, *fieldsLength), bigEndian,
                                    static_cast<std::uint8_t>(fixed[1]));
    if (!header) return std::nullopt;
    if ((header->type == methodReturn || header->type == errorReply) &&
        header->replySerial == serial)
      return BusReply{header->type == errorReply, bigEndian, header->signature,
                      rest.substr(fieldsPadded)};
  }
  return std::nullopt;
}

std::optional<bool> replyBoolean(const BusReply& reply) {
  if (reply.isError || reply.signature != "b") return std::nullopt;
  MessageReader r(reply.body, reply.bigEndian);
  const auto v = r.number();
  if (!v || *v > 1) return std::nullopt;
  return *v == 1;
}

std::optional<std::uint32_t> replyNumber(const BusReply& reply) {
  if (reply.isError || reply.signature != "u") return std::nullopt;
  MessageReader r(reply.body, reply.bigEndian);
  return r.number();
}

std::optional<std::vector<std::string>> replyStrings(const BusReply& reply) {
  if (reply.isError || reply.signature != "as") return std::nullopt;
  MessageReader r(reply.body, reply.bigEndian);
  const auto length = r.number();
  if (!length || *length > reply.body.size() - r.position()) return std::nullopt;
  const std::size_t end = r.position() + *length;
  std::vector<std::string> strings;
  while (r.position() < end) {
    auto s = r.text();
    if (!s) return std::nullopt;
    strings.push_back(std::move(*s));
  }
  return strings;
}

std::optional<std::string> sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    return *address != '\0' ? std::optional<std::string>(address) : std::nullopt;
  // Where GLib looks when the variable is not set, as the module's connection will.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return std::nullopt;
  const std::string path = std::string(runtime) + "/bus";
  if (access(path.c_str(), F_OK) != 0) return std::nullopt;
  return "unix:path=" + path;
}

bool sessionBusOffers(const std::string& name, Deadline deadline) {
  const auto address = sessionBusAddress();
  if (!address) return false;
  auto connection = connectToBus(*address, deadline);
  if (!connection) return false;
  bool offered = false;
  if (const auto owner = callBusDaemon(*connection, "NameHasOwner", {name}, {}, deadline)) {
    const auto reply = awaitReply(*connection, *owner, deadline);
    offered = reply && replyBoolean(*reply).value_or(false);
  }
  if (!offered) {
    if (const auto list = callBusDaemon(*connection, "ListActivatableNames", {}, {}, deadline)) {
      const auto reply = awaitReply(*connection, *list, deadline);
      const auto names = reply ? replyStrings(*reply) : std::nullopt;
      offered = names && std::find(names->begin(), names->end(), name) != names->end();
    }
  }
  closeBus(*connection);
  return offered;
}

}  // namespace calendar_linux
