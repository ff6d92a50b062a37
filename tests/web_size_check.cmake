# The site's files (the page, its scripts, style, font and icon, the module's loader and the
# module) add up to less than LIMIT bytes.
file(GLOB files "${WEB_DIR}/*")
set(total 0)
foreach(file ${files})
  file(SIZE "${file}" size)
  math(EXPR total "${total} + ${size}")
  message(STATUS "${file}: ${size}")
endforeach()
foreach(needed index.html velmora-page.js velmora-page.css velmora-fleet-worker.js velmora-instance.js velmora-pc.woff2 velmora.js velmora.wasm
               velmora-screen.js velmora-keys.js velmora-lines.js velmora-dialogue.js velmora-results.js velmora-fit.js velmora-fleet.js velmora-fleet-rows.js velmora-file-page.js)
  if(NOT EXISTS "${WEB_DIR}/${needed}")
    message(FATAL_ERROR "the site lacks ${needed}")
  endif()
endforeach()
message(STATUS "the site: ${total} bytes")
if(NOT total LESS LIMIT)
  message(FATAL_ERROR "the site is ${total} bytes, not under ${LIMIT}")
endif()
