// The extended format every expression of the calculator is evaluated in: a 64-bit significand
// with an explicit leading bit, the 15-bit exponent range (largest finite value just below
// 2^16384, smallest normal 2^-16382, denormals down to 2^-16445), and each operation rounded to
// nearest with ties to even. The same arithmetic on every platform, carried out in integers: the
// stored singles, and so the printed digits, never depend on the machine's own long double.
//
// Faults are the operations' own: 0 x infinity, the sum of opposite infinities and an ordered
// comparison with a NaN stop the program with "Domain"; a finite result beyond the range of the
// format it is rounded to (extended, or single at a store) stops it with "Overflow".
#pragma once

#include "runtime/bit_cast.h"

#include <bit> // std::countl_zero

#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "stored values are IEEE singles, constants IEEE doubles or singles");
static_assert(sizeof(float) == sizeof(std::uint32_t) && sizeof(double) == sizeof(std::uint64_t),
              "singles and doubles are taken apart through their bits");

// The operators' short paths, inlined into each expression: a call and its return value's
// packing would cost about as much as the arithmetic itself.
#if defined(__GNUC__)
#define EXTENDED_SHORT_PATH [[gnu::always_inline]] inline
#else
#define EXTENDED_SHORT_PATH inline
#endif

class Extended {
public:
    static constexpr int kSignificandBits = 64;
    static constexpr int kMaxExponent = 16383;  // of the largest finite value's leading bit
    static constexpr int kMinExponent = -16382; // of the smallest normal value's leading bit

    enum class Kind : std::uint8_t { Zero, Finite, Infinite, NaN };

    // Positive zero.
    constexpr Extended() = default;

    // Exact widenings: every single and every double is an extended value.
    static Extended fromSingle(float value) {
        // The common case inline: a normal single, its 24 bits on top of the significand.
        const auto bits = bitCast<std::uint32_t>(value);
        const auto biased = static_cast<int>((bits >> 23) & 0xFF);
        if (biased != 0 && biased != 0xFF) {
            return Extended(Kind::Finite, (bits >> 31) != 0, biased - 127,
                            (std::uint64_t{1} << 63) | (static_cast<std::uint64_t>(bits & 0x7FFFFFU) << 40));
        }
        return fromSingleOtherwise(value);
    }
    static Extended fromDouble(double value);

    // significand x 2^exponent, exactly (a constant written in hexadecimal). The value must be
    // a normal extended value.
    static constexpr Extended exactly(std::uint64_t significand, int exponent) {
        const int shift = std::countl_zero(significand);
        return Extended(Kind::Finite, false, exponent + (kSignificandBits - 1 - shift), significand << shift);
    }

    // The value as a store to a single rounds it: the double rounding of the numeric rules, since
    // the extended value is already rounded. An infinity or a NaN is stored as it is; a finite
    // value that rounds beyond the largest single is the overflow fault.
    float toSingle() const {
        // The common case inline: a normal single, 24 bits kept, the 40 below decide, and a carry
        // at most moves the value up one binade, still below the largest exponent.
        if (kind_ == Kind::Finite && exponent_ >= -126 && exponent_ < 127) {
            std::uint64_t kept = significand_ >> 40;
            const std::uint64_t dropped = significand_ & 0xFFFFFFFFFFULL;
            const std::uint64_t half = std::uint64_t{1} << 39;
            kept += (dropped > half || (dropped == half && (kept & 1) != 0)) ? 1 : 0;
            const std::uint32_t carry = kept >> 24 != 0 ? 1 : 0;
            const auto biased = static_cast<std::uint32_t>(exponent_ + 127) + carry;
            return bitCast<float>((negative_ ? 0x80000000U : 0U) | (biased << 23) |
                                  static_cast<std::uint32_t>((kept >> carry) & 0x7FFFFFU));
        }
        return toSingleOtherwise();
    }

    Kind kind() const { return kind_; }
    bool negative() const { return negative_; }
    // For a finite value: value = significand x 2^(exponent - 63), the leading bit set (a value
    // below the normal range keeps this form; its lowest bits are then zero).
    int exponent() const { return exponent_; }
    std::uint64_t significand() const { return significand_; }

