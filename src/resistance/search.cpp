#include "resistance/search.h"

#include "console/screen.h"
#include "runtime/fpenv.h"

#include <cmath>

long double frictionModelPower(const ClassCoefficients& coefficients) {
    // powl on the stored double or single: its result is the extended one the line depends on
    // (917.84120087421147 for the standard classes, 6405.8295746880832 for the high-speed ones).
    return callLibrary([&] { return std::pow(coefficients.modelSpeed, coefficients.exponent); });
}

float frictionModelResistance(long double power, float a, float t) {
    const long double wideT = t;
    // The power term first, then t x 0.44704, then a plus that, then the two partial results.
    const long double powerTerm = power * wideT;
    return storeSingle(powerTerm + (static_cast<long double>(a) +
                                    (wideT * static_cast<long double>(kMetresPerSecondPerMph))));
}

bool searchFrictionCoefficient(ResistanceModel& model) {
    clearFloatingPointFlags();
    const long double power = frictionModelPower(*model.coefficients);
    const float target = model.targetResistance;
    float t = 0;
    model.frictionCoefficient = t;
    model.modelResistance = frictionModelResistance(power, model.a, t);
    // R2 never falls as t grows (every operation and rounding in it is monotone), and t stops at
    // kLastFrictionCoefficient; so when R2 there still does not exceed R1, no step ever will.
    if (atLeast(target, model.modelResistance) &&
        atLeast(target, frictionModelResistance(power, model.a, kLastFrictionCoefficient))) {
        return false;
    }
    while (atLeast(target, model.modelResistance)) {
        model.modelResistance = frictionModelResistance(power, model.a, t);
        // t stays at or below kLastFrictionCoefficient, so this store can neither overflow nor
        // be invalid: it needs no test of the flags, which would double the cost of a pass.
        t = static_cast<float>(static_cast<long double>(t) + static_cast<long double>(kFrictionStep));
    }
    model.frictionCoefficient = t;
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
