#include "resistance/model.h"

#include "extended/estimate.h"

#include <array>
#include <cstddef>

namespace {

// Each class's constants as the expressions take them, widened once, and the square of the
// reference speed, which depends on them alone: the same operations as on each call, so the
// same bits. One table for each of the two ways of evaluating (extended/estimate.h).
template <typename Number>
struct WideCoefficients {
    Number aPerTonne;
    Number aPerAxle;
    Number bPerTonne;
    Number cFactor;
    Number referenceSpeed;
    // pow(referenceSpeed, 2.0): the power function takes an integral exponent by repeated
    // multiplication, so this is the speed times itself, rounded once to extended.
    Number squareSpeed;
};

template <typename Number>
WideCoefficients<Number> widened(const ClassCoefficients& k) {
    const Number speed = Number::fromDouble(k.referenceSpeed);
    return {Number::fromDouble(k.aPerTonne), Number::fromDouble(k.aPerAxle), Number::fromDouble(k.bPerTonne),
            Number::fromDouble(k.cFactor),   speed,                          speed * speed};
}

template <typename Number>
using WideTable = std::array<WideCoefficients<Number>, kVehicleClassCount>;

template <typename Number>
WideTable<Number> widenedTable() {
    WideTable<Number> wide{};
    for (std::size_t i = 0; i < kVehicleClassCount; ++i) {
        wide[i] = widened<Number>(classCoefficients[i]);
    }
    return wide;
}

const BothWays<WideTable> kWideCoefficients{widenedTable<Extended>(), widenedTable<Estimate>()};

template <typename Number>
const WideCoefficients<Number>& wideCoefficients(std::size_t index) {
    return kWideCoefficients.of<Number>()[index];
}

// c for CRule::Fixed: the factor stored as a single.
const std::array<float, kVehicleClassCount> kFixedC = [] {
    std::array<float, kVehicleClassCount> fixed{};
    for (std::size_t i = 0; i < kVehicleClassCount; ++i) {
        fixed[i] = storeSingle(widen(classCoefficients[i].cFactor));
    }
    return fixed;
}();

} // namespace

ResistanceModel buildResistanceModel(VehicleClass vehicleClass, const VehicleInputs& inputs) {
    const ClassCoefficients& k = coefficientsOf(vehicleClass);
    const auto index = static_cast<std::size_t>(vehicleClass);
    ResistanceModel model;
    model.coefficients = &k;

    // Each product rounds to extended, then their sum, and only the stored sum to single; the
    // grouping is part of the result. Each expression is written once for both evaluations.
    model.a = storedQuickly([&]<typename Number>(Number) {
        const WideCoefficients<Number>& w = wideCoefficients<Number>(index);
        return Number::fromSingle(inputs.weight) * w.aPerTonne + Number::fromSingle(inputs.axles) * w.aPerAxle;
    });
    model.b = storedQuickly([&]<typename Number>(Number) {
        return Number::fromSingle(inputs.weight) * wideCoefficients<Number>(index).bPerTonne;
    });
    switch (k.cRule) {
    case CRule::DragTimesArea:
        // (dragCoefficient x 0.573) x frontalArea, never dragCoefficient x (0.573 x frontalArea).
        model.c = storedQuickly([&]<typename Number>(Number) {
            return (Number::fromSingle(inputs.dragCoefficient) * wideCoefficients<Number>(index).cFactor) *
                   Number::fromSingle(inputs.frontalArea);
        });
        break;
    case CRule::Fixed:
        model.c = kFixedC[index];
        break;
    case CRule::LengthTimesFactor:
        model.c = storedQuickly([&]<typename Number>(Number) {
            return Number::fromSingle(inputs.length) * wideCoefficients<Number>(index).cFactor;
        });
        break;
    }
    // The square term first, then b V, then a plus that, then the two partial results.
    model.targetResistance = storedQuickly([&]<typename Number>(Number) {
        const WideCoefficients<Number>& w = wideCoefficients<Number>(index);
        const Number squareTerm = w.squareSpeed * Number::fromSingle(model.c);
        const Number linearTerm = Number::fromSingle(model.b) * w.referenceSpeed;
        const Number partial = Number::fromSingle(model.a) + linearTerm;
        return squareTerm + partial;
    });
    return model;
}
