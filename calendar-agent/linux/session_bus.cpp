#include "session_bus.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "dbus_library.h"

namespace calendar_linux {
namespace {

// Only reached once the public functions below have found the library loaded.
const DbusLibrary& lib() { return *dbusLibrary(); }

// libdbus's error record, freed when it goes out of scope.
struct BusError {
  DBusError error;
  BusError() { lib().dbus_error_init(&error); }
  ~BusError() { lib().dbus_error_free(&error); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;
};

struct CloseConnection {
  void operator()(DBusConnection* connection) const {
    lib().dbus_connection_close(connection);
    lib().dbus_connection_unref(connection);
  }
};
using Connection = std::unique_ptr<DBusConnection, CloseConnection>;

struct UnrefMessage {
  void operator()(DBusMessage* message) const { lib().dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, UnrefMessage>;

struct UnrefPendingCall {
  void operator()(DBusPendingCall* pending) const { lib().dbus_pending_call_unref(pending); }
};
using PendingCall = std::unique_ptr<DBusPendingCall, UnrefPendingCall>;

// The socket of one address entry, "unix:path=..." or "unix:abstract=...".
std::optional<std::string> entrySocket(std::string_view entry) {
  // libdbus turns %00 into a value that ends early, which names another socket.
  if (entry.empty() || entry.find("%00") != std::string_view::npos) return std::nullopt;
  BusError error;
  DBusAddressEntry** entries = nullptr;
  int count = 0;
  if (!lib().dbus_parse_address(std::string(entry).c_str(), &entries, &count, &error.error))
    return std::nullopt;
  std::optional<std::string> socket;
  if (count == 1 && std::string_view(lib().dbus_address_entry_get_method(entries[0])) == "unix") {
    const char* path = lib().dbus_address_entry_get_value(entries[0], "path");
    const char* abstract = lib().dbus_address_entry_get_value(entries[0], "abstract");
    if (path != nullptr && *path != '\0')
      socket = path;
    else if (abstract != nullptr && *abstract != '\0')
      socket = std::string(1, '\0') + abstract;
  }
  lib().dbus_address_entries_free(entries);
  return socket;
}

// The address of that socket alone, so that libdbus tries nothing else (no autolaunch).
std::optional<std::string> socketAddress(const std::string& socket) {
  const bool abstract = socket.front() == '\0';
  char* escaped = lib().dbus_address_escape_value(socket.c_str() + (abstract ? 1 : 0));
  if (escaped == nullptr) return std::nullopt;
  std::string address = std::string(abstract ? "unix:abstract=" : "unix:path=") + escaped;
  lib().dbus_free(escaped);
  return address;
}

int millisecondsLeft(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // INT_MAX would mean no time limit at all.
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX - 1));
}

// A call to the bus daemon itself with at most one string argument: its method return, or
// nothing on an error reply, a disconnection or the deadline (which sets `late`). libdbus's
// blocking calls first wait without any limit for the message to be written, which cannot
// happen before the authentication ends; so the connection is driven here, never past the
// deadline.
Message callBusDaemon(DBusConnection* connection, const char* member, const char* argument,
                      Deadline deadline, bool& late) {
  const Message call(
      lib().dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, member));
  if (!call || (argument != nullptr && !lib().dbus_message_append_args(call.get(), DBUS_TYPE_STRING,
                                                                 &argument, DBUS_TYPE_INVALID)))
    return nullptr;
  DBusPendingCall* sent = nullptr;
  if (!lib().dbus_connection_send_with_reply(connection, call.get(), &sent, DBUS_TIMEOUT_INFINITE) ||
      sent == nullptr)
    return nullptr;  // out of memory, or disconnected
  const PendingCall pending(sent);
  while (!lib().dbus_pending_call_get_completed(pending.get())) {
    const int timeout = millisecondsLeft(deadline);
    if (timeout <= 0) {
      late = true;
      return nullptr;
    }
    if (!lib().dbus_connection_read_write_dispatch(connection, timeout)) return nullptr;
  }
  Message reply(lib().dbus_pending_call_steal_reply(pending.get()));
  if (!reply || lib().dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
    return nullptr;
  return reply;
}

bool nameHasOwner(DBusConnection* connection, const std::string& name, Deadline deadline,
                  bool& late) {
  const Message reply = callBusDaemon(connection, "NameHasOwner", name.c_str(), deadline, late);
  dbus_bool_t owned = FALSE;
  BusError error;
  return reply &&
         lib().dbus_message_get_args(reply.get(), &error.error, DBUS_TYPE_BOOLEAN, &owned,
                               DBUS_TYPE_INVALID) &&
         owned;
}

bool nameIsActivatable(DBusConnection* connection, const std::string& name, Deadline deadline,
                       bool& late) {
  const Message reply = callBusDaemon(connection, "ListActivatableNames", nullptr, deadline, late);
  char** names = nullptr;
  int count = 0;
  BusError error;
  if (!reply || !lib().dbus_message_get_args(reply.get(), &error.error, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING,
                                       &names, &count, DBUS_TYPE_INVALID))
    return false;
  const bool found =
      std::any_of(names, names + count, [&](const char* listed) { return name == listed; });
  lib().dbus_free_string_array(names);
  return found;
}

}  // namespace

std::optional<std::string> unixSocketPath(std::string_view busAddress) {
  if (dbusLibrary() == nullptr) return std::nullopt;
  // Entry by entry, so that one malformed entry does not hide the usable ones after it.
  while (!busAddress.empty()) {
    const auto end = busAddress.find(';');
    if (auto socket = entrySocket(busAddress.substr(0, end))) return socket;
    busAddress = end == std::string_view::npos ? std::string_view() : busAddress.substr(end + 1);
  }
  return std::nullopt;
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

BusAnswer busOffers(std::string_view busAddress, const std::string& name, Deadline deadline) {
  // Without libdbus the bus cannot be asked here; the EDS module, which reaches the bus
  // through GLib, then decides for itself, so that EDS is never passed over unasked.
  if (dbusLibrary() == nullptr) return BusAnswer::offered;
  // libdbus warns on standard error about a malformed name before refusing it.
  if (!lib().dbus_validate_bus_name(name.c_str(), nullptr)) return BusAnswer::notOffered;
  const auto socket = unixSocketPath(busAddress);
  const auto address = socket ? socketAddress(*socket) : std::nullopt;
  if (!address) return BusAnswer::notOffered;
  // The process's own SIGPIPE disposition stays (libdbus sends with MSG_NOSIGNAL anyway);
  // libdbus wants to be told so before it makes a connection.
  lib().dbus_connection_set_change_sigpipe(FALSE);
  BusError error;
  const Connection connection(lib().dbus_connection_open_private(address->c_str(), &error.error));
  if (!connection) return BusAnswer::notOffered;
  lib().dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
  // The bus answers nothing before Hello; dbus_bus_register would wait for it without the
  // deadline.
  bool late = false;
  const auto answer = [&](bool offered) {
    return offered ? BusAnswer::offered : late ? BusAnswer::noAnswer : BusAnswer::notOffered;
  };
  if (!callBusDaemon(connection.get(), "Hello", nullptr, deadline, late)) return answer(false);
  return answer(nameHasOwner(connection.get(), name, deadline, late) ||
                (!late && nameIsActivatable(connection.get(), name, deadline, late)));
}

BusAnswer sessionBusOffers(const std::string& name, Deadline deadline) {
  const auto address = sessionBusAddress();
  return address ? busOffers(*address, name, deadline) : BusAnswer::notOffered;
}

}  // namespace calendar_linux