    friend Extended operator+(const Extended& left, const Extended& right);
    friend Extended operator*(const Extended& left, const Extended& right);
    // The two operations for every operand, by the general steps: the operators take the common
    // cases (finite operands, a normal result) on a shorter path, which must give the same value
    // and fault as these for every operand (the tests compare them).
    static Extended generalSum(const Extended& left, const Extended& right);
    static Extended generalProduct(const Extended& left, const Extended& right);
    static bool generalAtLeast(const Extended& left, const Extended& right);
    // left >= right, ordered: a NaN on either side is the invalid-operation fault.
    friend bool atLeast(const Extended& left, const Extended& right);
    // Equal kind, sign and bits: a test of representation, never a fault (NaNs compare equal).
    friend bool identical(const Extended& left, const Extended& right) {
        return left.kind_ == right.kind_ && left.negative_ == right.negative_ && left.exponent_ == right.exponent_ &&
               left.significand_ == right.significand_;
    }

    // A finite value of unbounded exponent, (high:low) x 2^(exponent - 127) with the top bit of
    // high set, plus `sticky` when non-zero bits lie below low: what an exact operation gives
    // before its rounding. Rounds it to extended; `overflow` tells whether the rounded value lies
    // beyond the largest finite one, which then comes back as an infinity.
    struct Exact {
        bool negative;
        std::int64_t exponent;
        std::uint64_t high;
        std::uint64_t low;
        bool sticky;
    };
    static Extended rounded(const Exact& exact, bool& overflow);

private:
    static Extended fromSingleOtherwise(float value);
    float toSingleOtherwise() const;
    EXTENDED_SHORT_PATH static Extended operationResult(bool negative, std::int64_t exponent, std::uint64_t high,
                                                        std::uint64_t low, bool sticky) {
        // The common case in registers: a normal result, kept in the high word and decided by the
        // low one. All else takes the general rounding.
        if (exponent >= kMinExponent && exponent <= kMaxExponent && (high != 0 || low != 0)) {
            // Up by one unit when the low word is above half of it, or half with an odd high
            // word: worked out without a branch, as the low word's bits are as good as random.
            const std::uint64_t half = low >> 63;
            const std::uint64_t rest = ((low << 1) != 0 || sticky) ? 1 : 0;
            const std::uint64_t up = half & (rest | (high & 1));
            if (up == 0 || high != ~std::uint64_t{0}) { // (all ones rounded up carries out)
                return Extended(Kind::Finite, negative, static_cast<int>(exponent), high + up);
            }
        }
        return generalResult(Exact{negative, exponent, high, low, sticky});
    }
    static Extended generalResult(const Exact& exact);
    static constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
    static constexpr std::uint64_t kLowHalf = 0xFFFFFFFFU;
    constexpr Extended(Kind kind, bool negative, int exponent, std::uint64_t significand)
        : kind_(kind), negative_(negative), exponent_(exponent), significand_(significand) {}
    static Extended special(Kind kind, bool negative) { return Extended(kind, negative, 0, 0); }

    Kind kind_ = Kind::Zero;
    bool negative_ = false;
    int exponent_ = 0;
    std::uint64_t significand_ = 0;
};

