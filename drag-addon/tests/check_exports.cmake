# Fails unless the module's dynamic symbol table defines exactly the two Node-API entry points.
# Usage: cmake -DNM=<nm> -DMODULE=<file> -P check_exports.cmake
execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
  OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${table}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
if(NOT names STREQUAL "napi_register_module_v1;node_api_module_get_api_version_v1")
  message(FATAL_ERROR "${MODULE} exports: ${names}")
endif()
