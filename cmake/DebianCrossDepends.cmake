# Run by cpack (CPACK_PROJECT_CONFIG_FILE) for a cross-built Debian package: the Depends of
# the target's program, from the target's own libraries.
#
# CPack's dpkg-shlibdeps would look for the build machine's libraries. Here dpkg-shlibdeps runs
# for the target's architecture (DEB_HOST_ARCH) on the cross libraries the program was linked
# against (VELMORA_CROSS_LIBRARY_DIRS, the compiler's own link folders). Debian's cross packages
# (libc6-arm64-cross and the like) carry the target packages' shlibs, and some their symbols;
# their names are turned into the target's ("libc6:arm64" is libc6 and "libgcc-s1-arm64-cross"
# is libgcc-s1 within an arm64 package).
#
# A cross package with shlibs alone gives no version (libstdc++6) or its own release as the
# least one (libc6 2.36), which would refuse systems the program runs on. For those the least
# version is the one that brought the newest symbol version the program needs from the
# library (GLIBC_2.34, GLIBCXX_3.4.29): Debian's symbols file of the build machine's package
# names it on the line of the version's own symbol ("GLIBC_2.34@GLIBC_2.34 2.34"), and a
# symbol version comes with the same release on every architecture. A symbol version that
# file does not know keeps the cross package's bound, or else the cross library's release.
#
# Set before: VELMORA_CROSS_PROGRAM, VELMORA_CROSS_ARCH, VELMORA_CROSS_LIBRARY_DIRS,
# VELMORA_CROSS_READELF.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT VELMORA_CROSS_ARCH)
  message(FATAL_ERROR "the target's Debian architecture is unknown: dpkg-architecture (dpkg-dev) is needed")
endif()
find_program(VELMORA_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)

# dpkg-shlibdeps runs in a folder of its own with an empty debian/control, as in a package build.
set(work "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/cross-depends")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/debian")
file(TOUCH "${work}/debian/control")
set(search)
foreach(dir IN LISTS VELMORA_CROSS_LIBRARY_DIRS)
  list(APPEND search "-l${dir}")
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${VELMORA_CROSS_ARCH} LC_ALL=C
          ${VELMORA_DPKG_SHLIBDEPS} ${search} -O "${VELMORA_CROSS_PROGRAM}"
  WORKING_DIRECTORY "${work}"
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT output MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps found no Depends for ${VELMORA_CROSS_PROGRAM} (${status}):\n${output}\n${errors}")
endif()
string(REPLACE ", " ";" entries "${CMAKE_MATCH_1}")

# The symbol versions the program needs, by library: needs_<soname>.
execute_process(COMMAND ${VELMORA_CROSS_READELF} -V --wide "${VELMORA_CROSS_PROGRAM}"
  OUTPUT_VARIABLE readelf_output COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "^.*Version needs section" "" readelf_output "${readelf_output}")
string(REGEX MATCHALL "(File|Name): [^ \n]+" items "${readelf_output}")
set(sonames)
foreach(item IN LISTS items)
  if(item MATCHES "^File: (.+)$")
    set(soname "${CMAKE_MATCH_1}")
    list(APPEND sonames "${soname}")
  elseif(item MATCHES "^Name: (.+)$")
    list(APPEND "needs_${soname}" "${CMAKE_MATCH_1}")
  endif()
endforeach()

# as_pattern(TEXT OUT): TEXT as a regular expression that matches it alone (the names here hold
# letters, digits and "._+-").
function(as_pattern text out)
  string(REPLACE "." "\\." text "${text}")
  string(REPLACE "+" "\\+" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# least_by_symbol_versions(PACKAGE OUT): the least version of PACKAGE for the symbol versions
# the program needs from its libraries, from the build machine's symbols file of PACKAGE; empty
# when that file is missing or does not know one of them.
function(least_by_symbol_versions package out)
  set(${out} "" PARENT_SCOPE)
  execute_process(COMMAND dpkg-query --control-path ${package} symbols
    OUTPUT_VARIABLE symbols_file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT symbols_file OR NOT EXISTS "${symbols_file}")
    return()
  endif()
  file(READ "${symbols_file}" symbols)
  as_pattern("${package}" package_pattern)
  set(least "")
  set(libraries 0)
  foreach(soname IN LISTS sonames)
    as_pattern("${soname}" soname_pattern)
    if(NOT symbols MATCHES "(^|\n)${soname_pattern} ${package_pattern}[ \n]")
      continue() # a library of another package
    endif()
    math(EXPR libraries "${libraries} + 1")
    foreach(tag IN LISTS needs_${soname})
      as_pattern("${tag}" tag_pattern)
      if(NOT symbols MATCHES "\n ${tag_pattern}@${tag_pattern} ([^ \n]+)")
        return()
      endif()
      set(version "${CMAKE_MATCH_1}")
      if(least)
        execute_process(COMMAND dpkg --compare-versions "${version}" gt "${least}" RESULT_VARIABLE newer)
        if(newer EQUAL 0)
          set(least "${version}")
        endif()
      else()
        set(least "${version}")
      endif()
    endforeach()
  endforeach()
  if(libraries GREATER 0)
    set(${out} "${least}" PARENT_SCOPE)
  endif()
endfunction()

set(depends)
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^([a-z0-9][a-z0-9+.-]*)(:[a-z0-9-]+)?( \\(.+\\))?$")
    message(FATAL_ERROR "dpkg-shlibdeps gave a dependency of an unexpected form: ${entry}")
  endif()
  set(package "${CMAKE_MATCH_1}")
  set(bound "${CMAKE_MATCH_3}")
  string(REGEX REPLACE "-${VELMORA_CROSS_ARCH}-cross$" "" package "${package}")
  set(cross_package ${package}-${VELMORA_CROSS_ARCH}-cross)
  execute_process(COMMAND dpkg-query --control-path ${cross_package} symbols
    OUTPUT_VARIABLE cross_symbols OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT cross_symbols)
    least_by_symbol_versions(${package} least)
    if(least)
      set(bound " (>= ${least})")
    endif()
  endif()
  if(NOT bound)
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${cross_package}
      OUTPUT_VARIABLE cross_version RESULT_VARIABLE query_status ERROR_QUIET)
    if(NOT query_status EQUAL 0 OR NOT cross_version MATCHES "^([0-9][0-9A-Za-z.+~]*)")
      message(FATAL_ERROR "no version for ${package}: ${cross_package} is not installed")
    endif()
    set(bound " (>= ${CMAKE_MATCH_1})")
  endif()
  list(APPEND depends "${package}${bound}")
endforeach()
list(REMOVE_DUPLICATES depends)
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
message(STATUS "Depends of the ${VELMORA_CROSS_ARCH} package, from the cross libraries: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
