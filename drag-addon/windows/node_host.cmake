# drag_addon_node_host: what every module built for Windows links so that its Node-API calls
# reach the host that loaded it. node-api-headers ships the list of those functions
# (def/node_api.def, exported by NODE.EXE); dlltool makes a delay-load import library of it,
# bound at the first call, and node_host.cpp's notify hook binds it to the host executable,
# whatever its name.
get_filename_component(node_api_def "${NODE_API_INCLUDE_DIR}/../def/node_api.def" ABSOLUTE)
if(NOT EXISTS "${node_api_def}")
  message(FATAL_ERROR "drag-addon: ${node_api_def} is missing; node-api-headers 1.1 or later "
    "ships it (scripts/deps installs the pinned version)")
endif()
if(CMAKE_DLLTOOL)
  set(DRAG_ADDON_DLLTOOL "${CMAKE_DLLTOOL}" CACHE FILEPATH "dlltool of the Windows toolchain")
endif()
find_program(DRAG_ADDON_DLLTOOL NAMES x86_64-w64-mingw32-dlltool dlltool REQUIRED)

set(node_api_import "${CMAKE_CURRENT_BINARY_DIR}/libnode_api_delayload.a")
add_custom_command(OUTPUT "${node_api_import}"
  COMMAND "${DRAG_ADDON_DLLTOOL}" --input-def "${node_api_def}" --output-delaylib "${node_api_import}"
  DEPENDS "${node_api_def}"
  COMMENT "Making the Node-API delay-load import library"
  VERBATIM)
add_custom_target(drag_addon_node_api_import DEPENDS "${node_api_import}")

add_library(drag_addon_node_host OBJECT "${CMAKE_CURRENT_LIST_DIR}/node_host.cpp")
add_dependencies(drag_addon_node_host drag_addon_node_api_import)
target_link_libraries(drag_addon_node_host INTERFACE "${node_api_import}")
