# The calls that Linux has beyond POSIX.1-2008, each found here or replaced by a POSIX one, so
# that the program builds on macOS and the BSDs as on Linux:
#
#   VELMORA_HAVE_PPOLL      ppoll (else pselect, with the same signal mask let in for the wait)
#   VELMORA_HAVE_PIPE2      pipe2 (else pipe, then fcntl for FD_CLOEXEC and O_NONBLOCK)
#   VELMORA_HAVE_O_TMPFILE  a results' file with no name until it is done (else a named
#                           temporary beside the target)
#
# Each is 1 or 0 in the compile definitions of the target velmora_posix_calls; code that leaves
# one undefined takes the POSIX way. VELMORA_PORTABLE_POSIX=ON forces every POSIX way, so that
# a Linux machine builds and tests what those systems run.
option(VELMORA_PORTABLE_POSIX "Use only POSIX.1-2008 calls, as on macOS and the BSDs" OFF)

include(CheckCXXSymbolExists)
include(CMakePushCheckState)

add_library(velmora_posix_calls INTERFACE)
# (Windows uses neither the calls nor their replacements: its backends are the console's own.)
if(NOT WIN32)
  cmake_push_check_state(RESET)
  # glibc declares all three only for _GNU_SOURCE (g++ and clang++ define it for C++ anyway).
  set(CMAKE_REQUIRED_DEFINITIONS -D_GNU_SOURCE)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_symbol_exists(ppoll "poll.h;signal.h" VELMORA_FOUND_PPOLL)
  check_cxx_symbol_exists(pipe2 "fcntl.h;unistd.h" VELMORA_FOUND_PIPE2)
  check_cxx_symbol_exists(O_TMPFILE "fcntl.h" VELMORA_FOUND_O_TMPFILE)
  cmake_pop_check_state()
endif()

set(velmora_posix_call_names PPOLL PIPE2 O_TMPFILE)
set(velmora_posix_calls_used "")
foreach(call IN LISTS velmora_posix_call_names)
  set(have 0)
  if(VELMORA_FOUND_${call} AND NOT VELMORA_PORTABLE_POSIX)
    set(have 1)
  endif()
  # Emscripten's headers define O_TMPFILE, but its file systems make no unnamed file and have no
  # /proc/self/fd to name one afterwards.
  if(call STREQUAL "O_TMPFILE" AND EMSCRIPTEN)
    set(have 0)
  endif()
  target_compile_definitions(velmora_posix_calls INTERFACE VELMORA_HAVE_${call}=${have})
  if(have)
    list(APPEND velmora_posix_calls_used ${call})
  endif()
endforeach()
if(WIN32)
  return()
endif()
if(velmora_posix_calls_used)
  string(REPLACE ";" ", " velmora_posix_calls_used "${velmora_posix_calls_used}")
  message(STATUS "Calls beyond POSIX.1-2008 used: ${velmora_posix_calls_used}")
else()
  message(STATUS "Calls beyond POSIX.1-2008 used: none (the POSIX replacements throughout)")
endif()
