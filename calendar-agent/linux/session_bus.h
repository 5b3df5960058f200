// Just enough of the D-Bus protocol to ask the session bus about a name, without any D-Bus
// library: the agent decides on its store before it loads anything of that store, and must
// not wait past a deadline whatever the bus does.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calendar_linux {

using Deadline = std::chrono::steady_clock::time_point;

// A socket address from a D-Bus address list ("unix:path=...;unix:abstract=..."): the first
// entry the agent can connect to. An abstract name is given with a leading NUL.
std::optional<std::string> unixSocketPath(std::string_view busAddress);

// One connection to a bus, authenticated and greeted (Hello).
struct BusConnection {
  int fd = -1;
  std::uint32_t lastSerial = 0;
};

std::optional<BusConnection> connectToBus(std::string_view busAddress, Deadline deadline);
void closeBus(BusConnection& connection);

// A method call to the bus daemon itself with string and unsigned arguments, in that
// order (signature "s", "su" or none); its serial, or nothing when it cannot be sent.
std::optional<std::uint32_t> callBusDaemon(BusConnection& connection, std::string_view member,
                                           const std::vector<std::string>& strings,
                                           const std::vector<std::uint32_t>& numbers,
                                           Deadline deadline);

// The answer to one call: a method return or an error, its signature and body.
struct BusReply {
  bool isError = false;
  bool bigEndian = false;
  std::string signature;
  std::string body;
};

// Reads messages until the answer to `serial` arrives; nothing at the deadline or when
// the stream cannot be read.
std::optional<BusReply> awaitReply(BusConnection& connection, std::uint32_t serial,
                                   Deadline deadline);

// The body of a method return with signature "b", or "u"; nothing for anything else.
std::optional<bool> replyBoolean(const BusReply& reply);
std::optional<std::uint32_t> replyNumber(const BusReply& reply);
// The body of a method return with signature "as".
std::optional<std::vector<std::string>> replyStrings(const BusReply& reply);

// The session bus's address: DBUS_SESSION_BUS_ADDRESS (an empty value means no bus), else
// $XDG_RUNTIME_DIR/bus when that exists.
std::optional<std::string> sessionBusAddress();

// Whether the session bus has `name` owned or can start it,
// asked within the deadline; false when there is no bus or it does not answer in time.
bool sessionBusOffers(const std::string& name, Deadline deadline);

}  // namespace calendar_linux
