// The one reader of "%f" numbers, over any source with get() and unget(): the keyboard (with
// echo and the held-back key) or a string. It keeps only what a number can use, so its memory is
// bounded however many digits come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

// get() gives this when the source has nothing more.
inline constexpr int kSourceEnded = -1;

// Only this many leading significant digits are kept; later ones only scale the value.
inline constexpr int kMaxSignificantDigits = 18;
// Decimal exponents beyond this are all the same to a single (and to the extended range), so
// counting stops here rather than overflow however many digits are typed.
inline constexpr std::int64_t kExponentLimit = 100'000'000;
// With a typed exponent above this, a value beyond the extended range is infinity; otherwise it
// is an overflow fault, as its digits are scaled out of the range. Within the range the value
// is read by the same rules whatever its exponent.
inline constexpr std::int64_t kLargestTypedExponent = 4932;

enum class ReadResult {
    Stored,    // a number was read into the target
    NotStored, // no number: the target is unchanged and the offending key held back
    Ended,     // the source ended before any digit
};

// The single for significand x 10^(scale + typedExponent), by the program's rules: from 2^128 up
// it is infinity, from 2^127 to 2^128 it is truncated toward zero, a non-zero magnitude below
// 2^-149 is zero, all others are the nearest single. A value beyond the extended range is
// infinity when the exponent typed is above 4932, otherwise the overflow fault.
float decimalToSingle(bool negative, std::uint64_t significand, std::int64_t scale, std::int64_t typedExponent);

namespace number_reader_detail {

inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
inline bool isSpace(int c) { return (c >= 9 && c <= 13) || c == ' '; }

inline std::int64_t saturate(std::int64_t value) {
    return value > kExponentLimit ? kExponentLimit : value < -kExponentLimit ? -kExponentLimit : value;
}

// After a sign: I, N, F or N, A, N in capitals, complete at the last letter.
template <class Source>
ReadResult readSpecial(Source& source, int first, bool negative, float& target) {
    const char* word = first == 'I' ? "INF" : "NAN";
    for (const char* expected = word + 1; *expected != '\0'; ++expected) {
        const int c = source.get();
        if (c == kSourceEnded) {
            return ReadResult::Ended;
        }
        if (c != *expected) {
            source.unget(c);
            return ReadResult::NotStored;
        }
    }
    const float magnitude =
        first == 'I' ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    target = negative ? -magnitude : magnitude;
    return ReadResult::Stored;
}

} // namespace number_reader_detail

// The text without the blanks the reader passes over before a number (spaces, tabs, line ends),
// at either end: a value's text as a number's own.
inline std::string_view withoutNumberBlanks(std::string_view text) {
    while (!text.empty() && number_reader_detail::isSpace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && number_reader_detail::isSpace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// The common text of a number whole: digits, with at most one point among them, and nothing
// else, at most kMaxSignificantDigits bytes of it. The single readNumber reads from it, without a
// source (such a number never faults); none for any other text.
inline std::optional<float> plainDecimal(std::string_view text) {
    using namespace number_reader_detail;
    if (text.empty() || text.size() > static_cast<std::size_t>(kMaxSignificantDigits)) {
        return std::nullopt;
    }
    std::uint64_t significand = 0;
    std::int64_t scale = 0; // the decimal exponent of the last digit
    bool point = false;
    bool anyDigit = false;
    for (const char c : text) {
        if (isDigit(c)) {
            significand = significand * 10 + static_cast<std::uint64_t>(c - '0');
            scale -= point ? 1 : 0;
            anyDigit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (!anyDigit) {
        return std::nullopt;
    }
    return decimalToSingle(false, significand, scale, 0);
}

template <class Source>
ReadResult readNumber(Source& source, float& target) {
    using namespace number_reader_detail;
    int c = source.get();
    while (isSpace(c)) {
        c = source.get();
    }
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = source.get();
        if (c == 'I' || c == 'N') {
            return readSpecial(source, c, negative, target);
        }
    }
    // Digits with at most one point; the second point ends the number.
    std::uint64_t significand = 0;
    int significantDigits = 0;
    std::int64_t scale = 0; // the decimal exponent of the significand's last digit
    bool anyDigit = false;
    bool point = false;
    for (;; c = source.get()) {
        if (isDigit(c)) {
            anyDigit = true;
            if (significantDigits == 0 && c == '0') {
                scale = saturate(scale - (point ? 1 : 0)); // a leading zero only moves the point
            } else if (significantDigits < kMaxSignificantDigits) {
                significand = significand * 10 + static_cast<std::uint64_t>(c - '0');
                ++significantDigits;
                scale = saturate(scale - (point ? 1 : 0));
            } else if (!point) {
                scale = saturate(scale + 1); // an integer digit past the kept ones scales
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit) {
        if (c == kSourceEnded) {
            return ReadResult::Ended;
        }
        source.unget(c);
        return ReadResult::NotStored;
    }
    std::int64_t exponent = 0;
    if (c == 'e' || c == 'E') {
        c = source.get();
        bool negativeExponent = false;
        if (c == '+' || c == '-') {
            negativeExponent = c == '-';
            c = source.get();
        }
        for (; isDigit(c); c = source.get()) {
            exponent = saturate(exponent * 10 + (c - '0'));
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    if (c != kSourceEnded) {
        source.unget(c);
    }
    target = decimalToSingle(negative, significand, scale, exponent);
    return ReadResult::Stored;
}
