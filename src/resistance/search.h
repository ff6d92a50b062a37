// The friction coefficient search and the result line.
#pragma once

#include "resistance/model.h"

// The step of t: the double 0.01, added in extended and stored as a single each time.
inline constexpr double kFrictionStep = 0.01;
// 1 mph in m/s, the double in the friction model's linear term.
inline constexpr double kMetresPerSecondPerMph = 0.44704;
// Where t stops growing: from 2^18 on, t + 0.01 rounds back to t. The search can only succeed
// below it, and every vehicle's t passes through exactly this value on its way there.
inline constexpr float kLastFrictionCoefficient = 262144.0F;

// R2 = pow(modelSpeed, exponent) x t + (a + t x 0.44704), stored as a single.
float frictionModelResistance(long double power, float a, float t);

// The power value of the class: pow(modelSpeed, exponent) at extended precision.
long double frictionModelPower(const ClassCoefficients& coefficients);

// Steps t up from 0 by 0.01 while R1 >= R2, setting modelResistance and frictionCoefficient.
// Returns false, without stepping, when no t can make R2 exceed R1 (R1 beyond the model's reach,
// or infinite): the search would never end.
bool searchFrictionCoefficient(ResistanceModel& model);

// Clears the window and writes the model's FrictionLine to standard output.
void printFrictionLine(const ResistanceModel& model);

// Where the line would stand, for a vehicle the search could not match.
void printBeyondReach();

inline constexpr char kStandardLineFormat[] =
    "%4.0fN/m/s          0            1mph          %2.2fN/m/s     1.8\n";
inline constexpr char kHighSpeedLineFormat[] =
    "%4.0fN/m/s          0            1mph          %2.2fN/m/s     %1.2f\n";
inline constexpr char kBeyondReachText[] = " This vehicle's resistance is beyond what the friction model can match.\n\r";
