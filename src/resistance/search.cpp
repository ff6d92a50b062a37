#include "resistance/search.h"

#include "extended/estimate.h"
#include "numbertext/number_format.h"
#include "runtime/bit_cast.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// 0.44704 widened, once.
const BothWays<Itself> kWideMetresPerSecondPerMph{widen(kMetresPerSecondPerMph),
                                                  Estimate::fromDouble(kMetresPerSecondPerMph)};

// R2 = power x t + (a + t x 0.44704): the power term first, then t x 0.44704, then a plus that,
// then the two partial results. Written once for both evaluations (extended/estimate.h).
template <typename Number>
Number resistanceExpression(const Number& power, const Number& wideA, float t) {
    const Number wideT = Number::fromSingle(t);
    const Number powerTerm = power * wideT;
    const Number linearTerm = wideT * kWideMetresPerSecondPerMph.of<Number>();
    const Number partial = wideA + linearTerm;
    return powerTerm + partial;
}

// The power and a, widened both ways.
template <typename Number>
struct WideTerms {
    Number power;
    Number a;
};

BothWays<WideTerms> wideTerms(const Extended& power, float a) {
    return {{power, widen(a)}, {Estimate::fromExtended(power), Estimate::fromSingle(a)}};
}

// R2 stored.
float resistanceAt(const BothWays<WideTerms>& terms, float t) {
    return storedQuickly([&]<typename Number>(Number) {
        const WideTerms<Number>& wide = terms.of<Number>();
        return resistanceExpression(wide.power, wide.a, t);
    });
}

} // namespace

// In extended alone: the tests' reference for the steps.
float frictionModelResistance(const Extended& power, float a, float t) {
    return storeSingle(resistanceExpression(power, widen(a), t));
}

float nextFrictionCoefficient(float t) { return storeSingle(widen(t) + widen(kFrictionStep)); }

namespace {

using StepRunIterator = decltype(kStepRuns)::const_iterator;

StepRunIterator runOf(std::uint32_t step) {
    return std::upper_bound(kStepRuns.begin(), kStepRuns.end(), step,
                            [](std::uint32_t n, const StepRun& r) { return n < r.firstStep; }) -
           1;
}

// t_n in its run. Exact in double: the product has at most 48 significant bits, and the sum is
// t_n itself.
float coefficientInRun(const StepRun& run, std::uint32_t step) {
    return static_cast<float>(static_cast<double>(run.start) +
                              static_cast<double>(step - run.firstStep) * static_cast<double>(run.step));
}

// The run of a step, looked up from the run of a step near it: the search's probes mostly fall
// in the run of its first guess.
StepRunIterator runNear(StepRunIterator near, std::uint32_t step) {
    if (step >= near->firstStep && (near + 1 == kStepRuns.end() || step < (near + 1)->firstStep)) {
        return near;
    }
    return runOf(step);
}

} // namespace

float frictionCoefficientAt(std::uint32_t step) { return coefficientInRun(*runOf(step), step); }

namespace {

// value x 2^exponent, as std::ldexp gives it, by one multiplication where 2^exponent is a normal
// double and the product stays one (the power constants' case).
double scaledByPowerOfTwo(double value, int exponent) {
    constexpr int kBias = 1023;
    constexpr int kFractionBits = 52;
    if (exponent > -kBias + 64 && exponent < kBias - 64 && value < 0x1p64) {
        return value * bitCast<double>(static_cast<std::uint64_t>(exponent + kBias) << kFractionBits);
    }
    return std::ldexp(value, exponent);
}

// The step whose t makes R2 about R1, from the model in double: R2 = a + t x (power + 0.44704).
// Only a place to start looking.
std::uint32_t stepNear(const Extended& power, float a, float target) {
    if (power.kind() != Extended::Kind::Finite) {
        return 0;
    }
    const double slope = scaledByPowerOfTwo(static_cast<double>(power.significand()), power.exponent() - 63) +
                         kMetresPerSecondPerMph;
    const double t = (static_cast<double>(target) - static_cast<double>(a)) / slope;
    if (!(t > 0)) {
        return 0;
    }
    const auto run = std::upper_bound(kStepRuns.begin(), kStepRuns.end(), t,
                                      [](double value, const StepRun& r) { return value < static_cast<double>(r.start); }) -
                     1;
    if (run + 1 == kStepRuns.end()) {
        return kLastStep;
    }
    const double steps = std::floor((t - static_cast<double>(run->start)) / static_cast<double>(run->step));
    const double last = static_cast<double>((run + 1)->firstStep);
    return static_cast<std::uint32_t>(std::min(static_cast<double>(run->firstStep) + steps + 1, last));
}

} // namespace

