# Fails unless the module's dynamic symbol table defines exactly the two Node-API entry points.
# Usage: cmake -DNM=<nm> -DMODULE=<file> [-DMACHO=ON] -P check_exports.cmake
if(MACHO)
  # A Mach-O bundle has no separate dynamic table: its external defined symbols are its
  # exports, each name with a leading underscore.
  set(options -g -U)
else()
  set(options -D --defined-only)
endif()
execute_process(COMMAND "${NM}" ${options} "${MODULE}"
  OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  if(MACHO)
    if(name MATCHES "^_(.*)$")
      set(name "${CMAKE_MATCH_1}")
    endif()
    # The linker's own symbol for the image's header.
    if(name MATCHES "^_mh_")
      continue()
    endif()
  endif()
  list(APPEND names "${name}")
endforeach()
list(SORT names)
if(NOT names STREQUAL "napi_register_module_v1;node_api_module_get_api_version_v1")
  message(FATAL_ERROR "${MODULE} exports: ${names}")
endif()
