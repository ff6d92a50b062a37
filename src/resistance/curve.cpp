/*
 * Samples a searched model at whole-mph steps, converting each to m/s and evaluating both
 * resistances there in double. The search must run first, since its t shapes the friction line and
 * its result is what callers pass as reached.
 */
#include "resistance/curve.h"

#include <cmath>

double referenceSpeedMph(const ClassCoefficients& coefficients) {
    // 44.704 / 0.44704 and 111.76 / 0.44704 round to exactly 100 and 250.
    return std::round(coefficients.referenceSpeed / kMetresPerSecondPerMph);
}

int curveAxisEndMph(const ClassCoefficients& coefficients) {
    return static_cast<int>(std::lround(kCurveAxisFactor * referenceSpeedMph(coefficients)));
}

double modelResistanceAt(const ResistanceModel& model, double speed) {
    const double a = model.a;
    const double b = model.b;
    const double c = model.c;
    return a + b * speed + c * speed * speed;
}

double frictionLineResistanceAt(const ResistanceModel& model, double speed) {
    const double a = model.a;
    const double t = model.frictionCoefficient;
    // Below 1 mph the power's base would be negative, and std::pow gives NaN for that with
    // exponent 1.8. At exactly 1 mph the power is 0, so the branches meet.
    if (speed < kMetresPerSecondPerMph) {
        return a + t * speed;
    }
    return a + t * kMetresPerSecondPerMph +
           t * std::pow(speed - kMetresPerSecondPerMph, model.coefficients->exponent);
}

CurvePoint curvePointAt(const ResistanceModel& model, bool reached, double mph) {
    const double speed = mph * kMetresPerSecondPerMph;
    CurvePoint point;
    point.mph = mph;
    point.model = modelResistanceAt(model, speed);
    point.reached = reached;
    // A failed search leaves t at 0, which would give a flat line at a.
    if (reached) {
        point.frictionLine = frictionLineResistanceAt(model, speed);
    }
    return point;
}

std::optional<double> differencePercent(const CurvePoint& point) {
    if (!point.reached || point.model == 0) {
        return std::nullopt;
    }
    // Negative where the friction line lies lower: R1 200 and R2 190 give -5.
    return (point.frictionLine - point.model) / point.model * 100;
}

std::vector<CurvePoint> curvePoints(const ResistanceModel& model, bool reached) {
    const int end = curveAxisEndMph(*model.coefficients);
    std::vector<CurvePoint> points;
    // Both ends count: 0 to 120 makes 121 points, indexed by mph.
    points.reserve(static_cast<std::size_t>(end) + 1);
    for (int mph = 0; mph <= end; ++mph) {
        points.push_back(curvePointAt(model, reached, mph));
    }
    return points;
}
