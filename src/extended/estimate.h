// A quick look at an extended expression: the same operations carried out in the machine's
// double, each with a bound on how far its value may lie from what the extended operations give.
// Where no single's rounding boundary lies within that bound of the double value, the store of
// the extended value is the single the double value rounds to, and the integer arithmetic is
// not needed. Where one does (about once in 2^25 values), or the value is no normal one well
// inside the single range (zero, a denormal, one near the overflow, an infinity, a NaN), the
// estimate decides nothing and the caller evaluates the expression in extended. So the stored
// singles are those of the extended arithmetic, on every machine: the estimate only saves
// work, never changes a value.
//
// Why the bound holds: each operation of both evaluations is correctly rounded, the double's
// with a relative error of at most 2^-53 (an absolute one of at most 2^-1075 among its
// denormals), the extended's at most 2^-64. An operand's own bound e carries over to a sum as
// e, to a product as e times the other operand's magnitude (and e x e'). Each operation adds
// 2^-51 of its magnitude, more than its two roundings, and 2^-1000; the store takes twice the
// bound, more than the roundings of the bound's own arithmetic. A fused multiply-add only
// makes the double's value and the bound's closer.
#pragma once

#include "extended/extended.h"

#include <cfloat> // FLT_EVAL_METHOD
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

class Estimate {
public:
    constexpr Estimate() = default;

    // Exactly: every single and every double is one.
    static Estimate fromSingle(float value) { return {static_cast<double>(value), 0}; }
    static Estimate fromDouble(double value) { return {value, 0}; }
    // An extended value, its significand cut to the double's 53 bits: less than 2^-52 of it
    // lost. Beyond the double's normal range, or not finite, nothing is known of it.
    static Estimate fromExtended(const Extended& value) {
        if (value.kind() == Extended::Kind::Zero) {
            return {value.negative() ? -0.0 : 0.0, 0};
        }
        if (value.kind() != Extended::Kind::Finite || value.exponent() < -1022 || value.exponent() > 1023) {
            return unknown();
        }
        const std::uint64_t bits = (value.negative() ? std::uint64_t{1} << 63 : 0) |
                                   (static_cast<std::uint64_t>(value.exponent() + 1023) << 52) |
                                   ((value.significand() >> 11) & ((std::uint64_t{1} << 52) - 1));
        const double cut = bitCast<double>(bits);
        return {cut, std::fabs(cut) * 0x1p-52};
    }

    double value() const { return value_; }
    double bound() const { return bound_; }

    friend Estimate operator+(const Estimate& left, const Estimate& right) {
        const double sum = left.value_ + right.value_;
        return {sum, left.bound_ + right.bound_ + (kRelative * std::fabs(sum) + kAbsolute)};
    }
    friend Estimate operator*(const Estimate& left, const Estimate& right) {
        const double product = left.value_ * right.value_;
        return {product, std::fabs(left.value_) * right.bound_ + std::fabs(right.value_) * left.bound_ +
                             left.bound_ * right.bound_ + (kRelative * std::fabs(product) + kAbsolute)};
    }

    // The single the extended value is stored as, when the estimate tells it.
    std::optional<float> storedSingle() const {
#if FLT_EVAL_METHOD == 0
        // Well inside the normal singles (which also leaves out NaN), and a margin far below a
        // single's unit there (a NaN one too), so that both ends convert to singles of one sign.
        const double magnitude = std::fabs(value_);
        const double margin = 2 * bound_;
        if (!(magnitude >= 0x1p-100 && magnitude <= 0x1p100 && margin <= magnitude * 0x1p-30)) {
            return std::nullopt;
        }
        const auto low = static_cast<float>(value_ - margin);
        const auto high = static_cast<float>(value_ + margin);
        if (low != high) {
            return std::nullopt;
        }
        return low;
#else
        return std::nullopt; // doubles evaluated wider than double: no bound is proven for them
#endif
    }

private:
    static constexpr double kRelative = 0x1p-51;
    static constexpr double kAbsolute = 0x1p-1000;
    constexpr Estimate(double value, double bound) : value_(value), bound_(bound) {}
    static Estimate unknown() {
        return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    }

    double value_ = 0;
    double bound_ = 0;
};

// A value made ready for each way of evaluating (a constant widened, a table of them), for the
// expressions written once for both: of<Number>() is the one of the way being evaluated.
template <template <typename> class Of>
struct BothWays {
    Of<Extended> extended;
    Of<Estimate> estimate;

    template <typename Number>
    const Of<Number>& of() const {
        if constexpr (std::is_same_v<Number, Extended>) {
            return extended;
        } else {
            return estimate;
        }
    }
};
template <typename Number>
using Itself = Number; // BothWays<Itself>: one value

// The store of an expression written once for both arithmetics, as a function of a value of the
// type to evaluate it in: by the estimate when it tells, else in extended.
template <typename Expression>
float storedQuickly(const Expression& expression) {
    if (const std::optional<float> quick = expression(Estimate{}).storedSingle()) {
        return *quick;
    }
    return storeSingle(expression(Extended{}));
}
