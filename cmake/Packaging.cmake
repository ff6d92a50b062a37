# Packages, made by CPack with `cmake --build BUILD --target package`, one for each system a
# preset builds for, each in the form its users install:
#
# - Linux (x86-64 natively, 64-bit ARM cross-built): a Debian package,
#   velmora-friction_VERSION_ARCH.deb, laid out as Debian policy has it.
# - Windows: velmora-friction-VERSION-windows-x86_64.zip, the program and its documents, to
#   unzip and run.
# - WebAssembly: velmora-friction-VERSION-web.zip, the static site, to unzip and serve.
# - Elsewhere (macOS, the BSDs) CPack's own archives of the plain install.
#
# Each package is an install component of its own, left out of a plain `cmake --install` (which
# keeps bin/ and the manual page as they are), so that each package gets the layout its system
# expects without changing the install's. The program in each is stripped.

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Velmora Friction Calculator developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "friction values of rail vehicles for railway simulations")
set(CPACK_STRIP_FILES ON)
# Folders the staging install creates are 755 whatever the umask of the one who builds: a
# package must not carry a builder's group-writable folders.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The package holds the components CPACK_COMPONENTS_ALL names below (one for each system), and
# only those.
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# `package_source` packs the tree without the build folders and git's own.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/fuzz/findings/")

set(VELMORA_PACKAGE_MAINTAINER "The Velmora Friction Calculator developers <velmora-friction@example.org>"
  CACHE STRING "Maintainer of the Debian package: a name and an e-mail address")
set(CPACK_PACKAGE_CONTACT "${VELMORA_PACKAGE_MAINTAINER}")

if(EMSCRIPTEN)
  # The static site, its files as the build lays them out in web/ (cmake/web_site.py), at the top
  # of the zip: each text file and the module's wasm with its .br and .gz beside it, for a server
  # that sends them as they are (doc/browser.md says how).
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL site)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-web)
  # (THIRD-PARTY-NOTICES.txt among them: the notice of the library compiled into the module.)
  install(DIRECTORY ${velmora_web_dir}/ DESTINATION . COMPONENT site EXCLUDE_FROM_ALL)
