// Everything that differs between the six vehicle classes in the computation, in one table.
#pragma once

#include <array>
#include <cstddef>

enum class VehicleClass {
    Locomotive,
    PassengerCar,
    FreightCar,
    TofcCar,
    HighSpeedLocomotive,
    HighSpeedPassengerCar,
};
inline constexpr std::size_t kVehicleClassCount = 6;

// How the speed-squared term c is formed.
enum class CRule {
    DragTimesArea,     // (dragCoefficient x cFactor) x frontalArea
    Fixed,             // cFactor alone
    LengthTimesFactor, // length x cFactor
};

enum class LineFormat { Standard, HighSpeed };

// Each constant holds exactly the value of the double or the single it was stored as in the
// original program (the literal's suffix says which: 6.4 is the double 6.4000000000000003553,
// 0.91F the single 0.910000026226043701171875), and enters every expression with that value.
// Speeds are in m/s: 0.44704 m/s is 1 mph.
struct ClassCoefficients {
    long double aPerTonne;
    long double aPerAxle;
    long double bPerTonne;
    CRule cRule;
    long double cFactor;
    long double referenceSpeed; // 100 mph or 250 mph
    long double modelSpeed;     // the reference speed less 1 mph, to three decimals
    long double exponent;       // of the friction model's speed term
    LineFormat lineFormat;
};

extern const std::array<ClassCoefficients, kVehicleClassCount> classCoefficients;

const ClassCoefficients& coefficientsOf(VehicleClass vehicleClass);
