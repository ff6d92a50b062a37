// The "%W.Pf" conversion of the result line and of every printed text: fixed notation, rounded
// to nearest with ties to even from the exact value, at most 18 significant digits.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <string_view>

// Only this many leading significant digits are taken from a value; further digits print as 0.
inline constexpr int kSignificantDigits = 18;
// Limits of a conversion, generous for the formats the program uses.
inline constexpr int kMaxWidth = 64;
inline constexpr int kMaxPrecision = 40;
// A double has at most 309 integer digits; with the sign, point, decimals and padding this fits.
inline constexpr std::size_t kMaxNumberText = 420;
// Room for any expanded text the program prints.
inline constexpr std::size_t kMaxExpandedText = 512;

// Writes value as %W.Pf into out (kMaxNumberText bytes) and returns the length.
std::size_t formatFixed(double value, int width, int precision, char* out);
// The same text by the exact decimal digits of the standard library for every value: what
// formatFixed gives, and takes itself for the values its integer path does not.
std::size_t formatFixedGeneral(double value, int width, int precision, char* out);

// Copies format into out, replacing each %W.Pf by the next value; returns the length, cut at
// the size of out. A % that starts no such conversion, or one with no value left, is copied as
// it stands.
std::size_t expandFormat(std::string_view format, std::span<const double> values, std::span<char> out);

// A conversion in a format: %, the width, a point, the decimals and f, each count within an int.
struct FormatConversion {
    bool found = false;
    int width = 0;
    int precision = 0;
    std::size_t end = 0; // just after the f
};

namespace number_format_detail {

// Decimal digits, at least one, within an int; the position after them, or npos.
constexpr std::size_t readCount(std::string_view format, std::size_t at, int& value) {
    long long count = 0;
    std::size_t p = at;
    for (; p < format.size() && format[p] >= '0' && format[p] <= '9'; ++p) {
        count = count * 10 + (format[p] - '0');
        if (count > std::numeric_limits<int>::max()) {
            return std::string_view::npos;
        }
    }
    if (p == at) {
        return std::string_view::npos;
    }
    value = static_cast<int>(count);
    return p;
}

} // namespace number_format_detail

// The conversion starting at format[at], if one does.
constexpr FormatConversion conversionAt(std::string_view format, std::size_t at) {
    using number_format_detail::readCount;
    FormatConversion c;
    if (format[at] != '%') {
        return c;
    }
    const std::size_t point = readCount(format, at + 1, c.width);
    if (point == std::string_view::npos || point == format.size() || format[point] != '.') {
        return c;
    }
    const std::size_t f = readCount(format, point + 1, c.precision);
    if (f == std::string_view::npos || f == format.size() || format[f] != 'f') {
        return c;
    }
    c.found = true;
    c.end = f + 1;
    return c;
}

// A format taken apart once, for a given number of values, as expandFormat takes it apart on each
// call: pieces of text, each followed by a conversion or (the last) by nothing.
inline constexpr std::size_t kMaxFormatPieces = 8;
struct FormatPiece {
    std::string_view text;
    bool conversion = false;
    int width = 0;
    int precision = 0;
};
struct CompiledFormat {
    std::array<FormatPiece, kMaxFormatPieces> pieces{};
    std::size_t count = 0;
    bool complete = true; // false: more pieces than room (a compile-time check at each use)
};

constexpr CompiledFormat compileFormat(std::string_view format, std::size_t valueCount) {
    CompiledFormat compiled;
    std::size_t textStart = 0;
    std::size_t conversions = 0;
    std::size_t i = 0;
    auto add = [&](std::size_t textEnd, const FormatConversion& c) {
        if (compiled.count == compiled.pieces.size()) {
            compiled.complete = false;
            return;
        }
        compiled.pieces[compiled.count++] = {format.substr(textStart, textEnd - textStart), c.found, c.width,
                                             c.precision};
    };
    while (i < format.size()) {
        if (conversions < valueCount) {
            if (const FormatConversion c = conversionAt(format, i); c.found) {
                add(i, c);
                ++conversions;
                i = textStart = c.end;
                continue;
            }
        }
        // To the next %, by hand: string_view::find is no constant expression under the
        // sanitizers' checks of GCC 12.
        do {
            ++i;
        } while (i < format.size() && format[i] != '%');
    }
    if (textStart < format.size()) {
        add(format.size(), FormatConversion{});
    }
    return compiled;
}

// Where a number of an expanded text stands: its text without the blanks that pad it.
struct NumberPlace {
    std::size_t start = 0;
    std::size_t length = 0;
};

// expandFormat(format, values, out) for the format compiled for values.size() values, with the
// same text. Each value's place goes into places, as far as it has room.
std::size_t expandCompiled(const CompiledFormat& format, std::span<const double> values, std::span<char> out,
                           std::span<NumberPlace> places = {});
