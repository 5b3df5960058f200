# Writes THIRD-PARTY-NOTICES: the licences of the software that the build put into the
# programs and the module, each read from where the build took it, never typed in here.
# Run in script mode at install time:
#   cmake -DNOTICES_OUTPUT=<file> -DNOTICES_TITLE=<line> -DNOTICES_ROOT=<root or empty>
#         "-DNOTICES_ITEMS=<name>|<file>|<how it is used>;..." -P third-party-notices.cmake
# <file> is either a licence text (a name starting with LICENSE or COPYING: a source tree's
# own) or a file of an installed Debian package (a library, a header folder), whose copyright
# file in /usr/share/doc/<package>/ is then the licence. A file under NOTICES_ROOT (the root
# of a cross build) is looked up in that root's package database. Fails when a licence cannot
# be found: a notice without it would be no notice.

cmake_minimum_required(VERSION 3.20)

foreach(variable NOTICES_OUTPUT NOTICES_TITLE NOTICES_ITEMS)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "third-party-notices: ${variable} is not set")
  endif()
endforeach()

# The Debian package that owns `file`, as "<package> <version>", and its copyright file.
# A file under `root` is looked up in the root's package database; a root unpacked without
# one (mmdebstrap's extract variant) holds the same release's packages as this machine, so
# its file is looked up here by its path with the architecture's folder left open, and the
# licence is still read from the root's own copy where it has one.
function(debian_owner file root out_package out_copyright)
  find_program(dpkg_query dpkg-query)
  if(NOT dpkg_query)
    message(FATAL_ERROR "third-party-notices: no dpkg-query to find the package of ${file}")
  endif()
  set(admin "")
  set(doc_root "")
  # dpkg knows a file by the path it installed; a link on the way (merged /usr) is tried
  # resolved too.
  file(REAL_PATH "${file}" resolved)
  set(candidates "${file}" "${resolved}")
  string(LENGTH "${root}" root_length)
  if(root_length GREATER 0)
    string(SUBSTRING "${file}" 0 ${root_length} head)
  endif()
  if(root_length GREATER 0 AND head STREQUAL root)
    string(SUBSTRING "${file}" ${root_length} -1 inside)
    set(doc_root "${root}")
    if(EXISTS "${root}/var/lib/dpkg/status" AND NOT IS_DIRECTORY "${root}/var/lib/dpkg/status")
      file(SIZE "${root}/var/lib/dpkg/status" status_size)
    else()
      set(status_size 0)
    endif()
    if(status_size GREATER 0)
      set(admin "--admindir=${root}/var/lib/dpkg")
      set(candidates "${inside}")
    else()
      string(REGEX REPLACE "/[a-z0-9_]+-linux-gnu[a-z0-9_]*/" "/*/" pattern "${inside}")
      set(candidates "${pattern}")
    endif()
  endif()
  foreach(candidate IN LISTS candidates)
    execute_process(COMMAND "${dpkg_query}" ${admin} -S "${candidate}"
      OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0)
      break()
    endif()
  endforeach()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "third-party-notices: no installed package owns ${file}")
  endif()
  string(REGEX REPLACE "\n.*" "" owner "${owner}")
  string(REGEX REPLACE "^([^:,]+).*" "\\1" package "${owner}")
  execute_process(COMMAND "${dpkg_query}" ${admin} -W "-f=\${Version}" "${package}"
    OUTPUT_VARIABLE version RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR version STREQUAL "")
    message(FATAL_ERROR "third-party-notices: dpkg-query does not know the version of ${package}")
  endif()
  set(copyright "${doc_root}/usr/share/doc/${package}/copyright")
  if(NOT EXISTS "${copyright}")
    set(copyright "/usr/share/doc/${package}/copyright")
  endif()
  if(NOT EXISTS "${copyright}")
    message(FATAL_ERROR "third-party-notices: ${package} (owner of ${file}) has no copyright file")
  endif()
  set(${out_package} "${package} ${version}" PARENT_SCOPE)
  set(${out_copyright} "${copyright}" PARENT_SCOPE)
endfunction()

set(summary "")
set(texts "")
foreach(item IN LISTS NOTICES_ITEMS)
  string(REPLACE "|" ";" fields "${item}")
  list(LENGTH fields count)
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "third-party-notices: '${item}' is not <name>|<file>|<how it is used>")
  endif()
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 use)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "third-party-notices: ${file} (${name}) does not exist")
  endif()
  get_filename_component(base "${file}" NAME)
  if(base MATCHES "^(LICENSE|LICENCE|COPYING)" AND NOT IS_DIRECTORY "${file}")
    set(origin "its source tree's ${base}")
    set(licence "${file}")
  else()
    debian_owner("${file}" "${NOTICES_ROOT}" package licence)
    set(origin "the Debian package ${package}")
  endif()
  file(READ "${licence}" text)
  string(APPEND summary "- ${name}, ${use}; from ${origin}.\n")
  string(APPEND texts "\n==== ${name}: ${origin} ====\n\n${text}")
endforeach()

file(WRITE "${NOTICES_OUTPUT}"
  "${NOTICES_TITLE}\n\n"
  "The programs and the module contain the following software, each under its own licence,\n"
  "given in full below as the build's source of it gives it:\n\n"
  "${summary}${texts}")
message(STATUS "Installing: ${NOTICES_OUTPUT}")
