#include "resistance/search.h"

#include "console/screen.h"

#include <algorithm>

float frictionModelResistance(const Extended& power, float a, float t) {
    const Extended wideT = widen(t);
    // The power term first, then t x 0.44704, then a plus that, then the two partial results.
    const Extended powerTerm = power * wideT;
    const Extended linearTerm = wideT * widen(kMetresPerSecondPerMph);
    const Extended partial = widen(a) + linearTerm;
    return storeSingle(powerTerm + partial);
}

float nextFrictionCoefficient(float t) { return storeSingle(widen(t) + widen(kFrictionStep)); }

float frictionCoefficientAt(std::uint32_t step) {
    const auto run = std::upper_bound(kStepRuns.begin(), kStepRuns.end(), step,
                                      [](std::uint32_t n, const StepRun& r) { return n < r.firstStep; }) -
                     1;
    // Exact in double: the product has at most 48 significant bits, and the sum is t_n itself.
    return static_cast<float>(static_cast<double>(run->start) +
                              static_cast<double>(step - run->firstStep) * static_cast<double>(run->step));
}

// Stepping t from 0 while R1 >= R2 computes R2 at t0, t0, t1, t2, ... and stops at the first t_j
// whose R2 exceeds R1, with t = t_(j+1) (or at once, t = 0, when R1 < a). R2 never falls as t
// grows (every operation and rounding in it is monotone), so that t_j is found by bisection
// over the step numbers, with the same R2 values and comparisons the steps would meet there.
// (No R2 can overflow: with a finite a, R2 stays within 1.7e9 of it; with an infinite a it is
// that infinity. A NaN meets the first comparison, as it would.)
bool searchFrictionCoefficient(ResistanceModel& model) {
    const Extended& power = model.coefficients->power;
    const Extended target = widen(model.targetResistance);
    const float a = model.a;
    auto resistanceAt = [&](std::uint32_t step) { return frictionModelResistance(power, a, frictionCoefficientAt(step)); };
    auto exceeds = [&](float resistance) { return !atLeast(target, widen(resistance)); };

    model.frictionCoefficient = 0;
    model.modelResistance = resistanceAt(0);
    if (exceeds(model.modelResistance)) {
        return true; // R1 < a: t stays 0
    }
    if (!exceeds(resistanceAt(kLastStep))) {
        return false;
    }
    std::uint32_t low = 0;          // R2 at t_low does not exceed R1
    std::uint32_t high = kLastStep; // R2 at t_high does
    while (high - low > 1) {
        const std::uint32_t middle = low + (high - low) / 2;
        (exceeds(resistanceAt(middle)) ? high : low) = middle;
    }
    model.modelResistance = resistanceAt(high);
    model.frictionCoefficient = frictionCoefficientAt(high + 1);
    return true;
}

void printFrictionLine(const ResistanceModel& model) {
    clearWindow();
    if (model.coefficients->lineFormat == LineFormat::Standard) {
        standardPrint(kStandardLineFormat, model.a, model.frictionCoefficient);
    } else {
        standardPrint(kHighSpeedLineFormat, model.a, model.frictionCoefficient,
                      static_cast<float>(model.coefficients->exponent));
    }
}

void printBeyondReach() {
    clearWindow();
    setTextColour(12);
    consolePrint(kBeyondReachText);
}
