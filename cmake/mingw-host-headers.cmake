# Header-only libraries are the same for every target, so a Windows cross build takes this
# machine's copy; but their CMake files name /usr/include, whose C headers are glibc's. Each
# is offered instead from a folder that holds its headers alone, under the package name that
# find_package asks for.
set(host_headers "${CMAKE_BINARY_DIR}/host-headers")

function(offer_host_header_library package version header_folder target)
  if(NOT EXISTS "/usr/include/${header_folder}")
    return()
  endif()
  file(MAKE_DIRECTORY "${host_headers}/include")
  file(CREATE_LINK "/usr/include/${header_folder}" "${host_headers}/include/${header_folder}"
    SYMBOLIC)
  set(config_dir "${host_headers}/${package}")
  file(WRITE "${config_dir}/${package}Config.cmake" "
if(NOT TARGET ${target})
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${host_headers}/include\")
endif()
")
  file(WRITE "${config_dir}/${package}ConfigVersion.cmake" "
set(PACKAGE_VERSION ${version})
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
")
  set(${package}_DIR "${config_dir}" CACHE PATH "${package}'s headers from this machine" FORCE)
endfunction()

set(host_nlohmann_version 3)
if(EXISTS /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
  file(STRINGS /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake version_line
    REGEX "set\\(PACKAGE_VERSION \"[0-9.]+\"\\)")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" host_nlohmann_version "${version_line}")
endif()
offer_host_header_library(nlohmann_json "${host_nlohmann_version}" nlohmann nlohmann_json::nlohmann_json)
