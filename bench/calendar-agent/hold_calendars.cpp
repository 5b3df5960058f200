// Keeps every enabled calendar of EDS open until it is killed, as a desktop's own calendar
// services do, so that the agent finds the calendars loaded. Prints "ready" once they are.
#include <cstdio>

#include <libecal/libecal.h>

int main() {
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
  if (registry == nullptr) return 1;
  GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
  for (GList* l = sources; l != nullptr; l = l->next) {
    // Kept open for the whole run.
    e_cal_client_connect_sync(E_SOURCE(l->data), E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                              static_cast<guint32>(-1), nullptr, nullptr);
  }
  std::puts("ready");
  std::fflush(stdout);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
