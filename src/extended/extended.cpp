#include "extended/extended.h"

#include "runtime/termination.h"
#include "runtime/bit_cast.h"

#include <algorithm>
#include <utility>

namespace {

// An unsigned 128-bit integer from two words, with only what the operations below need. (No
// compiler's own 128-bit type, so that every compiler builds the same arithmetic.)
struct U128 {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
};

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

bool isZero(const U128& value) { return value.high == 0 && value.low == 0; }

int countLeadingZeros(const U128& value) {
    return value.high != 0 ? std::countl_zero(value.high) : 64 + std::countl_zero(value.low);
}

U128 shiftLeft(const U128& value, int count) {
    if (count == 0) {
        return value;
    }
    if (count >= 64) {
        return {value.low << (count - 64), 0};
    }
    return {(value.high << count) | (value.low >> (64 - count)), value.low << count};
}

// value >> count, with `sticky` set when a non-zero bit is shifted out.
U128 shiftRightSticky(const U128& value, std::int64_t count, bool& sticky) {
    if (count == 0) {
        return value;
    }
    if (count >= 128) {
        sticky = sticky || !isZero(value);
        return {};
    }
    const int n = static_cast<int>(count);
    if (n >= 64) {
        const int m = n - 64;
        const std::uint64_t lost = m == 0 ? value.low : value.low | (value.high << (64 - m));
        sticky = sticky || lost != 0;
        return {0, value.high >> m};
    }
    sticky = sticky || (value.low << (64 - n)) != 0;
    return {value.high >> n, (value.low >> n) | (value.high << (64 - n))};
}

U128 add(const U128& left, const U128& right, bool& carry) {
    const std::uint64_t low = left.low + right.low;
    const std::uint64_t lowCarry = low < left.low ? 1 : 0;
    const std::uint64_t high = left.high + right.high + lowCarry;
    carry = high < left.high || (high == left.high && lowCarry != 0);
    return {high, low};
}

// left - right, for left >= right.
U128 subtract(const U128& left, const U128& right) {
    const std::uint64_t borrow = left.low < right.low ? 1 : 0;
    return {left.high - right.high - borrow, left.low - right.low};
}

// The full product of two 64-bit words, from four products of 32-bit halves; two when either
// has its low half zero, as a widened single has.
U128 multiply(std::uint64_t left, std::uint64_t right) {
    const std::uint64_t mask = 0xFFFFFFFFU;
    if ((left & mask) == 0) {
        std::swap(left, right);
    }
    if ((right & mask) == 0) {
        // left x (r x 2^32): left x r is hi x 2^32 + lo, below 2^96.
        const std::uint64_t r = right >> 32;
        const std::uint64_t lo = (left & mask) * r;
        const std::uint64_t hi = (left >> 32) * r;
        const std::uint64_t middle = hi + (lo >> 32); // below 2^64: hi is at most (2^32 - 1)^2
        return {middle, (lo & mask) << 32};
    }
    const std::uint64_t ll = (left & mask) * (right & mask);
    const std::uint64_t lh = (left & mask) * (right >> 32);
    const std::uint64_t hl = (left >> 32) * (right & mask);
    const std::uint64_t hh = (left >> 32) * (right >> 32);
    const std::uint64_t middle = (ll >> 32) + (lh & mask) + (hl & mask);
    return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & mask)};
}

// A binary floating-point format as a rounding target.
struct Format {
    int precision;   // significant bits of a normal value
    int minExponent; // of the smallest normal value; below it the grid stays that of 2^minExponent
    int maxExponent; // of the largest finite value
};
constexpr Format kExtendedFormat{Extended::kSignificandBits, Extended::kMinExponent, Extended::kMaxExponent};
constexpr Format kSingleFormat{24, -126, 127};

struct Rounding {
    bool zero = false;
    bool overflow = false;
    std::int64_t exponent = 0;   // of the leading bit
    std::uint64_t significand = 0; // leading bit on top
};

// Rounds (high:low) x 2^(exponent - 127), plus the sticky rest, to the format's grid: to
// nearest, ties to even. Below the normal range the grid stays that of the smallest normal
// value, so precision is lost gradually, as the formats' denormals do.
Rounding roundTo(const Format& format, std::int64_t exponent, const U128& value, bool sticky) {
    const std::int64_t grid = std::max<std::int64_t>(exponent, format.minExponent) - (format.precision - 1);
    const std::int64_t keptBits = exponent - grid + 1; // at most format.precision
    std::uint64_t kept = 0;
    bool half = false;
    bool rest = sticky;
    if (keptBits >= 1) {
        const int dropped = 128 - static_cast<int>(keptBits); // 64 or more
        bool lower = false;
        const U128 halfAndBelow = shiftRightSticky(value, dropped - 1, lower); // 65 bits at most
        kept = (halfAndBelow.low >> 1) | (halfAndBelow.high << 63);
        half = (halfAndBelow.low & 1) != 0;
        rest = rest || lower;
    } else if (keptBits == 0) {
        half = true; // the leading bit is the half of the grid's unit
        rest = rest || (value.high & ~kTopBit) != 0 || value.low != 0;
    } else {
        rest = true; // below half the grid's unit
    }
    Rounding result;
    std::int64_t unitExponent = grid;
    if (half && (rest || (kept & 1) != 0)) {
        ++kept;
        if (kept == 0) { // carried out of 64 bits: 2^64 units
            kept = kTopBit;
            ++unitExponent;
        }
    }
    if (kept == 0) {
        result.zero = true;
        return result;
    }
    const int shift = std::countl_zero(kept);
    result.significand = kept << shift;
    result.exponent = unitExponent + (63 - shift);
    result.overflow = result.exponent > format.maxExponent;
    return result;
}

