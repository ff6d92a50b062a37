#include "resistance/model.h"

#include <array>
#include <cstddef>

namespace {

// Each class's constants as the expressions take them, widened once, and what depends on them
// alone: the square of the reference speed and a fixed c. The same operations as on each call,
// so the same bits.
struct WideCoefficients {
    Extended aPerTonne;
    Extended aPerAxle;
    Extended bPerTonne;
    Extended cFactor;
    Extended referenceSpeed;
    // pow(referenceSpeed, 2.0): the power function takes an integral exponent by repeated
    // multiplication, so this is the speed times itself, rounded once to extended.
    Extended squareSpeed;
    float fixedC; // c for CRule::Fixed, the factor stored as a single
};

WideCoefficients widened(const ClassCoefficients& k) {
    const Extended speed = widen(k.referenceSpeed);
    return {widen(k.aPerTonne), widen(k.aPerAxle), widen(k.bPerTonne), widen(k.cFactor),
            speed,              speed * speed,     storeSingle(widen(k.cFactor))};
}

const std::array<WideCoefficients, kVehicleClassCount> kWideCoefficients = [] {
    std::array<WideCoefficients, kVehicleClassCount> wide{};
    for (std::size_t i = 0; i < kVehicleClassCount; ++i) {
        wide[i] = widened(classCoefficients[i]);
    }
    return wide;
}();

} // namespace

ResistanceModel buildResistanceModel(VehicleClass vehicleClass, const VehicleInputs& inputs) {
    const ClassCoefficients& k = coefficientsOf(vehicleClass);
    const WideCoefficients& w = kWideCoefficients[static_cast<std::size_t>(vehicleClass)];
    ResistanceModel model;
    model.coefficients = &k;

    // Each product rounds to extended, then their sum, and only the stored sum to single; the
    // grouping is part of the result.
    const Extended weight = widen(inputs.weight);
    const Extended weightTerm = weight * w.aPerTonne;
    const Extended axleTerm = widen(inputs.axles) * w.aPerAxle;
    model.a = storeSingle(weightTerm + axleTerm);
    model.b = storeSingle(weight * w.bPerTonne);
    switch (k.cRule) {
    case CRule::DragTimesArea:
        // (dragCoefficient x 0.573) x frontalArea, never dragCoefficient x (0.573 x frontalArea).
        model.c = storeSingle((widen(inputs.dragCoefficient) * w.cFactor) * widen(inputs.frontalArea));
        break;
    case CRule::Fixed:
        model.c = w.fixedC;
        break;
    case CRule::LengthTimesFactor:
        model.c = storeSingle(widen(inputs.length) * w.cFactor);
        break;
    }
    // The square term first, then b V, then a plus that, then the two partial results.
    const Extended squareTerm = w.squareSpeed * widen(model.c);
    const Extended linearTerm = widen(model.b) * w.referenceSpeed;
    const Extended partial = widen(model.a) + linearTerm;
    model.targetResistance = storeSingle(squareTerm + partial);
    return model;
}
