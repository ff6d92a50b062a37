/*
 * Converts doubles to decimal text and decimal text to singles, with charconv where its
 * floating-point support is declared and the C library otherwise. Either way, text that does not
 * fit returns last, and parsing must consume the whole range.
 */
#include "runtime/chars.h"

#include <charconv>
#include <version>

#if !defined(__cpp_lib_to_chars)
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#endif

#if defined(__cpp_lib_to_chars)
char* fixedText(char* first, char* last, double value, int precision) {
    return std::to_chars(first, last, value, std::chars_format::fixed, precision).ptr;
}

char* scientificText(char* first, char* last, double value, int precision) {
    return std::to_chars(first, last, value, std::chars_format::scientific, precision).ptr;
}

bool singleFromText(const char* first, const char* last, float& value) {
    const auto result = std::from_chars(first, last, value);
    // Text such as 12x parses as 12 but stops at the x, hence the second test.
    return result.ec == std::errc{} && result.ptr == last;
}
#else
namespace {

char* printed(char* first, char* last, const char* format, double value, int precision) {
    const int length = std::snprintf(first, static_cast<std::size_t>(last - first), format, precision, value);
    // snprintf returns the full length without the terminator, which needs a byte too: 5
    // characters in a range of 5 give last.
    return length < 0 || length >= last - first ? last : first + length;
}

} // namespace

char* fixedText(char* first, char* last, double value, int precision) {
    return printed(first, last, "%.*f", value, precision);
}

char* scientificText(char* first, char* last, double value, int precision) {
    return printed(first, last, "%.*e", value, precision);
}

bool singleFromText(const char* first, const char* last, float& value) {
    std::array<char, 64> text{}; // strtof takes a terminated string
    // At most 63 characters, so a zero stays as terminator; an empty range would pass the end test
    // below as 0.
    if (last - first <= 0 || last - first >= static_cast<std::ptrdiff_t>(text.size())) {
        return false;
    }
    std::copy(first, last, text.data());
    // A subnormal result is still the nearest single: strtof's ERANGE for it is no failure.
    char* end = nullptr;
    const float parsed = std::strtof(text.data(), &end);
    if (end != text.data() + (last - first)) {
        return false;
    }
    value = parsed;
    return true;
}
#endif
