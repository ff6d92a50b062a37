#include "extended/decimal.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <limits>

namespace {

using boost::multiprecision::cpp_int;

// Past these decimal exponents of the leading digit the outcome is known without arithmetic:
// the largest extended value is 1.19 x 10^4932, half the smallest denormal 1.8 x 10^-4951.
constexpr std::int64_t kAboveExtended = 4933;
constexpr std::int64_t kBelowExtended = -4952;


cpp_int powerOfTen(std::int64_t exponent) { return boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(exponent)); }

// The top 128 bits of a positive integer and whether any bit below them is set.
Extended::Exact top128(const cpp_int& value, std::int64_t scale) {
    const auto bits = static_cast<std::int64_t>(boost::multiprecision::msb(value)) + 1;
    cpp_int top;
    bool sticky = false;
    if (bits <= 128) {
        top = value << static_cast<unsigned>(128 - bits);
    } else {
        const auto shift = static_cast<unsigned>(bits - 128);
        top = value >> shift;
        sticky = boost::multiprecision::lsb(value) < shift;
    }
    const auto low = static_cast<std::uint64_t>(top & cpp_int(~std::uint64_t{0}));
    const auto high = static_cast<std::uint64_t>(top >> 64);
    return Extended::Exact{false, bits - 1 + scale, high, low, sticky};
}

} // namespace

int decimalDigitCount(std::uint64_t value) {
    int count = 0;
    for (; value != 0; value /= 10) {
        ++count;
    }
    return count;
}

Extended decimalToExtended(std::uint64_t significand, std::int64_t exponent, bool& overflow) {
    overflow = false;
    const std::int64_t leading = exponent + decimalDigitCount(significand) - 1;
    if (leading >= kAboveExtended) {
        overflow = true;
        return Extended::fromSingle(std::numeric_limits<float>::infinity());
    }
    if (leading < kBelowExtended) {
        return Extended{};
    }
    if (exponent >= 0) {
        return Extended::rounded(top128(cpp_int(significand) * powerOfTen(exponent), 0), overflow);
    }
    // significand / 10^-exponent: a quotient of more than 128 bits, and its remainder as the
    // sticky rest.
    const cpp_int divisor = powerOfTen(-exponent);
    const auto shift = static_cast<std::int64_t>(boost::multiprecision::msb(divisor)) + 130;
    cpp_int quotient;
    cpp_int remainder;
    boost::multiprecision::divide_qr(cpp_int(significand) << static_cast<unsigned>(shift), divisor, quotient,
                                     remainder);
    Extended::Exact exact = top128(quotient, -shift);
    exact.sticky = exact.sticky || remainder != 0;
    return Extended::rounded(exact, overflow);
}

float decimalTruncatedToSingle(std::uint64_t significand, std::int64_t exponent) {
    const cpp_int value = cpp_int(significand) * powerOfTen(exponent);
    const auto bits = static_cast<int>(boost::multiprecision::msb(value)) + 1;
    const int shift = bits > 24 ? bits - 24 : 0;
    const auto kept = static_cast<std::uint32_t>(value >> static_cast<unsigned>(shift));
    return std::ldexp(static_cast<float>(kept), shift);
}
