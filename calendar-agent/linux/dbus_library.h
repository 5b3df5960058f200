// libdbus, opened the first time the agent asks the session bus, so that a run that never
// asks (a forced store, no session bus) loads neither it nor the libraries it pulls in.
#pragma once

#include <dbus/dbus.h>

namespace calendar_linux {

#define CALENDAR_AGENT_DBUS_FUNCTIONS(F) \
  F(dbus_address_entries_free) \
  F(dbus_address_entry_get_method) \
  F(dbus_address_entry_get_value) \
  F(dbus_address_escape_value) \
  F(dbus_connection_close) \
  F(dbus_connection_open_private) \
  F(dbus_connection_read_write_dispatch) \
  F(dbus_connection_send_with_reply) \
  F(dbus_connection_set_change_sigpipe) \
  F(dbus_connection_set_exit_on_disconnect) \
  F(dbus_connection_unref) \
  F(dbus_error_free) \
  F(dbus_error_init) \
  F(dbus_free) \
  F(dbus_free_string_array) \
  F(dbus_message_append_args) \
  F(dbus_message_get_args) \
  F(dbus_message_get_type) \
  F(dbus_message_new_method_call) \
  F(dbus_message_unref) \
  F(dbus_parse_address) \
  F(dbus_pending_call_get_completed) \
  F(dbus_pending_call_steal_reply) \
  F(dbus_pending_call_unref) \
  F(dbus_validate_bus_name)

struct DbusLibrary {
#define CALENDAR_AGENT_DBUS_POINTER(name) decltype(&::name) name = nullptr;
  CALENDAR_AGENT_DBUS_FUNCTIONS(CALENDAR_AGENT_DBUS_POINTER)
#undef CALENDAR_AGENT_DBUS_POINTER
};

// The library's functions, loaded once (libdbus-1.so.3, its stable name); nullptr when it
// cannot be loaded.
const DbusLibrary* dbusLibrary();

}  // namespace calendar_linux
