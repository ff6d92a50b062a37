// Everything that differs between the six vehicle classes in the computation, in one table.
#pragma once

#include "extended/extended.h"

#include <array>
#include <cstddef>
#include <optional>

enum class VehicleClass {
    Locomotive,
    PassengerCar,
    FreightCar,
    TofcCar,
    HighSpeedLocomotive,
    HighSpeedPassengerCar,
};
inline constexpr std::size_t kVehicleClassCount = 6;

// The class menu's keys, in either case: L, P, F and T choose a class; H is the high-speed
// menu's, where L and P choose the high-speed ones. None for any other key.
constexpr std::optional<VehicleClass> menuClass(char key) {
    switch (key) {
    case 'L':
    case 'l':
        return VehicleClass::Locomotive;
    case 'P':
    case 'p':
        return VehicleClass::PassengerCar;
    case 'F':
    case 'f':
        return VehicleClass::FreightCar;
    case 'T':
    case 't':
        return VehicleClass::TofcCar;
    default:
        return std::nullopt;
    }
}
constexpr std::optional<VehicleClass> highSpeedMenuClass(char key) {
    switch (menuClass(key).value_or(VehicleClass::FreightCar)) {
    case VehicleClass::Locomotive:
        return VehicleClass::HighSpeedLocomotive;
    case VehicleClass::PassengerCar:
        return VehicleClass::HighSpeedPassengerCar;
    default:
        return std::nullopt;
    }
}

// How the speed-squared term c is formed.
enum class CRule {
    DragTimesArea,     // (dragCoefficient x cFactor) x frontalArea
    Fixed,             // cFactor alone
    LengthTimesFactor, // length x cFactor
};

enum class LineFormat { Standard, HighSpeed };

// Each constant holds exactly the value of the double or the single it is stored as (the
// literal's suffix says which: 6.4 is the double 6.4000000000000003553, 0.91F the single
// 0.910000026226043701171875), and enters every expression with that value, widened exactly to
// extended. Speeds are in m/s: 0.44704 m/s is 1 mph.
struct ClassCoefficients {
    double aPerTonne;
    double aPerAxle;
    double bPerTonne;
    CRule cRule;
    double cFactor;
    double referenceSpeed; // 100 mph or 250 mph
    double modelSpeed;     // the reference speed less 1 mph, to three decimals
    double exponent;       // of the friction model's speed term
    // pow(modelSpeed, exponent), correctly rounded to extended: the power value of the friction
    // model. A constant, since the arguments are; one ulp of it changes some lines.
    Extended power;
    LineFormat lineFormat;
};

extern const std::array<ClassCoefficients, kVehicleClassCount> classCoefficients;

const ClassCoefficients& coefficientsOf(VehicleClass vehicleClass);
