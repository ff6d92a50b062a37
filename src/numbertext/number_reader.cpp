#include "numbertext/number_reader.h"

#include "extended/decimal.h"
#include "runtime/chars.h"
#include "runtime/termination.h"

#include <array>
#include <cassert>
#include <cfloat>
#include <charconv>
#include <limits>

namespace {

// The edges of the reader's range rule, as extended values.
constexpr Extended kTwoTo127 = Extended::exactly(1, 127);
constexpr Extended kTwoTo128 = Extended::exactly(1, 128);
constexpr Extended kSmallestSingle = Extended::exactly(1, -149);

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// An ordinary value, its leading digit's decimal exponent between these, lies between 10^-44
// and 10^38, well inside the range from 2^-149 (1.4 x 10^-45) to 2^127 (1.7 x 10^38): the
// rules give it the nearest single, and the extended value need not be formed to tell.
constexpr std::int64_t kLeastOrdinaryExponent = -44;
constexpr std::int64_t kMostOrdinaryExponent = 37;


// The powers of ten a single holds exactly (5^10 < 2^24).
constexpr std::array<float, 11> kExactPowersOfTen = {1e0F, 1e1F, 1e2F, 1e3F, 1e4F, 1e5F, 1e6F, 1e7F, 1e8F, 1e9F, 1e10F};

// The nearest single to the decimal text of significand x 10^exponent: at most 19 digits, the
// e, a sign and 19 digits.
float nearestSingle(std::uint64_t significand, std::int64_t exponent) {
    // Most values typed are a few digits with a few decimals: with both the significand and the
    // power of ten exact singles, one IEEE multiplication or division in single precision is
    // the nearest single itself, as the conversion of the text would give it.
    // (Only where single expressions are evaluated in single precision.)
    if (FLT_EVAL_METHOD == 0 && significand <= (std::uint64_t{1} << 24) && exponent >= -10 && exponent <= 10) {
        const auto exact = static_cast<float>(significand);
        const float power = kExactPowersOfTen[static_cast<std::size_t>(exponent < 0 ? -exponent : exponent)];
        return exponent < 0 ? exact / power : exact * power;
    }
    std::array<char, 48> text{};
    char* const last = text.data() + text.size();
    char* end = std::to_chars(text.data(), last - 24, significand).ptr;
    *end = 'e';
    end = std::to_chars(end + 1, last, exponent).ptr;
    float magnitude = 0;
    [[maybe_unused]] const bool narrowed = singleFromText(text.data(), end, magnitude);
    assert(narrowed);
    return magnitude;
}

} // namespace

// The value is first rounded to extended, exactly, as the digits scaled by their exponent are
// in the extended format; the rules then look at that extended value.
float decimalToSingle(bool negative, std::uint64_t significand, std::int64_t scale, std::int64_t typedExponent) {
    const float sign = negative ? -1.0F : 1.0F;
    if (significand == 0) {
        return sign * 0.0F;
    }
    const std::int64_t exponent = scale + typedExponent; // both bounded: no overflow
    if (const std::int64_t leading = exponent + decimalDigitCount(significand) - 1;
        leading >= kLeastOrdinaryExponent && leading <= kMostOrdinaryExponent) {
        return sign * nearestSingle(significand, exponent);
    }
    bool overflow = false;
    const Extended extended = decimalToExtended(significand, exponent, overflow);
    if (overflow) {
        // Beyond the extended range: with a typed exponent above 4932 the value is infinity at
        // once; otherwise its digits left the range as they were scaled, the overflow fault.
        if (typedExponent > kLargestTypedExponent) {
            return sign * kInfinity;
        }
        floatingPointFault(FaultKind::Overflow);
    }
    float magnitude = 0;
    if (atLeast(extended, kTwoTo128)) {
        magnitude = kInfinity;
    } else if (atLeast(extended, kTwoTo127)) {
        // From 2^127 up the value is an integer (18 digits times 10^21 or more).
        magnitude = decimalTruncatedToSingle(significand, exponent);
    } else if (!atLeast(extended, kSmallestSingle)) {
        magnitude = 0;
    } else {
        magnitude = nearestSingle(significand, exponent);
    }
    return sign * magnitude;
}
