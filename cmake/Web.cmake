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
# page and module stay well under a megabyte.
set(velmora_web_dir ${CMAKE_BINARY_DIR}/web)
add_executable(velmora-web src/dialogue/main.cpp)
target_link_libraries(velmora-web PRIVATE velmora_core)
target_link_options(velmora-web PRIVATE
  -sENVIRONMENT=web,worker -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createVelmora -sINVOKE_RUN=0 -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1 -sASYNCIFY -sASYNCIFY_IGNORE_INDIRECT -sEXPORTED_RUNTIME_METHODS=callMain,FS
  -sEXPORTED_FUNCTIONS=_main,_velmoraKeyByte -Oz)
set_target_properties(velmora-web PROPERTIES OUTPUT_NAME velmora RUNTIME_OUTPUT_DIRECTORY ${velmora_web_dir})

# The page's own files beside the module: the page, its script's modules and style, the fleet's
# worker, its icon, an example fleet to download and the licence of the screen's font.
set(velmora_page_files index.html velmora-page.js velmora-page.css velmora-fleet-worker.js velmora-instance.js velmora-icon.svg
    example-fleet.csv velmora-pc-font-licence.txt
    velmora-screen.js velmora-keys.js velmora-lines.js velmora-dialogue.js velmora-results.js velmora-fit.js velmora-fleet.js velmora-fleet-rows.js velmora-file-page.js velmora-tables.js velmora-records.js)
foreach(file ${velmora_page_files})
  add_custom_command(OUTPUT ${velmora_web_dir}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/${file} ${velmora_web_dir}/${file}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/${file})
  list(APPEND velmora_page_outputs ${velmora_web_dir}/${file})
endforeach()

# The screen's font, made at build time from the code page 437 Terminus Font of Debian's
# xfonts-terminus-dos (tools/setup wasm installs it, with python3-fonttools that writes it).
set(velmora_terminus_font /usr/share/fonts/X11/misc/ter-u16n_ibm437.pcf.gz)
if(NOT EXISTS ${velmora_terminus_font})
  message(FATAL_ERROR "the page's font is made from ${velmora_terminus_font}: tools/setup wasm installs it")
endif()
add_custom_command(OUTPUT ${velmora_web_dir}/velmora-pc.woff2
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/cmake/pc_font.py ${velmora_terminus_font}
          ${PROJECT_SOURCE_DIR}/src/console/cp437.cpp ${velmora_web_dir}/velmora-pc.woff2
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/pc_font.py ${PROJECT_SOURCE_DIR}/src/console/cp437.cpp)
list(APPEND velmora_page_outputs ${velmora_web_dir}/velmora-pc.woff2)
add_custom_target(velmora-page ALL DEPENDS ${velmora_page_outputs})
add_dependencies(velmora-web velmora-page)

# The site: the page's own files and its module (cmake/Packaging.cmake zips the same files).
set(velmora_site_files ${velmora_page_outputs} ${velmora_web_dir}/velmora.js ${velmora_web_dir}/velmora.wasm)

# Installed: the program with its module, and the site.
install(FILES ${CMAKE_BINARY_DIR}/velmora-friction.wasm DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${velmora_site_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora-friction/web)
