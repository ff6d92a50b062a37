# The site's files (the page, its bundled scripts, style, font and icons, the manifest, the
# service worker and the module's wasm; cmake/web_site.py makes them) add up to less than LIMIT
# bytes, each compressed copy (.br, .gz) left out of the sum: a server sends a file or one of its
# copies. Each file the page needs is there, named as the site names it (STEM.HASH.EXT, HASH 8
# hex digits, for those named by their content); each text file and the wasm has its .br and .gz
# beside it, and no copy is without its file. The bytes a browser taking brotli is sent for the
# whole site are reported too.
cmake_minimum_required(VERSION 3.25)
set(hash "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]")
file(GLOB paths "${WEB_DIR}/*")
set(total 0)
set(sent 0)
set(names)
foreach(path ${paths})
  get_filename_component(name "${path}" NAME)
  list(APPEND names "${name}")
endforeach()
foreach(name ${names})
  if(name MATCHES "^(.+)\\.(br|gz)$")
    if(NOT CMAKE_MATCH_1 IN_LIST names)
      message(FATAL_ERROR "${name} is the compressed copy of no file of the site")
    endif()
    continue()
  endif()
  file(SIZE "${WEB_DIR}/${name}" size)
  math(EXPR total "${total} + ${size}")
  set(smallest ${size})
  if(name MATCHES "\\.(html|js|css|svg|webmanifest|json|csv|txt|wasm)$")
    foreach(suffix br gz)
      if(NOT "${name}.${suffix}" IN_LIST names)
        message(FATAL_ERROR "the site's ${name} has no ${name}.${suffix} beside it")
      endif()
      file(SIZE "${WEB_DIR}/${name}.${suffix}" compressed)
      if(suffix STREQUAL "br" AND compressed LESS smallest)
        set(smallest ${compressed})
      endif()
    endforeach()
  endif()
  math(EXPR sent "${sent} + ${smallest}")
  message(STATUS "${name}: ${size} (sent: ${smallest})")
endforeach()
foreach(needed index.html velmora-service-worker.js example-fleet.csv velmora-pc-font-licence.txt
               "velmora-page\\.${hash}\\.js" "velmora-page\\.${hash}\\.css" "velmora-fleet-worker\\.${hash}\\.js"
               "velmora-file-page\\.${hash}\\.js" "velmora-app\\.${hash}\\.js" "velmora\\.${hash}\\.wasm"
               "velmora-pc\\.${hash}\\.woff2" "velmora\\.${hash}\\.webmanifest" "velmora-icon\\.${hash}\\.svg"
               "velmora-icon-192\\.${hash}\\.png" "velmora-icon-512\\.${hash}\\.png"
               "velmora-icon-maskable-512\\.${hash}\\.png")
  set(found FALSE)
  foreach(name ${names})
    if(name MATCHES "^${needed}$")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "the site lacks ${needed}")
  endif()
endforeach()
message(STATUS "the site: ${total} bytes (${sent} sent to a browser that takes brotli)")
if(NOT total LESS LIMIT)
  message(FATAL_ERROR "the site is ${total} bytes, not under ${LIMIT}")
endif()
