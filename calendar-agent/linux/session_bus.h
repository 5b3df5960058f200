// Asks the session bus about a name, through libdbus, before the agent loads anything of the
// store that the answer decides on; never waits past a deadline, whatever the bus does.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace calendar_linux {

using Deadline = std::chrono::steady_clock::time_point;

// A socket address from a D-Bus address list ("unix:path=...;unix:abstract=..."): the first
// entry the agent can connect to. An abstract name is given with a leading NUL.
std::optional<std::string> unixSocketPath(std::string_view busAddress);

// The session bus's address: DBUS_SESSION_BUS_ADDRESS (an empty value means no bus), else
// $XDG_RUNTIME_DIR/bus when that exists.
std::optional<std::string> sessionBusAddress();

enum class BusAnswer {
  offered,
  notOffered,  // no such bus, a peer that hangs up, or a bus without the name
  noAnswer,    // a bus that did not answer by the deadline
};

// Whether the bus at `busAddress` has `name` owned or can start it, asked within the deadline
// (authentication and greeting included). Only unix sockets are used: nothing is ever
// launched.
BusAnswer busOffers(std::string_view busAddress, const std::string& name, Deadline deadline);

// busOffers on the session bus; notOffered when there is none.
BusAnswer sessionBusOffers(const std::string& name, Deadline deadline);

}  // namespace calendar_linux
