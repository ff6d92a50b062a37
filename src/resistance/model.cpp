#include "resistance/model.h"

#include "runtime/fpenv.h"

ResistanceModel buildResistanceModel(VehicleClass vehicleClass, const VehicleInputs& inputs) {
    const ClassCoefficients& k = coefficientsOf(vehicleClass);
    ResistanceModel model;
    model.coefficients = &k;
    clearFloatingPointFlags();

    // Each product rounds to extended, then their sum, and only the stored sum to single; the
    // grouping is part of the result.
    const long double weight = inputs.weight;
    model.a = storeSingle((weight * k.aPerTonne) + (static_cast<long double>(inputs.axles) * k.aPerAxle));
    model.b = storeSingle(weight * k.bPerTonne);
    switch (k.cRule) {
    case CRule::DragTimesArea:
        // (dragCoefficient x 0.573) x frontalArea, never dragCoefficient x (0.573 x frontalArea).
        model.c = storeSingle((static_cast<long double>(inputs.dragCoefficient) * k.cFactor) *
                              static_cast<long double>(inputs.frontalArea));
        break;
    case CRule::Fixed:
        model.c = storeSingle(k.cFactor);
        break;
    case CRule::LengthTimesFactor:
        model.c = storeSingle(static_cast<long double>(inputs.length) * k.cFactor);
        break;
    }
    // pow(referenceSpeed, 2.0): the power function takes an integral exponent by repeated
    // multiplication, so this is the speed times itself, rounded once to extended.
    const long double squareSpeed = k.referenceSpeed * k.referenceSpeed;
    // The square term first, then b V, then a plus that, then the two partial results.
    const long double speedTerm = squareSpeed * static_cast<long double>(model.c);
    model.targetResistance = storeSingle(
        speedTerm + (static_cast<long double>(model.a) + (static_cast<long double>(model.b) * k.referenceSpeed)));
    return model;
}
