#include "numbertext/number_format.h"

#include "runtime/bit_cast.h"
#include "runtime/chars.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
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

// 10^0 to 10^19: every power of ten below 2^64.
constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& p : powers) {
        p = power;
        power *= 10;
    }
    return powers;
}();
// A scaled integer below this has at most kSignificantDigits digits: its text is the fixed text.
constexpr std::uint64_t kSignificantLimit = kPowersOfTen[kSignificantDigits];
// The largest odd significand that times 10^precision still fits in 64 bits.
constexpr std::array<std::uint64_t, 20> kLargestScalable = [] {
    std::array<std::uint64_t, 20> largest{};
    for (std::size_t p = 0; p < largest.size(); ++p) {
        largest[p] = ~std::uint64_t{0} / kPowersOfTen[p];
    }
    return largest;
}();

constexpr int kDoubleFractionBits = 52;
constexpr int kDoubleExponentBias = 1023 + kDoubleFractionBits; // of the significand's last bit

// magnitude x 10^precision rounded to an integer, ties to even, when that takes only 64-bit
// integer arithmetic and has at most kSignificantDigits digits: the exact value is odd x 2^e, and
// odd x 10^precision fits in 64 bits, so the scaled value is that integer shifted, the bits shifted
// out deciding the rounding. Then the fixed text's digits are the digits of that integer, the
// last `precision` of them after the point (the general path's result, without to_chars). False
// for a denormal, a value too large, or too many digits: the general path formats those.
bool scaledInteger(double magnitude, int precision, std::uint64_t& scaled) {
    if (precision >= static_cast<int>(kPowersOfTen.size())) {
        return false;
    }
    const auto bits = bitCast<std::uint64_t>(magnitude);
    const auto biased = static_cast<int>(bits >> kDoubleFractionBits);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << kDoubleFractionBits) - 1);
    if (biased == 0) {
        scaled = 0;
        return fraction == 0;
    }
    std::uint64_t odd = fraction | (std::uint64_t{1} << kDoubleFractionBits);
    const int trailing = std::countr_zero(odd);
    odd >>= trailing;
    const int exponent = biased - kDoubleExponentBias + trailing;
    const auto p = static_cast<std::size_t>(precision);
    if (odd > kLargestScalable[p]) {
        return false;
    }
    const std::uint64_t product = odd * kPowersOfTen[p];
    if (exponent >= 0) {
        if (exponent >= 64 || product > (kSignificantLimit - 1) >> exponent) {
            return false;
        }
        scaled = product << exponent;
        return true;
    }
    const int shift = -exponent;
    if (shift >= 64) {
        return false;
    }
    std::uint64_t kept = product >> shift;
    const std::uint64_t rest = product & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    kept += (rest > half || (rest == half && (kept & 1) != 0)) ? 1 : 0;
    if (kept >= kSignificantLimit) {
        return false;
    }
    scaled = kept;
    return true;
}

// The text of scaled / 10^precision, written backwards to end; returns its first byte. A zero
// has no sign, as in the general path.
char* scaledText(std::uint64_t scaled, int precision, bool negative, char* end) {
    char* p = end;
    const bool zero = scaled == 0;
    for (int i = 0; i < precision; ++i) {
        *--p = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    }
    if (precision > 0) {
        *--p = '.';
    }
    do {
        *--p = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    } while (scaled != 0);
    if (negative && !zero) {
        *--p = '-';
    }
    return p;
}

// The text of a value the fast path does not take: to_chars's exact digits, cut to the
// significant digits kept; the sign, NaN and infinity.
std::size_t generalText(double value, int precision, char* body) {
    std::size_t length = 0;
    auto put = [&](char c) { body[length++] = c; };
    if (std::isnan(value) || std::isinf(value)) {
        put(std::signbit(value) ? '-' : '+');
        for (const char* p = std::isnan(value) ? "NAN" : "INF"; *p != '\0'; ++p) {
            put(*p);
        }
        return length;
    }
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
        return position >= 0 && position < digits.count ? digits.text[static_cast<std::size_t>(position)] : '0';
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
    return length;
}

} // namespace

namespace {

// The number text right-aligned in the width.
std::size_t padded(const char* text, std::size_t length, int width, char* out) {
    const std::size_t padding = length < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) - length : 0;
    std::memset(out, ' ', padding);
    std::memcpy(out + padding, text, length);
    return padding + length;
}

} // namespace

std::size_t formatFixed(double value, int width, int precision, char* out) {
    width = std::clamp(width, 0, kMaxWidth);
    precision = std::clamp(precision, 0, kMaxPrecision);
    std::array<char, kMaxNumberText> body;
    std::uint64_t scaled = 0;
    if (std::isfinite(value) && scaledInteger(std::fabs(value), precision, scaled)) {
        char* const end = body.data() + body.size();
        const char* const text = scaledText(scaled, precision, std::signbit(value), end);
        return padded(text, static_cast<std::size_t>(end - text), width, out);
    }
    return padded(body.data(), generalText(value, precision, body.data()), width, out);
}

std::size_t formatFixedGeneral(double value, int width, int precision, char* out) {
    width = std::clamp(width, 0, kMaxWidth);
    precision = std::clamp(precision, 0, kMaxPrecision);
    std::array<char, kMaxNumberText> body;
    return padded(body.data(), generalText(value, precision, body.data()), width, out);
}

namespace {

// Appends to out, cut at its end.
struct Appender {
    std::span<char> out;
    std::size_t length = 0;

    void text(const char* first, std::size_t count) {
        count = std::min(count, out.size() - length);
        std::memcpy(out.data() + length, first, count);
        length += count;
    }
    void number(double value, int width, int precision) {
        if (out.size() - length >= kMaxNumberText) {
            length += formatFixed(value, width, precision, out.data() + length);
            return;
        }
        std::array<char, kMaxNumberText> number;
        text(number.data(), formatFixed(value, width, precision, number.data()));
    }
};

} // namespace

std::size_t expandFormat(std::string_view format, std::span<const double> values, std::span<char> out) {
    Appender append{out};
    std::size_t nextValue = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        if (nextValue < values.size()) {
            if (const FormatConversion c = conversionAt(format, i); c.found) {
                append.number(values[nextValue++], c.width, c.precision);
                i = c.end;
                continue;
            }
        }
        // Text up to the next conversion, at once.
        const std::size_t next = std::min(format.find('%', i + 1), format.size());
        append.text(&format[i], next - i);
        i = next;
    }
    return append.length;
}

std::size_t expandCompiled(const CompiledFormat& format, std::span<const double> values, std::span<char> out,
                           std::span<NumberPlace> places) {
    Appender append{out};
    std::size_t nextValue = 0;
    for (std::size_t i = 0; i < format.count; ++i) {
        const FormatPiece& piece = format.pieces[i];
        append.text(piece.text.data(), piece.text.size());
        if (piece.conversion && nextValue < values.size()) {
            std::size_t start = append.length;
            append.number(values[nextValue], piece.width, piece.precision);
            while (start < append.length && out[start] == ' ') {
                ++start; // (a number's text has no blank: only its padding)
            }
            if (nextValue < places.size()) {
                places[nextValue] = {start, append.length - start};
            }
            ++nextValue;
        }
    }
    return append.length;
}
