# The architectures the package names and carries, from what the build is made for:
# cmake -P node_arches_test.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/node_arches.cmake)

set(failures 0)
# apple | processor | CMAKE_OSX_ARCHITECTURES | expected, each case one line
set(cases
  "0|x86_64||x64"
  "0|aarch64||arm64"
  "0|AMD64||x64"
  "0|aarch64|x86_64|arm64"
  "1|arm64||arm64"
  "1|x86_64||x64"
  "1|arm64|x86_64|x64"
  "1|x86_64|arm64|arm64"
  "1|arm64|arm64,x86_64|arm64,x64"
  "1|x86_64|x86_64,arm64|x64,arm64"
  "1|arm64|arm64,arm64|arm64"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 apple)
  list(GET fields 1 processor)
  list(GET fields 2 architectures)
  list(GET fields 3 expected)
  string(REPLACE "," ";" architectures "${architectures}")
  string(REPLACE "," ";" expected "${expected}")
  companion_node_arches(arches "${apple}" "${processor}" "${architectures}")
  if(NOT arches STREQUAL expected)
    message(SEND_ERROR "apple=${apple} processor=${processor} architectures=[${architectures}]: got [${arches}], expected [${expected}]")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures EQUAL 0)
  list(LENGTH cases count)
  message(STATUS "node_arches: ${count} cases as expected")
endif()