// Stepping t from 0 while R1 >= R2 computes R2 at t0, t0, t1, t2, ... and stops at the first t_j
// whose R2 exceeds R1, with t = t_(j+1) (or at once, t = 0, when R1 < a). R2 never falls as t
// grows (every operation and rounding in it is monotone), so that t_j is found by bisection
// over the step numbers, with the same R2 values and comparisons the steps would meet there.
// (No R2 can overflow: with a finite a, R2 stays within 1.7e9 of it; with an infinite a it is
// that infinity. A NaN meets the first comparison, at whichever step, and faults as the steps'
// first comparison would.)
bool searchFrictionCoefficient(ResistanceModel& model) {
    const Extended& power = model.coefficients->power;
    const Extended target = widen(model.targetResistance);
    const float a = model.a;
    const BothWays<WideTerms> terms = wideTerms(power, a);
    StepRunIterator run = kStepRuns.begin();
    auto coefficientAt = [&](std::uint32_t step) {
        run = runNear(run, step);
        return coefficientInRun(*run, step);
    };
    auto resistanceAt = [&](std::uint32_t step) { return ::resistanceAt(terms, coefficientAt(step)); };
    auto exceeds = [&](float resistance) { return !atLeast(target, widen(resistance)); };

    // From a first guess, steps growing from 1 toward the boundary until it is bracketed (or t
    // 0 exceeds: t stays 0; or t_last does not: no t will do), then bisection within. The
    // guess only saves evaluations: every bound is set by an exact one.
    model.frictionCoefficient = 0;
    std::uint32_t probe = stepNear(power, a, model.targetResistance);
    float resistance = resistanceAt(probe);
    const bool above = exceeds(resistance);
    std::uint32_t low = 0;          // R2 at t_low does not exceed R1, once bracketed
    std::uint32_t high = kLastStep; // R2 at t_high does
    float highResistance = resistance;
    (above ? high : low) = probe;
    for (std::uint32_t distance = 1;; distance = distance < kLastStep ? distance * 2 : distance) {
        if (above) {
            if (high == 0) {
                model.modelResistance = highResistance; // R1 < a
                return true;
            }
            probe = high > distance ? high - distance : 0;
        } else {
            if (low == kLastStep) {
                return false;
            }
            probe = kLastStep - low > distance ? low + distance : kLastStep;
        }
        resistance = resistanceAt(probe);
        if (exceeds(resistance)) {
            high = probe;
            highResistance = resistance;
            if (!above) {
                break;
            }
        } else {
            low = probe;
            if (above) {
                break;
            }
        }
    }
    while (high - low > 1) {
        const std::uint32_t middle = low + (high - low) / 2;
        resistance = resistanceAt(middle);
        if (exceeds(resistance)) {
            high = middle;
            highResistance = resistance;
        } else {
            low = middle;
        }
    }
    model.modelResistance = highResistance;
    model.frictionCoefficient = coefficientAt(high + 1);
    return true;
}

namespace {

// The two line formats, taken apart once, for their two and three values.
constexpr CompiledFormat kStandardLine = compileFormat(kStandardLineFormat, 2);
constexpr CompiledFormat kHighSpeedLine = compileFormat(kHighSpeedLineFormat, 3);
static_assert(kStandardLine.complete && kHighSpeedLine.complete);

} // namespace

std::size_t frictionLineText(const ResistanceModel& model, std::span<char> out, FrictionLineValues& placed) {
    placed.format = model.coefficients->lineFormat;
    if (model.coefficients->lineFormat == LineFormat::Standard) {
        const std::array values{static_cast<double>(model.a), static_cast<double>(model.frictionCoefficient)};
        return expandCompiled(kStandardLine, values, out, placed.numbers);
    }
    const std::array values{static_cast<double>(model.a), static_cast<double>(model.frictionCoefficient),
                            static_cast<double>(static_cast<float>(model.coefficients->exponent))};
    return expandCompiled(kHighSpeedLine, values, out, placed.numbers);
}

std::size_t frictionLineText(const ResistanceModel& model, std::span<char> out) {
    FrictionLineValues placed;
    return frictionLineText(model, out, placed);
}

namespace {

// The values the formats hold as text: the second and third of both, the last of the standard
// one.
constexpr std::string_view kZeroValue = "0";
constexpr std::string_view kMphValue = "1";
constexpr std::string_view kStandardExponent = "1.8";
} // namespace

std::array<std::string_view, 5> frictionValuesOf(std::string_view line, const FrictionLineValues& values) {
    const auto number = [&](std::size_t i) { return line.substr(values.numbers[i].start, values.numbers[i].length); };
    return {number(0), kZeroValue, kMphValue, number(1),
            values.format == LineFormat::Standard ? kStandardExponent : number(2)};
}
