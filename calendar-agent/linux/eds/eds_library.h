// EDS's own functions, as the module reaches them: found at run time in whichever libecal
// the system has, since its soname moves between EDS releases (libecal-2.0.so.2 in 3.46,
// .so.3 in 3.56) and so does libedataserver's (.so.27, then .so.28 in 3.61). The module's
// code calls them as eds::name(...), with the types of the headers it is built against;
// those prototypes are the same in every release listed in `libecalNames`.
#pragma once

#include <optional>
#include <string>

#include <libecal/libecal.h>

// Every EDS function the module calls. libedataserver's are found through libecal, which
// loads the libedataserver it was built with.
#define CALENDAR_AGENT_EDS_FUNCTIONS(X)     \
  X(e_cal_client_connect)                   \
  X(e_cal_client_connect_finish)            \
  X(e_cal_client_get_timezone_sync)         \
  X(e_cal_client_get_object_list_sync)      \
  X(e_cal_client_get_objects_for_uid)       \
  X(e_cal_client_get_objects_for_uid_finish) \
  X(e_cal_client_add_timezone_sync)         \
  X(e_cal_client_create_object_sync)        \
  X(e_cal_component_get_icalcomponent)      \
  X(e_client_is_readonly)                   \
  X(e_source_registry_new)                  \
  X(e_source_registry_new_finish)           \
  X(e_source_registry_list_sources)         \
  X(e_source_registry_list_enabled)         \
  X(e_source_registry_ref_default_calendar) \
  X(e_source_registry_ref_source)           \
  X(e_source_get_uid)                       \
  X(e_source_get_display_name)

namespace eds {

#define CALENDAR_AGENT_EDS_POINTER(name) inline decltype(&::name) name = nullptr;
CALENDAR_AGENT_EDS_FUNCTIONS(CALENDAR_AGENT_EDS_POINTER)
#undef CALENDAR_AGENT_EDS_POINTER

// The libecal sonames whose functions above have these prototypes, newest first.
inline constexpr const char* libecalNames[] = {"libecal-2.0.so.3", "libecal-2.0.so.2"};

// Opens libecal and finds every function; the reason, in words, when it cannot. Once
// loaded, later calls answer at once.
std::optional<std::string> loadLibraries();

}  // namespace eds