[[noreturn]] void invalidOperation() { floatingPointFault(FaultKind::Domain); }

// -1, 0 or 1 as |left| is below, equal to or above |right|.
int compareMagnitudes(const Extended& left, const Extended& right) {
    const auto rank = [](Extended::Kind kind) {
        return kind == Extended::Kind::Zero ? 0 : kind == Extended::Kind::Finite ? 1 : 2;
    };
    if (rank(left.kind()) != rank(right.kind())) {
        return rank(left.kind()) < rank(right.kind()) ? -1 : 1;
    }
    if (left.kind() != Extended::Kind::Finite) {
        return 0;
    }
    if (left.exponent() != right.exponent()) {
        return left.exponent() < right.exponent() ? -1 : 1;
    }
    if (left.significand() != right.significand()) {
        return left.significand() < right.significand() ? -1 : 1;
    }
    return 0;
}

// The result of an arithmetic operation: an extended overflow is a fault like any other.
Extended roundedResult(const Extended::Exact& exact) {
    bool overflow = false;
    const Extended result = Extended::rounded(exact, overflow);
    if (overflow) {
        floatingPointFault(FaultKind::Overflow);
    }
    return result;
}

} // namespace

Extended Extended::rounded(const Exact& exact, bool& overflow) {
    overflow = false;
    if (exact.high == 0 && exact.low == 0) {
        return special(Kind::Zero, exact.negative);
    }
    if (exact.exponent >= kMinExponent && exact.exponent <= kMaxExponent) {
        // The common case, a normal result: the high word is kept, the low one decides.
        const bool half = (exact.low & kTopBit) != 0;
        const bool rest = (exact.low & ~kTopBit) != 0 || exact.sticky;
        if (!half || (!rest && (exact.high & 1) == 0)) {
            return Extended(Kind::Finite, exact.negative, static_cast<int>(exact.exponent), exact.high);
        }
        if (exact.high != ~std::uint64_t{0}) {
            return Extended(Kind::Finite, exact.negative, static_cast<int>(exact.exponent), exact.high + 1);
        }
    }
    const Rounding r = roundTo(kExtendedFormat, exact.exponent, U128{exact.high, exact.low}, exact.sticky);
    if (r.zero) {
        return special(Kind::Zero, exact.negative);
    }
    if (r.overflow) {
        overflow = true;
        return special(Kind::Infinite, exact.negative);
    }
    return Extended(Kind::Finite, exact.negative, static_cast<int>(r.exponent), r.significand);
}

Extended Extended::fromSingleOtherwise(float value) {
    const auto bits = bitCast<std::uint32_t>(value);
    const bool negative = (bits >> 31) != 0;
    const auto biased = static_cast<int>((bits >> 23) & 0xFF);
    const std::uint64_t fraction = bits & 0x7FFFFFU;
    if (biased == 0xFF) {
        return special(fraction == 0 ? Kind::Infinite : Kind::NaN, negative);
    }
    if (biased == 0) {
        if (fraction == 0) {
            return special(Kind::Zero, negative);
        }
        // A denormal single, fraction x 2^-149.
        const int shift = std::countl_zero(fraction);
        return Extended(Kind::Finite, negative, -86 - shift, fraction << shift);
    }
    return Extended(Kind::Finite, negative, biased - 127, kTopBit | (fraction << 40));
}

Extended Extended::fromDouble(double value) {
    const auto bits = bitCast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFULL;
    if (biased == 0x7FF) {
        return special(fraction == 0 ? Kind::Infinite : Kind::NaN, negative);
    }
    if (biased == 0) {
        if (fraction == 0) {
            return special(Kind::Zero, negative);
        }
        // A denormal double, fraction x 2^-1074.
        const int shift = std::countl_zero(fraction);
        return Extended(Kind::Finite, negative, -1011 - shift, fraction << shift);
    }
    return Extended(Kind::Finite, negative, biased - 1023, kTopBit | (fraction << 11));
}

