# WebAssembly with Debian's emscripten: the program as a module that node runs (the tests, and
# the test discovery, run under node too) and the web page's module. Debian's emscripten runs
# its optimizer on this machine's node, which finds its modules under /usr/share/nodejs only
# when NODE_PATH says so: the preset sets it for configuring, and every link is run with it, so
# that a build started without the preset (cmake --build DIR) links too.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/node)
