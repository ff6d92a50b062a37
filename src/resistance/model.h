// The running resistance of one vehicle: the terms a, b, c and the target resistance R1 at the
// class's reference speed. Every expression is evaluated in the extended format
// (extended/extended.h) and rounded to a single only where a value is stored; most stores are
// told by the estimate in double (extended/estimate.h), which gives the same single.
#pragma once

#include "resistance/coefficients.h"

// The answers of the questionnaires, each stored as a single.
struct VehicleInputs {
    float axles = 0;           // number of axles
    float weight = 0;          // metric tons
    float frontalArea = 0;     // square metres
    float dragCoefficient = 0; // dimensionless
    float length = 0;          // metres
};

struct ResistanceModel {
    const ClassCoefficients* coefficients = nullptr;
    float a = 0;                   // N, independent of speed; the line's first value
    float b = 0;                   // N per m/s
    float c = 0;                   // N per (m/s)^2
    float targetResistance = 0;    // R1 = a + b V + c V^2 at the reference speed, N
    float modelResistance = 0;     // R2, set by the search
    float frictionCoefficient = 0; // t, set by the search; the line's fourth value
};

ResistanceModel buildResistanceModel(VehicleClass vehicleClass, const VehicleInputs& inputs);
