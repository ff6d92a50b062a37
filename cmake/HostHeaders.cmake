# Header-only libraries are the same for every target, so a cross build takes them from the
# build machine's Debian packages: through a directory that holds those libraries alone, so
# that none of the build machine's other headers can stand in for the target's own.
set(VELMORA_HOST_INCLUDE /usr/include CACHE PATH "Where the build machine's header-only libraries are")
set(velmora_host_headers_dir ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${velmora_host_headers_dir})

# Makes `target` an imported target whose headers are ${VELMORA_HOST_INCLUDE}/${name}.
function(velmora_host_headers target name)
  if(NOT EXISTS ${VELMORA_HOST_INCLUDE}/${name})
    message(FATAL_ERROR "${VELMORA_HOST_INCLUDE}/${name} is missing: run tools/setup")
  endif()
  if(NOT EXISTS ${velmora_host_headers_dir}/${name})
    file(CREATE_LINK ${VELMORA_HOST_INCLUDE}/${name} ${velmora_host_headers_dir}/${name} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${velmora_host_headers_dir}
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${velmora_host_headers_dir})
endfunction()
