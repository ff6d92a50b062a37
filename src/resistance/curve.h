// A vehicle's two resistances across speeds, for the eye: the resistance model the search aims
// at, and the model behind its friction line. They meet at the reference speed only, where the
// search compares them; below it a builder sees by how much the line's power law parts from the
// model. In double precision: a picture or a table at four digits needs no more, and no result
// line is ever made from them (the line comes from the search alone).
#pragma once

#include "resistance/model.h"
#include "resistance/search.h" // kMetresPerSecondPerMph

#include <optional>
#include <vector>

// The axis of speeds runs from 0 to this many times the reference speed.
inline constexpr double kCurveAxisFactor = 1.2;

// The class's reference speed in mph: 100, or 250 for the high-speed classes.
double referenceSpeedMph(const ClassCoefficients& coefficients);

// The end of the axis of speeds in whole mph: 120, or 300.
int curveAxisEndMph(const ClassCoefficients& coefficients);

// R1(v) = a + b v + c v^2, in N, v in m/s.
double modelResistanceAt(const ResistanceModel& model, double speed);

// R2(v), in N, v in m/s, from the searched friction coefficient t and the class's exponent e:
// a + t v below 1 mph, a + t (1 mph) + t (v - 1 mph)^e from 1 mph on. At the model speed plus
// 1 mph it is the resistance the search compared with R1.
double frictionLineResistanceAt(const ResistanceModel& model, double speed);

// Both at one speed; no friction line when the model cannot reach the vehicle's resistance.
struct CurvePoint {
    double mph = 0;
    double model = 0;              // R1, N
    double frictionLine = 0;       // R2, N, when reached
    bool reached = false;
};

// R2 less R1, in per cent of R1: nothing beyond the model's reach, or where R1 is 0.
std::optional<double> differencePercent(const CurvePoint& point);

// Every whole mph from 0 to the axis's end.
std::vector<CurvePoint> curvePoints(const ResistanceModel& model, bool reached);

// Both at one speed in mph.
CurvePoint curvePointAt(const ResistanceModel& model, bool reached, double mph);
