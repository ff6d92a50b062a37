# VELMORA_LIBCXX: the C++ library the compiler and its flags build with is LLVM's libc++ (as
# macOS's is, and clang's with -stdlib=libc++), not GNU's libstdc++. Debian's prebuilt C++
# libraries (GoogleTest, Google Benchmark, GMP's C++ classes) are built against libstdc++ and
# cannot be linked with it.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([[
#include <version>
#ifndef _LIBCPP_VERSION
#error "not libc++"
#endif
int main() { return 0; }
]] VELMORA_LIBCXX)
cmake_pop_check_state()
if(VELMORA_LIBCXX)
  message(STATUS "C++ library: libc++")
endif()
