# Node.js's names (process.arch) for the architectures a build is made for. A Mac build of
# several architectures at once (CMAKE_OSX_ARCHITECTURES "arm64;x86_64") is one universal
# binary per file, which runs on each of them, so the package carries it for each; any other
# build is for the processor it targets.
#   companion_node_arches(<out> <apple> <processor> <osx architectures>)
function(companion_node_arches out apple processor osx_architectures)
  set(processors "${processor}")
  list(LENGTH osx_architectures count)
  if(apple AND count GREATER 0)
    set(processors ${osx_architectures})
  endif()
  set(arches "")
  foreach(name IN LISTS processors)
    string(TOLOWER "${name}" name)
    if(name MATCHES "^(x86_64|amd64)$")
      set(name x64)
    elseif(name MATCHES "^(aarch64|arm64)$")
      set(name arm64)
    endif()
    list(APPEND arches "${name}")
  endforeach()
  list(REMOVE_DUPLICATES arches)
  set(${out} "${arches}" PARENT_SCOPE)
endfunction()
