# WebAssembly with Debian's emscripten: the program as a module that node runs (the tests, and
# the test discovery, run under node too) and the web page's module. Debian's emscripten runs
# its optimizer on this machine's node, which finds its modules under /usr/share/nodejs: the
# preset sets NODE_PATH for that.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/node)