float Extended::toSingleOtherwise() const {
    const std::uint32_t sign = negative_ ? 0x80000000U : 0;
    switch (kind_) {
    case Kind::Zero:
        return bitCast<float>(sign);
    case Kind::Infinite:
        return bitCast<float>(sign | 0x7F800000U);
    case Kind::NaN:
        return bitCast<float>(sign | 0x7FC00000U);
    case Kind::Finite:
        break;
    }
    // Values within the normal singles below the top binade were stored inline (toSingle):
    // what is left lies in the top binade, where rounding may overflow, or below the normal
    // range, where it gives a denormal or zero.
    const Rounding r = roundTo(kSingleFormat, exponent_, U128{significand_, 0}, false);
    if (r.overflow) {
        floatingPointFault(FaultKind::Overflow);
    }
    if (r.zero) {
        return bitCast<float>(sign);
    }
    if (r.exponent >= kSingleFormat.minExponent) {
        const auto biased = static_cast<std::uint32_t>(r.exponent + 127);
        return bitCast<float>(sign | (biased << 23) | static_cast<std::uint32_t>((r.significand >> 40) & 0x7FFFFFU));
    }
    // A denormal single: the significand's bits from 2^-149 up.
    const auto shift = static_cast<int>(-r.exponent - 86);
    return bitCast<float>(sign | static_cast<std::uint32_t>(r.significand >> shift));
}

Extended Extended::generalResult(const Exact& exact) { return roundedResult(exact); }

Extended Extended::generalSum(const Extended& left, const Extended& right) {
    using Kind = Extended::Kind;
    if (left.kind_ == Kind::NaN) {
        return left;
    }
    if (right.kind_ == Kind::NaN) {
        return right;
    }
    if (left.kind_ == Kind::Infinite || right.kind_ == Kind::Infinite) {
        if (left.kind_ == Kind::Infinite && right.kind_ == Kind::Infinite && left.negative_ != right.negative_) {
            invalidOperation();
        }
        return left.kind_ == Kind::Infinite ? left : right;
    }
    if (left.kind_ == Kind::Zero && right.kind_ == Kind::Zero) {
        // Rounding to nearest: -0 only when both are -0.
        return Extended::special(Kind::Zero, left.negative_ && right.negative_);
    }
    if (left.kind_ == Kind::Zero) {
        return right;
    }
    if (right.kind_ == Kind::Zero) {
        return left;
    }
    const bool leftLarger = compareMagnitudes(left, right) >= 0;
    const Extended& large = leftLarger ? left : right;
    const Extended& small = leftLarger ? right : left;
    bool sticky = false;
    const U128 a{large.significand_, 0};
    const U128 b = shiftRightSticky(U128{small.significand_, 0},
                                    static_cast<std::int64_t>(large.exponent_) - small.exponent_, sticky);
    std::int64_t exponent = large.exponent_;
    U128 sum;
    if (large.negative_ == small.negative_) {
        bool carry = false;
        sum = add(a, b, carry);
        if (carry) {
            sum = shiftRightSticky(sum, 1, sticky);
            sum.high |= kTopBit;
            ++exponent;
        }
    } else {
        // The bits shifted out of b make it a little larger than b: take one more unit off and
        // keep the sticky rest, which is then what the difference has below its last bit.
        sum = subtract(a, b);
        if (sticky) {
            sum = subtract(sum, U128{0, 1});
        }
        if (isZero(sum) && !sticky) {
            return Extended{}; // x + (-x) is +0 when rounding to nearest
        }
        const int shift = countLeadingZeros(sum);
        sum = shiftLeft(sum, shift);
        exponent -= shift;
    }
    return Extended::operationResult(large.negative_, exponent, sum.high, sum.low, sticky);
}

Extended Extended::generalProduct(const Extended& left, const Extended& right) {
    using Kind = Extended::Kind;
    if (left.kind_ == Kind::NaN) {
        return left;
    }
    if (right.kind_ == Kind::NaN) {
        return right;
    }
    const bool negative = left.negative_ != right.negative_;
    if (left.kind_ == Kind::Infinite || right.kind_ == Kind::Infinite) {
        if (left.kind_ == Kind::Zero || right.kind_ == Kind::Zero) {
            invalidOperation();
        }
        return Extended::special(Kind::Infinite, negative);
    }
    if (left.kind_ == Kind::Zero || right.kind_ == Kind::Zero) {
        return Extended::special(Kind::Zero, negative);
    }
    // (2^63 <= each significand < 2^64), so the product has its top bit at 127 or 126.
    U128 product = multiply(left.significand_, right.significand_);
    std::int64_t exponent = static_cast<std::int64_t>(left.exponent_) + right.exponent_ + 1;
    if ((product.high & kTopBit) == 0) {
        product = shiftLeft(product, 1);
        --exponent;
    }
    return Extended::operationResult(negative, exponent, product.high, product.low, false);
}

bool Extended::generalAtLeast(const Extended& left, const Extended& right) {
    using Kind = Extended::Kind;
    if (left.kind_ == Kind::NaN || right.kind_ == Kind::NaN) {
        invalidOperation();
    }
    const bool leftZero = left.kind_ == Kind::Zero;
    const bool rightZero = right.kind_ == Kind::Zero;
    if (leftZero && rightZero) {
        return true; // +0 and -0 are equal
    }
    const bool leftNegative = left.negative_ && !leftZero;
    const bool rightNegative = right.negative_ && !rightZero;
    if (leftNegative != rightNegative) {
        return rightNegative;
    }
    const int magnitude = compareMagnitudes(left, right);
    return leftNegative ? magnitude <= 0 : magnitude >= 0;
}