// The common product: finite operands, one of them with its low 32 significand bits zero (a
// widened single, or a double of 32 significant bits or fewer), so that the exact product is
// two 32 x 64-bit products, within 128 bits with its low 32 bits zero.
EXTENDED_SHORT_PATH Extended operator*(const Extended& left, const Extended& right) {
    if (left.kind_ != Extended::Kind::Finite || right.kind_ != Extended::Kind::Finite) {
        return Extended::generalProduct(left, right);
    }
    std::uint64_t wide = left.significand_;
    std::uint64_t narrow = right.significand_;
    if ((narrow & Extended::kLowHalf) != 0) {
        if ((wide & Extended::kLowHalf) != 0) {
            return Extended::generalProduct(left, right);
        }
        wide = right.significand_;
        narrow = left.significand_;
    }
    // wide x (r x 2^32) = ((wide >> 32) x r) x 2^64 + ((wide & low) x r) x 2^32, each product
    // below 2^64, their sum's high word below 2^64 as the whole is below 2^128.
    const std::uint64_t r = narrow >> 32;
    const std::uint64_t lower = (wide & Extended::kLowHalf) * r;
    std::uint64_t high = (wide >> 32) * r + (lower >> 32);
    std::uint64_t low = lower << 32;
    // Both significands from 2^63 on: the product's top bit is at 127 or 126.
    std::int64_t exponent = static_cast<std::int64_t>(left.exponent_) + right.exponent_ + 1;
    // One bit left when the top bit is at 126, without a branch: either is as likely.
    const std::uint64_t shift = 1 - (high >> 63);
    high = (high << shift) | ((low >> 63) & shift);
    low <<= shift;
    exponent -= static_cast<std::int64_t>(shift);
    return Extended::operationResult(left.negative_ != right.negative_, exponent, high, low, false);
}

// The common sum: finite operands less than 64 binades apart. The smaller one's significand then
// spreads over the two words exactly, shifted left by one bit at least in the low word, so the
// sum or difference is exact in 128 bits, and so is a carry's shift right by one.
EXTENDED_SHORT_PATH Extended operator+(const Extended& left, const Extended& right) {
    if (left.kind_ != Extended::Kind::Finite || right.kind_ != Extended::Kind::Finite) {
        return Extended::generalSum(left, right);
    }
    const bool leftLarger = left.exponent_ > right.exponent_ ||
                            (left.exponent_ == right.exponent_ && left.significand_ >= right.significand_);
    const Extended& large = leftLarger ? left : right;
    const Extended& small = leftLarger ? right : left;
    const int distance = large.exponent_ - small.exponent_;
    if (distance >= 64) {
        return Extended::generalSum(left, right);
    }
    const std::uint64_t smallHigh = small.significand_ >> distance;
    const std::uint64_t smallLow = distance == 0 ? 0 : small.significand_ << (64 - distance);
    std::int64_t exponent = large.exponent_;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    if (large.negative_ == small.negative_) {
        high = large.significand_ + smallHigh;
        // Carried out: 2^64 + high, one bit right. (Without a branch: two terms of one size
        // carry as often as not.)
        const std::uint64_t carry = high < smallHigh ? 1 : 0;
        low = (smallLow >> carry) | ((high & carry) << 63);
        high = (high >> carry) | (carry << 63);
        exponent += static_cast<std::int64_t>(carry);
    } else {
        // |large| >= |small|, so the difference is not negative.
        high = large.significand_ - smallHigh - (smallLow != 0 ? 1 : 0);
        low = std::uint64_t{0} - smallLow;
        if (high == 0) {
            return Extended::generalSum(left, right); // all but the low word cancelled
        }
        const int shift = std::countl_zero(high);
        if (shift != 0) {
            high = (high << shift) | (low >> (64 - shift));
            low <<= shift;
            exponent -= shift;
        }
    }
    return Extended::operationResult(large.negative_, exponent, high, low, false);
}

// The common comparison: finite operands, by sign, then exponent, then significand.
inline bool atLeast(const Extended& left, const Extended& right) {
    if (left.kind_ != Extended::Kind::Finite || right.kind_ != Extended::Kind::Finite) {
        return Extended::generalAtLeast(left, right);
    }
    if (left.negative_ != right.negative_) {
        return right.negative_;
    }
    const bool above = left.exponent_ > right.exponent_ ||
                       (left.exponent_ == right.exponent_ && left.significand_ > right.significand_);
    const bool below = left.exponent_ < right.exponent_ ||
                       (left.exponent_ == right.exponent_ && left.significand_ < right.significand_);
    return left.negative_ ? !above : !below;
}

inline Extended widen(float value) { return Extended::fromSingle(value); }
inline Extended widen(double value) { return Extended::fromDouble(value); }

// The store of an extended value into a single.
inline float storeSingle(const Extended& value) { return value.toSingle(); }
