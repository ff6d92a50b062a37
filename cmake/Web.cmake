# The WebAssembly builds: velmora-friction.js, the program as node runs it, and web/, the static
# site of the page.
#
# The program under node: the machine's files as they are (arguments, a key script on standard
# input, standard output and error, files named on the command line), the exit status as the
# process's, and the module compiled at once, before main, so that no fetch is involved.
target_link_options(velmora-friction PRIVATE
  -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1 -sWASM_ASYNC_COMPILATION=0)

# The page's module, an ES module: a factory the page's script calls once for each run of the
# dialogue, and the fleet's worker once for each fleet, with a file system in memory (the worker's
# fleet is the file the user chose, read where it lies through a device of its own). The
# dialogue's waits for a key return to the browser until the page has one (Asyncify), so the
# dialogue is the same code as everywhere. Only the functions that call the wait directly are
# instrumented (none of them is reached through a pointer), and the module is built for size:
# page and module stay well under a megabyte. The module and the screen's font are made in
# web-parts/, from which cmake/web_site.py makes the site, web/.
set(velmora_web_dir ${CMAKE_BINARY_DIR}/web)
set(velmora_web_parts ${CMAKE_BINARY_DIR}/web-parts)
add_executable(velmora-web src/dialogue/main.cpp)
target_link_libraries(velmora-web PRIVATE velmora_core)
target_link_options(velmora-web PRIVATE
  -sENVIRONMENT=web,worker -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createVelmora -sINVOKE_RUN=0 -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1 -sASYNCIFY -sASYNCIFY_IGNORE_INDIRECT -sEXPORTED_RUNTIME_METHODS=callMain,FS
  -sEXPORTED_FUNCTIONS=_main,_velmoraKeyByte -Oz)
set_target_properties(velmora-web PROPERTIES OUTPUT_NAME velmora RUNTIME_OUTPUT_DIRECTORY ${velmora_web_parts})

# The screen's font, made at build time from the code page 437 Terminus Font of Debian's
# xfonts-terminus-dos (tools/setup wasm installs it, with python3-fonttools that writes it).
set(velmora_terminus_font /usr/share/fonts/X11/misc/ter-u16n_ibm437.pcf.gz)
if(NOT EXISTS ${velmora_terminus_font})
  message(FATAL_ERROR "the page's font is made from ${velmora_terminus_font}: tools/setup wasm installs it")
endif()
add_custom_command(OUTPUT ${velmora_web_parts}/velmora-pc.woff2
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/cmake/pc_font.py ${velmora_terminus_font}
          ${PROJECT_SOURCE_DIR}/src/console/cp437.cpp ${velmora_web_parts}/velmora-pc.woff2
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/pc_font.py ${PROJECT_SOURCE_DIR}/src/console/cp437.cpp)

# The site, web/ (cmake/web_site.py says how): the files of web/ with the module and the font,
# and as THIRD-PARTY-NOTICES.txt the notice of the library compiled into the module (its licence
# asks that it go with it); the scripts bundled and minified by esbuild, the app's icons made
# from velmora-icon.svg by rsvg-convert, each file named after its content but for index.html,
# the service worker and the files a user saves or reads, and beside each text file and the wasm
# its .br and .gz (tools/setup wasm installs esbuild and brotli). web-site.txt lists the site's
# files. Any file of web/ may be a module an entry point imports, so any of them, or a new one,
# makes the site again.
foreach(tool esbuild brotli gzip rsvg-convert)
  string(MAKE_C_IDENTIFIER ${tool} variable)
  string(TOUPPER VELMORA_${variable} variable)
  find_program(${variable} ${tool})
  if(NOT ${variable})
    message(FATAL_ERROR "the page's site is made with ${tool}: tools/setup wasm installs it")
  endif()
endforeach()
file(GLOB velmora_web_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/*)
# The dialogue's first screen, which the page shows before the module has come: the module run
# under node until its first wait for a key (cmake/first_screen.mjs), what it drew written into
# index.html by web_site.py, so that it is made again with the module.
find_program(VELMORA_NODE node)
if(NOT VELMORA_NODE)
  message(FATAL_ERROR "the page's first screen is made with node: tools/setup wasm installs it")
endif()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/web-first-screen.json
  COMMAND ${VELMORA_NODE} ${PROJECT_SOURCE_DIR}/cmake/first_screen.mjs ${velmora_web_parts}/velmora.js
          ${velmora_web_parts}/velmora.wasm ${CMAKE_BINARY_DIR}/web-first-screen.json
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/first_screen.mjs velmora-web
  COMMENT "Drawing the dialogue's first screen for the page" VERBATIM)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/web-site.txt
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/cmake/web_site.py --source ${PROJECT_SOURCE_DIR}/web
          --parts ${velmora_web_parts} --site ${velmora_web_dir} --list ${CMAKE_BINARY_DIR}/web-site.txt
          --notices ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES --first-screen ${CMAKE_BINARY_DIR}/web-first-screen.json
          --esbuild ${VELMORA_ESBUILD} --brotli ${VELMORA_BROTLI} --gzip ${VELMORA_GZIP}
          --rsvg-convert ${VELMORA_RSVG_CONVERT}
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/web_site.py ${velmora_web_sources} velmora-web ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES
          ${velmora_web_parts}/velmora-pc.woff2 ${CMAKE_BINARY_DIR}/web-first-screen.json
  COMMENT "Making the page's site, web/" VERBATIM)
add_custom_target(velmora-site ALL DEPENDS ${CMAKE_BINARY_DIR}/web-site.txt)

# Installed: the program with its module, and the site.
install(FILES ${CMAKE_BINARY_DIR}/velmora-friction.wasm DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${velmora_web_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora-friction/web)
