// A service that hangs: it owns a name on the session bus and never answers a call.
// Usage: silent_name_owner <bus name>. Prints "ready" once the name is its own, then waits
// until it is killed.
#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (connection == nullptr ||
      dbus_bus_request_name(connection, argv[1], DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
          DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
    std::fprintf(stderr, "silent_name_owner: %s\n", error.message ? error.message : "no bus");
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  while (true) pause();
}