elseif(WIN32)
  # The program and its documents side by side, at the top of the zip (Windows' "Extract All"
  # makes the folder). The documents end in .txt, which Windows opens with a double-click
  # (Notepad); their text is the tree's, byte for byte.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL windows)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR})
  install(TARGETS velmora-friction RUNTIME DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt COMPONENT windows EXCLUDE_FROM_ALL)
  # The reference pages the README links to (doc/batch.md and the others), under the same names,
  # with the picture one of them shows.
  file(GLOB velmora_doc_pages ${PROJECT_SOURCE_DIR}/doc/*.md)
  install(FILES ${velmora_doc_pages} ${PROJECT_SOURCE_DIR}/doc/freight-fit.svg DESTINATION doc COMPONENT windows
    EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT windows EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION . RENAME CHANGELOG.txt COMPONENT windows
    EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES DESTINATION . RENAME THIRD-PARTY-NOTICES.txt
    COMPONENT windows EXCLUDE_FROM_ALL)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL deb)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

  # The package's architecture is the target's: the build machine's, as dpkg names it, for a
  # native build (what CPack would take); for a cross build, what dpkg-architecture (dpkg-dev)
  # names the compiler's GNU triplet.
  if(NOT CMAKE_CROSSCOMPILING)
    find_program(VELMORA_DPKG dpkg)
    if(VELMORA_DPKG)
      execute_process(COMMAND ${VELMORA_DPKG} --print-architecture
        OUTPUT_VARIABLE velmora_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  else()
    find_program(VELMORA_DPKG_ARCHITECTURE dpkg-architecture)
    if(VELMORA_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
      execute_process(COMMAND ${VELMORA_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
        OUTPUT_VARIABLE velmora_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  if(velmora_deb_arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${velmora_deb_arch})
    set(CPACK_DEBIAN_FILE_NAME ${PROJECT_NAME}_${PROJECT_VERSION}_${velmora_deb_arch}.deb)
  elseif(CMAKE_CROSSCOMPILING)
    message(WARNING "dpkg-architecture (dpkg-dev) cannot name the target's architecture: "
      "the Debian package would be labelled with the build machine's (tools/setup packages installs dpkg-dev)")
  endif()

  # The package packs the project's release: its Debian revision 1 makes it a non-native
  # package, whose upstream changelog is changelog.gz beside the Debian one, changelog.Debian.gz.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMORA_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
The Velmora Friction Calculator asks what kind of rail vehicle is to be
described (locomotive, passenger car, freight car, trailer-on-flat-car car,
or high-speed locomotive or passenger car) and a few physical quantities of
it, computes the vehicle's running resistance at a reference speed, and
prints one line of five friction values to paste into the vehicle
definitions of a railway simulation.

It runs as a dialogue on a PC text screen, with its colours and keys, drawn
on the terminal; from the command line it computes one vehicle (--class) or
a whole fleet from a CSV table (--batch).
]=])
  if(CMAKE_CROSSCOMPILING)
    # dpkg-shlibdeps inside CPack looks for the build machine's libraries; for the target's,
    # cmake/DebianCrossDepends.cmake runs it at packaging time on the cross libraries.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(velmora_depends_config ${CMAKE_BINARY_DIR}/CPackDebianCrossDepends.cmake)
    file(GENERATE OUTPUT ${velmora_depends_config} CONTENT
"set(VELMORA_CROSS_PROGRAM \"$<TARGET_FILE:velmora-friction>\")
set(VELMORA_CROSS_ARCH \"${velmora_deb_arch}\")
set(VELMORA_CROSS_LIBRARY_DIRS \"${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES}\")
set(VELMORA_CROSS_READELF \"${CMAKE_READELF}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/DebianCrossDepends.cmake\")
")
    set(CPACK_PROJECT_CONFIG_FILE ${velmora_depends_config})
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()

  # Debian's documents, made in the build folder: the manual page and both changelogs gzipped at
  # the highest level without a name or time stamp (as lintian checks), and the copyright file
  # in the machine-readable format, the licence's text taken from LICENSE.
  find_program(VELMORA_GZIP gzip REQUIRED)
  set(velmora_debian_dir ${CMAKE_BINARY_DIR}/debian)

  file(READ ${PROJECT_SOURCE_DIR}/LICENSE velmora_license)
  if(NOT velmora_license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence's text")
  endif()
  set(velmora_copyright_holders "${CMAKE_MATCH_1}")
  # Each line of a licence's text one blank in, an empty line as " .".
  function(velmora_copyright_text text variable)
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text " ${text}")
    set(${variable} "${text}" PARENT_SCOPE)
  endfunction()
  velmora_copyright_text("${CMAKE_MATCH_2}" velmora_license_text)
  file(CONFIGURE OUTPUT ${velmora_debian_dir}/copyright @ONLY CONTENT
[=[Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: @PROJECT_NAME@
Comment: The licence is the MIT licence of the project's LICENSE file; the
 copyright format calls it Expat.

Files: *
Copyright: @velmora_copyright_holders@
License: Expat
@velmora_license_text@
]=])

  # The Debian changelog's one entry is dated as the release in CHANGELOG.md (the day of the
  # build while the changelog has no section for this version).
  file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md velmora_release_heading
    REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9]+-[0-9]+-[0-9]+$" LIMIT_COUNT 1)
  if(velmora_release_heading MATCHES "([0-9]+-[0-9]+-[0-9]+)$")
    execute_process(COMMAND date -u -R -d ${CMAKE_MATCH_1} OUTPUT_VARIABLE velmora_release_date
      OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  else()
    execute_process(COMMAND date -u -R OUTPUT_VARIABLE velmora_release_date OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  file(CONFIGURE OUTPUT ${velmora_debian_dir}/changelog.Debian @ONLY CONTENT
[=[@PROJECT_NAME@ (@PROJECT_VERSION@-@CPACK_DEBIAN_PACKAGE_RELEASE@) unstable; urgency=medium

  * Release @PROJECT_VERSION@, packaged by CPack from the project's tree. The
    project's own changes are in changelog.gz.

 -- @VELMORA_PACKAGE_MAINTAINER@  @velmora_release_date@
]=])

  # lintian's one warning that does not hold for a package made outside Debian, overridden.
  file(CONFIGURE OUTPUT ${velmora_debian_dir}/lintian-overrides CONTENT
"# Built by the project itself, not uploaded to Debian: there is no ITP bug to close.
initial-upload-closes-no-bugs
")

  set(velmora_debian_files)
  foreach(pair "doc/velmora-friction.1|velmora-friction.1.gz" "CHANGELOG.md|changelog.gz"
               "${velmora_debian_dir}/changelog.Debian|changelog.Debian.gz")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 source)
    list(GET pair 1 target)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
    add_custom_command(OUTPUT ${velmora_debian_dir}/${target}
      COMMAND ${CMAKE_COMMAND} -DGZIP=${VELMORA_GZIP} -DINPUT=${source} -DOUTPUT=${velmora_debian_dir}/${target}
              -P ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake
      COMMENT "Compressing ${target} for the Debian package" VERBATIM)
    list(APPEND velmora_debian_files ${velmora_debian_dir}/${target})
  endforeach()
  add_custom_target(velmora-debian-files ALL DEPENDS ${velmora_debian_files})

  install(TARGETS velmora-friction RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${velmora_debian_dir}/velmora-friction.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${velmora_debian_dir}/copyright ${velmora_debian_dir}/changelog.gz
                ${velmora_debian_dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME} COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${velmora_debian_dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME ${PROJECT_NAME} COMPONENT deb EXCLUDE_FROM_ALL)
endif()

include(CPack)
