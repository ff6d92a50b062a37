#include "console/scan.h"

#include "console/number_reader.h"
#include "console/screen.h"
#include "runtime/fpenv.h"
#include "runtime/termination.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>

namespace {

// The one-key push-back slot: the key that ended a number, read again by the next read.
struct HeldBackKey {
    bool full = false;
    unsigned char key = 0;
};

HeldBackKey heldBack;

// The keyboard as a number source: the held-back key first, without echo; a fresh key is
// echoed in the current attribute.
struct KeySource {
    int get() {
        if (heldBack.full) {
            heldBack.full = false;
            return heldBack.key;
        }
        const int key = readKey();
        if (key == kEndOfInput) {
            return kSourceEnded;
        }
        const char echo = static_cast<char>(key);
        consoleWrite(&echo, 1);
        return key;
    }
    void unget(int key) {
        heldBack.full = true;
        heldBack.key = static_cast<unsigned char>(key);
    }
};

// 2^127 and 2^128 as extended values.
constexpr long double kTwoTo127 = 0x1p127L;
constexpr long double kTwoTo128 = 0x1p128L;
constexpr long double kSmallestSingle = 0x1p-149L;

// From 2^127 up the value is an integer (18 digits times a power of ten of 10^21 or more), and
// below 2^128 it fits 128 bits, so the truncation to a single is exact: keep the top 24 bits.
__extension__ using Unsigned128 = unsigned __int128;

float truncateToSingle(std::uint64_t significand, std::int64_t exponent) {
    Unsigned128 value = significand;
    for (std::int64_t i = 0; i < exponent; ++i) {
        value *= 10; // stays below 2^128: the caller saw the value below it
    }
    const int shift = 104; // 2^127 to 2^128 has 24 significant bits from bit 127 down to 104
    return std::ldexp(static_cast<float>(static_cast<std::uint64_t>(value >> shift)), shift);
}

} // namespace

float decimalToSingle(bool negative, std::uint64_t significand, std::int64_t scale, std::int64_t typedExponent) {
    const float sign = negative ? -1.0F : 1.0F;
    if (significand == 0) {
        return sign * 0.0F;
    }
    if (typedExponent > kLargestTypedExponent) {
        return sign * __builtin_inff();
    }
    const std::int64_t exponent = scale + typedExponent; // both bounded: no overflow
    // The decimal text of significand x 10^exponent, for the exact conversions.
    // At most 20 digits, the e, a sign and 19 digits.
    std::array<char, 48> text{};
    char* const last = text.data() + text.size();
    char* end = std::to_chars(text.data(), last - 24, significand).ptr;
    *end = 'e';
    end = std::to_chars(end + 1, last, exponent).ptr;

    long double extended = 0;
    const auto wide = callLibrary([&] { return std::from_chars(text.data(), end, extended); });
    if (wide.ec == std::errc::result_out_of_range) {
        if (exponent > 0) {
            floatingPointFault(FaultKind::Overflow); // the digits left the extended range
        }
        return sign * 0.0F;
    }
    float magnitude = 0;
    if (extended >= kTwoTo128) {
        magnitude = __builtin_inff();
    } else if (extended >= kTwoTo127) {
        magnitude = callLibrary([&] { return truncateToSingle(significand, exponent); });
    } else if (extended < kSmallestSingle) {
        magnitude = 0;
    } else {
        [[maybe_unused]] const auto narrow =
            callLibrary([&] { return std::from_chars(text.data(), end, magnitude); });
        assert(narrow.ec == std::errc{});
    }
    return sign * magnitude;
}

int consoleScan(std::string_view format, unsigned char* target) {
    assert(format == "%c");
    (void)format;
    KeySource source;
    const int key = source.get();
    if (key == kSourceEnded) {
        return kEndOfInput;
    }
    *target = static_cast<unsigned char>(key);
    return 1;
}

int consoleScan(std::string_view format, float* target) {
    assert(format == "%f");
    (void)format;
    KeySource source;
    return consoleScanResult(readNumber(source, *target));
}

void clearHeldBackKey() { heldBack = HeldBackKey{}; }
