// std::bit_cast where the standard library has it; the compiler's own built-in otherwise (the
// libc++ of emscripten 3.1.6 predates it, its clang does not).
#pragma once

#include <version>

#ifdef __cpp_lib_bit_cast
#include <bit>

template <class To, class From>
constexpr To bitCast(const From& from) noexcept {
    return std::bit_cast<To>(from);
}
#else
template <class To, class From>
constexpr To bitCast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}
#endif
