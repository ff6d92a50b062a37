#include "numbertext/number_format.h"

#include "runtime/chars.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A non-negative decimal: the digits, and how many of them stand before the point (may be zero
// or negative for values below 0.1, or exceed the digit count for large ones).
// (The buffers here are left uninitialized: each is written before it is read, and clearing
// them would cost more than all the rest of a conversion.)
struct Digits {
    std::array<char, kMaxNumberText> text;
    int count = 0;
    int pointPosition = 0;
};

// The exact value rounded to `precision` decimals, as to_chars gives it.
Digits fixedDigits(double magnitude, int precision) {
    std::array<char, kMaxNumberText> raw;
    const char* const end = fixedText(raw.data(), raw.data() + raw.size(), magnitude, precision);
    Digits digits;
    digits.pointPosition = -1;
    for (const char* p = raw.data(); p != end; ++p) {
        if (*p == '.') {
            digits.pointPosition = digits.count;
        } else {
            digits.text[static_cast<std::size_t>(digits.count++)] = *p;
        }
    }
    if (digits.pointPosition < 0) {
        digits.pointPosition = digits.count;
    }
    return digits;
}

// The exact value rounded to kSignificantDigits digits.
Digits significantDigits(double magnitude) {
    std::array<char, 64> raw;
    const char* const end = scientificText(raw.data(), raw.data() + raw.size(), magnitude, kSignificantDigits - 1);
    Digits digits;
    const char* p = raw.data();
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') {
            digits.text[static_cast<std::size_t>(digits.count++)] = *p;
        }
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    digits.pointPosition = exponent + 1;
    return digits;
}

// Positions from the first non-zero digit to the last one kept.
int significantPositions(const Digits& digits) {
    const char* first = std::find_if(digits.text.data(), digits.text.data() + digits.count,
                                     [](char c) { return c != '0'; });
    return static_cast<int>(digits.text.data() + digits.count - first);
}

bool allZero(const Digits& digits) { return significantPositions(digits) == 0; }

// A width or a precision: decimal digits, as from_chars reads an int but for a sign, which no
// conversion of ours has (a text with one is then copied as it stands, as from_chars's negative
// value would have it).
std::from_chars_result readCount(const char* begin, const char* end, int& value) {
    long long count = 0;
    const char* p = begin;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        count = count * 10 + (*p - '0');
        if (count > std::numeric_limits<int>::max()) {
            return {begin, std::errc::result_out_of_range};
        }
    }
    if (p == begin) {
        return {begin, std::errc::invalid_argument};
    }
    value = static_cast<int>(count);
    return {p, std::errc{}};
}

} // namespace

std::size_t formatFixed(double value, int width, int precision, char* out) {
    width = std::clamp(width, 0, kMaxWidth);
    precision = std::clamp(precision, 0, kMaxPrecision);
    std::array<char, kMaxNumberText> body;
    std::size_t length = 0;
    auto put = [&](char c) { body[length++] = c; };

    if (std::isnan(value) || std::isinf(value)) {
        put(std::signbit(value) ? '-' : '+');
        for (const char* p = std::isnan(value) ? "NAN" : "INF"; *p != '\0'; ++p) {
            put(*p);
        }
    } else {
        // Digits first: exactly rounded at the last decimal, unless that would take more than
        // the significant digits the conversion keeps; then rounded there, the rest zeros.
        const double magnitude = std::fabs(value);
        Digits digits = fixedDigits(magnitude, precision);
        if (significantPositions(digits) > kSignificantDigits) {
            digits = significantDigits(magnitude);
        }
        // Layout second. A value that rounds to zero has no sign.
        if (std::signbit(value) && !allZero(digits)) {
            put('-');
        }
        auto digitAt = [&](int position) {
            return position >= 0 && position < digits.count ? digits.text[static_cast<std::size_t>(position)]
                                                            : '0';
        };
        if (digits.pointPosition <= 0) {
            put('0');
        }
        for (int i = 0; i < digits.pointPosition; ++i) {
            put(digitAt(i));
        }
        if (precision > 0) {
            put('.');
            for (int i = 0; i < precision; ++i) {
                put(digitAt(digits.pointPosition + i));
            }
        }
    }
    const std::size_t padding = length < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - length : 0;
    std::memset(out, ' ', padding);
    std::memcpy(out + padding, body.data(), length);
    return padding + length;
}

std::size_t expandFormat(std::string_view format, std::span<const double> values, std::span<char> out) {
    std::size_t length = 0;
    std::size_t nextValue = 0;
    auto append = [&](const char* text, std::size_t count) {
        count = std::min(count, out.size() - length);
        std::memcpy(out.data() + length, text, count);
        length += count;
    };
    std::size_t i = 0;
    while (i < format.size()) {
        // A conversion is %, the width, a point, the decimals and f.
        if (format[i] == '%' && nextValue < values.size()) {
            int width = 0;
            int precision = 0;
            const char* begin = format.data() + i + 1;
            const char* end = format.data() + format.size();
            const auto w = readCount(begin, end, width);
            if (w.ec == std::errc{} && w.ptr != end && *w.ptr == '.') {
                const auto p = readCount(w.ptr + 1, end, precision);
                if (p.ec == std::errc{} && p.ptr != w.ptr + 1 && p.ptr != end && *p.ptr == 'f' &&
                    width >= 0 && precision >= 0) {
                    std::array<char, kMaxNumberText> number;
                    append(number.data(), formatFixed(values[nextValue++], width, precision, number.data()));
                    i = static_cast<std::size_t>(p.ptr + 1 - format.data());
                    continue;
                }
            }
        }
        // Text up to the next conversion, at once.
        const std::size_t next = std::min(format.find('%', i + 1), format.size());
        append(&format[i], next - i);
        i = next;
    }
    return length;
}
