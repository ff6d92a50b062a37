#include "resistance/model.h"

ResistanceModel buildResistanceModel(VehicleClass vehicleClass, const VehicleInputs& inputs) {
    const ClassCoefficients& k = coefficientsOf(vehicleClass);
    ResistanceModel model;
    model.coefficients = &k;

    // Each product rounds to extended, then their sum, and only the stored sum to single; the
    // grouping is part of the result.
    const Extended weight = widen(inputs.weight);
    const Extended weightTerm = weight * widen(k.aPerTonne);
    const Extended axleTerm = widen(inputs.axles) * widen(k.aPerAxle);
    model.a = storeSingle(weightTerm + axleTerm);
    model.b = storeSingle(weight * widen(k.bPerTonne));
    switch (k.cRule) {
    case CRule::DragTimesArea:
        // (dragCoefficient x 0.573) x frontalArea, never dragCoefficient x (0.573 x frontalArea).
        model.c = storeSingle((widen(inputs.dragCoefficient) * widen(k.cFactor)) * widen(inputs.frontalArea));
        break;
    case CRule::Fixed:
        model.c = storeSingle(widen(k.cFactor));
        break;
    case CRule::LengthTimesFactor:
        model.c = storeSingle(widen(inputs.length) * widen(k.cFactor));
        break;
    }
    // pow(referenceSpeed, 2.0): the power function takes an integral exponent by repeated
    // multiplication, so this is the speed times itself, rounded once to extended.
    const Extended speed = widen(k.referenceSpeed);
    const Extended squareSpeed = speed * speed;
    // The square term first, then b V, then a plus that, then the two partial results.
    const Extended squareTerm = squareSpeed * widen(model.c);
    const Extended linearTerm = widen(model.b) * speed;
    const Extended partial = widen(model.a) + linearTerm;
    model.targetResistance = storeSingle(squareTerm + partial);
    return model;
}
