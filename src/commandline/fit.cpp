#include "commandline/fit.h"

#include "commandline/vehicle.h"
#include "resistance/curve.h"
#include "runtime/chars.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The curves are in newtons and the output in kilonewtons; Scale keeps its bounds in kilonewtons
// but takes newtons in y(), so this factor is applied there and must not be applied by its callers
// as well.
constexpr double kNewtonsPerKilonewton = 1000;

// The picture's frame, in its own pixels: a 640 x 400 drawing, the plot on the left, the
// legend and the table of four speeds on the right, the result line along the bottom.
constexpr int kWidth = 640;
constexpr int kHeight = 400;
// The plot is 376 wide and 252 high. The margin of 64 on its left holds the tick numbers, which
// end at 56, and the turned axis name at 18. Below 312 come the speed numbers at 330 and the axis
// name at 347, clear of the result line's heading at 372.
constexpr double kPlotLeft = 64;
constexpr double kPlotRight = 440;
constexpr double kPlotTop = 60;
constexpr double kPlotBottom = 312;
// The panel begins 16 to the right of the plot, and the last column of its table ends at 634, just
// inside the width of 640; moving it right pushes that column out of the picture.
constexpr double kPanelLeft = 456;

// Colours that stay apart for the colour-blind (the blue and the vermilion of Okabe and Ito's
// palette) and in grey, where the friction line's dashes tell it from the solid model.
constexpr std::string_view kModelColour = "#0072B2";
// The curve and its sample in the legend both take colour and dashes from these constants, so a
// change here keeps the two alike.
constexpr std::string_view kLineColour = "#D55E00";
constexpr std::string_view kLineDashes = "8 4";

// The reference speed's fractions that the picture's table gives.
constexpr std::array<double, 4> kTableFractions = {0.25, 0.5, 0.75, 1.0};

// The class as its menu names it.
std::string_view classTitle(VehicleClass vehicleClass) {
    switch (vehicleClass) {
    case VehicleClass::Locomotive:
        return "Locomotive";
    case VehicleClass::PassengerCar:
        return "Passenger car";
    case VehicleClass::FreightCar:
        return "Freight car";
    case VehicleClass::TofcCar:
        return "Trailer on flat car (TOFC)";
    case VehicleClass::HighSpeedLocomotive:
        return "High-speed locomotive";
    case VehicleClass::HighSpeedPassengerCar:
        return "High-speed passenger car";
    }
    // Reached only by a value outside the enumerators above; the title then starts with the colon.
    return "";
}

// "d.ddde+XX" (or "d.ddde-XX"), as scientificText writes it, in plain decimals: "695.0",
// "0.06950", "12350".
std::string plainDecimal(std::string_view scientific) {
    // The text must hold an 'e' with an exponent after it, as only a finite number gives;
    // fourDigits answers infinities and NaN before they come here.
    const std::size_t e = scientific.find('e');
    std::string digits(1, scientific[0]);
    // With no decimals asked for there is one digit and nothing between it and the 'e' to take.
    if (e > 1) {
        digits += scientific.substr(2, e - 2);
    }
    int exponent = 0;
    const std::string_view exponentText = scientific.substr(e + 1);
    // std::from_chars takes a minus sign but no plus sign, so a '+' is stepped over; otherwise the
    // exponent would stay 0.
    std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);
    const auto decimals = static_cast<int>(digits.size()) - 1;
    // The point falls at or after the last digit, so zeros fill the places up to it: "1.235e+04"
    // has digits 1235, three decimals and exponent 4, and one zero makes "12350".
    if (exponent >= decimals) {
        return digits + std::string(static_cast<std::size_t>(exponent - decimals), '0');
    }
    if (exponent >= 0) {
        // The point falls among the digits: "6.950e+02" gives 6950 with the point after three
        // digits, "695.0". The closing zero stays, since it is one of the significant digits.
        const auto point = static_cast<std::size_t>(exponent + 1);
        return digits.substr(0, point) + "." + digits.substr(point);
    }
    // Below 1, the zeros after the point are one fewer than the negative exponent: "6.950e-02"
    // gets one zero, then 6950, so "0.06950".
    return "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
}

// An infinity or a NaN as the result line writes it: "+INF", "-INF", "+NAN".
std::string nonFinite(double value) {
    return std::string(std::signbit(value) ? "-" : "+") + (std::isnan(value) ? "NAN" : "INF");
}

// The value with `decimals` digits after the first, exactly rounded, in plain decimals.
std::string significant(double value, int decimals) {
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    if (value == 0) {
        return "0";
    }
    std::array<char, 64> text{};
    char* end = scientificText(text.data(), text.data() + text.size(), std::fabs(value), decimals);
    return (value < 0 ? "-" : "") + plainDecimal(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
}

// The shortest text that reads back as the single: a stored answer as it was typed (50, 10.5).
std::string shortest(float value) {
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    for (int decimals = 0; decimals < 9; ++decimals) {
        std::array<char, 64> text{};
        char* end = scientificText(text.data(), text.data() + text.size(), std::fabs(value), decimals);
        float back = 0;
        if (singleFromText(text.data(), end, back) && back == std::fabs(value)) {
            return significant(value, decimals);
        }
    }
    return significant(value, 8); // (nine digits always read back)
}

// Fixed decimals, exactly rounded, the same on every platform. A value that rounds to zero is
// written "0", never "-0".
std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) {
        value = 0;
    }
    std::array<char, 400> text{};
    char* end = fixedText(text.data(), text.data() + text.size(), std::fabs(value), decimals);
    return (value < 0 ? "-" : "") + std::string(text.data(), end);
}

// A pixel coordinate: a tenth of a pixel is finer than any screen shows.
std::string pixel(double value) { return fixed(value, 1); }

std::string kilonewtons(double newtons) { return fourDigits(newtons / kNewtonsPerKilonewton); }

// The answers the class's questionnaire reads, with their units: "4 axles, 50 t".
std::string inputsText(const FitVehicle& vehicle) {
    VehicleInputs inputs = vehicle.inputs; // (fieldOf gives a place to store)
    std::string text;
    // The order of the answers and which of them appear come from fieldsRead alone; a field the
    // class does not read is never shown, even if inputs holds a value for it.
    for (const VehicleField field : fieldsRead(vehicle.vehicleClass)) {
        const float value = fieldOf(inputs, field);
        if (!text.empty()) {
            text += ", ";
        }
        switch (field) {
        case VehicleField::Axles:
            text += shortest(value) + (value == 1 ? " axle" : " axles");
            break;
        case VehicleField::Weight:
            text += shortest(value) + " t";
            break;
        case VehicleField::Area:
            text += "area " + shortest(value) + " m\u00b2";
            break;
        case VehicleField::Drag:
            text += "drag " + shortest(value);
            break;
        case VehicleField::Length:
            text += "length " + shortest(value) + " m";
            break;
        }
    }
    return text;
}

// The model's values, and the friction line's when there is one.
std::string valuesText(const FitVehicle& vehicle) {
    // The model's coefficients pointer is followed only for a reached vehicle here, but fitPicture
    // follows it in either case, so it must be set.
    const ResistanceModel& model = vehicle.model;
    std::string text = "a = " + fourDigits(model.a) + " N, b = " + fourDigits(model.b) + " N/(m/s), c = " +
                       fourDigits(model.c) + " N/(m/s)\u00b2";
    if (vehicle.reached) {
        text += ", t = " + fourDigits(model.frictionCoefficient) +
                ", e = " + fourDigits(model.coefficients->exponent);
    }
    return text;
}

// Round steps for an axis: 1, 2, 2.5 or 5 times a power of ten, about five to the top.
double axisStep(double top) {
    // top must be above 0, for the logarithm's sake; fitPicture sees to that. The step is never
    // below a fifth of top and at most twice as large: 23 gives 4.6 and so 5, while 30 gives 6,
    // beyond every multiple tried, and so 10.
    const double rough = top / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double multiple : {1.0, 2.0, 2.5, 5.0}) {
        if (multiple * power >= rough) {
            return multiple * power;
        }
    }
    return 10 * power;
}

// The decimals a multiple of the step needs.
int stepDecimals(double step) {
    for (int decimals = 0; decimals < 12; ++decimals) {
        const double scaled = step * std::pow(10.0, decimals);
        // The tolerance is relative to the scaled step, because a tiny step is close to 0 and an
        // absolute tolerance would take it for a whole number. 2.5 is no whole number but 25 is,
        // so it needs one decimal; 0.05 needs two.
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled) {
            return decimals;
        }
    }
    return 12;
}

// The axis of resistances runs from bottomKilonewtons (0, or below it when a curve goes below
// 0) to topKilonewtons, each a multiple of its step.
struct Scale {
    double endMph = 0;
    double bottomKilonewtons = 0;
    double topKilonewtons = 0;
    // The axis's numbers are in kN times 10^thousands3 (kN, MN, GN): never more than four
    // digits before the point, so that they stay clear of the axis's name.
    int thousands3 = 0;
    // endMph must be above 0 before this is called.
    double x(double mph) const { return kPlotLeft + mph / endMph * (kPlotRight - kPlotLeft); }
    // SVG's y grows downwards, so a greater resistance is taken away from the plot's bottom edge.
    // With an axis from 0 to 20 kN, 5000 N lies a quarter of 252 up, at 249. The top must differ
    // from the bottom, or this divides by zero.
    double y(double newtons) const {
        return kPlotBottom - (newtons / kNewtonsPerKilonewton - bottomKilonewtons) /
                                 (topKilonewtons - bottomKilonewtons) * (kPlotBottom - kPlotTop);
    }
};

// Text and attributes go in as markup, unescaped: addLegend relies on this to pass a tspan. A
// caller must therefore hand over text in which '<' and '&' are already fit for XML. y is the
// baseline, not the top of the letters.
void addText(std::string& svg, double x, double y, std::string_view text, std::string_view attributes = {}) {
    svg += "<text x=\"" + pixel(x) + "\" y=\"" + pixel(y) + "\"";
    if (!attributes.empty()) {
        svg += ' ';
        svg += attributes;
    }
    svg += '>';
    svg += text;
    svg += "</text>\n";
}

void addLine(std::string& svg, double x1, double y1, double x2, double y2, std::string_view attributes) {
    svg += "<line x1=\"" + pixel(x1) + "\" y1=\"" + pixel(y1) + "\" x2=\"" + pixel(x2) + "\" y2=\"" + pixel(y2) +
           "\" " + std::string(attributes) + "/>\n";
}

// The grid, the ticks and their numbers, and the axes' names.
void addAxes(std::string& svg, const Scale& scale, double mphStep, double kilonewtonStep) {
    const double unit = std::pow(10.0, 3 * scale.thousands3);
    // The decimals are those of the step in the unit shown, not in kilonewtons: a step of 2500 kN
    // on an axis in MN is 2.5 and needs one.
    const int decimals = stepDecimals(kilonewtonStep / unit);
    const auto ticks =
        static_cast<int>(std::lround((scale.topKilonewtons - scale.bottomKilonewtons) / kilonewtonStep));
    for (int i = 0; i <= ticks; ++i) {
        // Each tick is worked out from its index, so rounding errors do not add up along the axis.
        const double value = scale.bottomKilonewtons + i * kilonewtonStep;
        const double y = scale.y(value * kNewtonsPerKilonewton);
        addLine(svg, kPlotLeft, y, kPlotRight, y, "stroke=\"#d9d9d9\" stroke-width=\"1\"");
        addLine(svg, kPlotLeft - 5, y, kPlotLeft, y, "stroke=\"#000000\" stroke-width=\"1\"");
        // The baseline sits 4 below the grid line, which centres the digits on it.
        addText(svg, kPlotLeft - 8, y + 4, fixed(value / unit, decimals), "text-anchor=\"end\" font-size=\"11\"");
    }
    const auto mphTicks = static_cast<int>(std::lround(scale.endMph / mphStep));
    for (int i = 0; i <= mphTicks; ++i) {
        const double mph = i * mphStep;
        const double x = scale.x(mph);
        addLine(svg, x, kPlotTop, x, kPlotBottom, "stroke=\"#d9d9d9\" stroke-width=\"1\"");
        addLine(svg, x, kPlotBottom, x, kPlotBottom + 5, "stroke=\"#000000\" stroke-width=\"1\"");
        addText(svg, x, kPlotBottom + 18, fixed(mph, 0), "text-anchor=\"middle\" font-size=\"11\"");
    }
    // The frame follows the grid so that its black edges cover the grey lines drawn along them.
    svg += "<rect x=\"" + pixel(kPlotLeft) + "\" y=\"" + pixel(kPlotTop) + "\" width=\"" +
           pixel(kPlotRight - kPlotLeft) + "\" height=\"" + pixel(kPlotBottom - kPlotTop) +
           "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
    addText(svg, (kPlotLeft + kPlotRight) / 2, kPlotBottom + 35, "speed (mph)", "text-anchor=\"middle\"");
    constexpr std::array<std::string_view, 3> kUnits = {"kN", "MN", "GN"};
    // Past GN the unit is spelt as a power: thousands3 of 3 gives "10^9 kN".
    const std::string unitName = scale.thousands3 < static_cast<int>(kUnits.size())
                                     ? std::string(kUnits[static_cast<std::size_t>(scale.thousands3)])
                                     : "10^" + std::to_string(3 * scale.thousands3) + " kN";
    svg += "<text transform=\"translate(18 " + pixel((kPlotTop + kPlotBottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">resistance (" + unitName + ")</text>\n";
}

// With frictionLine set, every point's frictionLine is plotted without a look at its reached flag,
// so the caller must ask for that curve only when the vehicle is reached.
void addCurve(std::string& svg, const Scale& scale, const std::vector<CurvePoint>& points, bool frictionLine) {
    svg += frictionLine ? "<polyline class=\"friction-line\" fill=\"none\" stroke=\"" + std::string(kLineColour) +
                              "\" stroke-width=\"2.5\" stroke-dasharray=\"" + std::string(kLineDashes) + "\""
                        : "<polyline class=\"resistance-model\" fill=\"none\" stroke=\"" +
                              std::string(kModelColour) + "\" stroke-width=\"2.5\"";
    svg += " stroke-linejoin=\"round\" points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CurvePoint& point = points[i];
        if (i > 0) {
            svg += ' ';
        }
        svg += pixel(scale.x(point.mph)) + ',' + pixel(scale.y(frictionLine ? point.frictionLine : point.model));
    }
    svg += "\"/>\n";
}

// The legend: each curve by its formula, with its stroke.
void addLegend(std::string& svg, bool reached) {
    double y = 72;
    addText(svg, kPanelLeft, y, "v: speed in m/s", "font-size=\"11\"");
    y += 22;
    addLine(svg, kPanelLeft, y - 4, kPanelLeft + 28, y - 4,
            "stroke=\"" + std::string(kModelColour) + "\" stroke-width=\"2.5\"");
    addText(svg, kPanelLeft + 34, y, "resistance model", "font-size=\"11\"");
    // The formula is in m/s, unlike the axis in mph, which is why the legend starts by saying what
    // v is.
    addText(svg, kPanelLeft + 34, y + 15, "R1 = a + b\u00b7v + c\u00b7v\u00b2", "font-size=\"11\"");
    if (!reached) {
        return;
    }
    // The friction line's entry runs from 134 to 164, above the table's heading at 196; a further
    // line in the legend must fit into that gap.
    y += 40;
    addLine(svg, kPanelLeft, y - 4, kPanelLeft + 28, y - 4,
            "stroke=\"" + std::string(kLineColour) + "\" stroke-width=\"2.5\" stroke-dasharray=\"" +
                std::string(kLineDashes) + "\"");
    addText(svg, kPanelLeft + 34, y, "friction line", "font-size=\"11\"");
    addText(svg, kPanelLeft + 34, y + 15, "R2 = a + t\u00b7(1 mph)", "font-size=\"11\"");
    // The exponent is a smaller, raised tspan, which works because addText leaves markup alone.
    addText(svg, kPanelLeft + 34, y + 30,
            "+ t\u00b7(v \u2212 1 mph)<tspan dy=\"-4\" font-size=\"8\">e</tspan>", "font-size=\"11\"");
}

// Both resistances at four speeds, with the friction line's difference: each column's numbers
// end at its right edge.
void addSpeedTable(std::string& svg, const FitVehicle& vehicle, double referenceMph) {
    constexpr std::array<double, 4> kColumnEnds = {kPanelLeft + 26, kPanelLeft + 76, kPanelLeft + 120,
                                                   kPanelLeft + 178};
    constexpr std::string_view kCell = "font-size=\"11\" text-anchor=\"end\"";
    constexpr std::string_view kHeading = "font-size=\"11\" text-anchor=\"end\" font-weight=\"bold\"";
    double y = 196;
    addText(svg, kPanelLeft, y, "Both at four speeds", "font-size=\"11\"");
    y += 18;
    addText(svg, kColumnEnds[0], y, "mph", kHeading);
    addText(svg, kColumnEnds[1], y, "R1 kN", kHeading);
    addText(svg, kColumnEnds[2], y, "R2 kN", kHeading);
    addText(svg, kColumnEnds[3], y, "R2\u2212R1", kHeading);
    for (const double fraction : kTableFractions) {
        y += 16;
        // The point is computed afresh and not looked up among the curve's points, since a quarter
        // of the reference speed need not be one of them.
        const CurvePoint point = curvePointAt(vehicle.model, vehicle.reached, fraction * referenceMph);
        // Narrowing to a single lets shortest find the few digits that name the speed.
        addText(svg, kColumnEnds[0], y, shortest(static_cast<float>(point.mph)), kCell);
        addText(svg, kColumnEnds[1], y, kilonewtons(point.model), kCell);
        const std::optional<double> difference = differencePercent(point);
        addText(svg, kColumnEnds[2], y, point.reached ? kilonewtons(point.frictionLine) : "\u2013", kCell);
        // The difference has its own test: it can be missing although the friction line is there,
        // when the model's resistance is 0.
        addText(svg, kColumnEnds[3], y, difference ? fourDigits(*difference) + "%" : "\u2013", kCell);
    }
}

} // namespace

std::string fourDigits(double value) { return significant(value, 3); } // (+INF, +NAN as the result line has them)

std::string fitTable(const FitVehicle& vehicle) {
    std::string table = "mph,resistance_model_kN,friction_line_kN,difference_percent\n";
    for (const CurvePoint& point : curvePoints(vehicle.model, vehicle.reached)) {
        const std::optional<double> difference = differencePercent(point);
        // An absent value leaves its cell empty but keeps its comma, so each row has the header's
        // four cells.
        table += std::to_string(std::lround(point.mph)) + ',' + kilonewtons(point.model) + ',' +
                 (point.reached ? kilonewtons(point.frictionLine) : "") + ',' +
                 (difference ? fourDigits(*difference) : "") + '\n';
    }
    return table;
}

std::string fitPicture(const FitVehicle& vehicle) {
    const ClassCoefficients& coefficients = *vehicle.model.coefficients;
    const std::vector<CurvePoint> points = curvePoints(vehicle.model, vehicle.reached);
    const double referenceMph = referenceSpeedMph(coefficients);
    // Both extremes start at 0, so the axis takes in zero however far from it the curves run. For
    // the same reason the 0.0 put in for an unreached friction line changes neither.
    double most = 0;
    double least = 0;
    for (const CurvePoint& point : points) {
        most = std::max({most, point.model, point.reached ? point.frictionLine : 0.0});
        least = std::min({least, point.model, point.reached ? point.frictionLine : 0.0});
    }
    Scale scale;
    scale.endMph = curveAxisEndMph(coefficients);
    const double span = (most - least) / kNewtonsPerKilonewton;
    // The span is 0 only when all resistances are 0; axisStep cannot take that, so a fixed step
    // stands in.
    const double kilonewtonStep = span > 0 ? axisStep(span) : 0.2;
    // The bounds are rounded outwards to whole steps. From -3 to 23.4 kN the span is 26.4 and the
    // step 10, so the axis runs from -10 to 30.
    scale.topKilonewtons = std::ceil(most / kNewtonsPerKilonewton / kilonewtonStep) * kilonewtonStep;
    scale.bottomKilonewtons = std::floor(least / kNewtonsPerKilonewton / kilonewtonStep) * kilonewtonStep;
    // With all resistances 0 both bounds are 0; one step is added so that Scale::y has a height to
    // divide by.
    if (scale.topKilonewtons <= scale.bottomKilonewtons) {
        scale.topKilonewtons = scale.bottomKilonewtons + kilonewtonStep;
    }
    // The bottom is never above 0, so its negation is its size, and the longer number on either
    // side of zero settles the unit. 12000 kN becomes 12 MN, while 9000 kN stays as it is.
    const double widest = std::max(scale.topKilonewtons, -scale.bottomKilonewtons);
    while (widest / std::pow(10.0, 3 * scale.thousands3) >= 10000) {
        ++scale.thousands3;
    }
    // A fifth of the reference speed puts a grid line, with its number, on the reference speed
    // itself.
    const double mphStep = referenceMph / 5;

    const std::string title = std::string(classTitle(vehicle.vehicleClass)) + ": " + inputsText(vehicle);
    const CurvePoint meeting = curvePointAt(vehicle.model, vehicle.reached, referenceMph);
    const std::string reference = shortest(static_cast<float>(referenceMph)) + " mph";
    // An XML declaration must be the very first thing in the document, so nothing may be added to
    // svg before it.
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
           std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " + std::to_string(kHeight) +
           "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\" font-size=\"12\" fill=\"#000000\">\n";
    // The title and desc elements are not drawn; they give viewers and screen readers the picture
    // in words.
    svg += "<title>" + title + ": resistance model and friction line</title>\n";
    svg += "<desc>" +
           (vehicle.reached
                ? "The vehicle's resistance model R1 and its friction line's model R2 from 0 to " +
                      fixed(scale.endMph, 0) + " mph; they meet at the reference speed, " + reference + ", at " +
                      kilonewtons(meeting.model) + " kN."
                : "The vehicle's resistance model R1 from 0 to " + fixed(scale.endMph, 0) +
                      " mph. No friction line: its resistance at " + reference +
                      " is beyond what the friction model can match.") +
           "</desc>\n";
    // An SVG has no background of its own; this one is painted first, as it would cover anything
    // drawn earlier.
    svg += "<rect width=\"" + std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
           "\" fill=\"#ffffff\"/>\n";
    addText(svg, 16, 22, title, "font-size=\"15\" font-weight=\"bold\"");
    addText(svg, 16, 41, valuesText(vehicle), "font-size=\"12\"");
    addAxes(svg, scale, mphStep, kilonewtonStep);
    addCurve(svg, scale, points, false);
    // The dashed line goes over the solid one, so the model shows through the gaps where the two
    // run together.
    if (vehicle.reached) {
        addCurve(svg, scale, points, true);
        // The reference speed, where the search made the two meet: the line's t is one step past
        // the first whose friction line exceeds the model, so the line stands one or two steps of
        // t above it there, and the mark between the two.
        const double x = scale.x(referenceMph);
        const double meetingY = (scale.y(meeting.model) + scale.y(meeting.frictionLine)) / 2;
        addLine(svg, x, kPlotTop, x, kPlotBottom, "stroke=\"#000000\" stroke-width=\"1\" stroke-dasharray=\"2 3\"");
        svg += "<circle class=\"meeting-point\" cx=\"" + pixel(x) + "\" cy=\"" + pixel(meetingY) +
               "\" r=\"4.5\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\"/>\n";
        // The label ends just left of the reference line, because the space to its right, up to
        // the plot's edge, is narrower.
        addText(svg, x - 4, kPlotTop + 14, reference, "text-anchor=\"end\" font-size=\"11\"");
    } else {
        addText(svg, kPlotLeft + 10, kPlotTop + 18, "No friction line: beyond the friction model's reach",
                "font-size=\"12\" font-weight=\"bold\"");
        addText(svg, kPlotLeft + 10, kPlotTop + 34, "at " + reference + " (see below)", "font-size=\"11\"");
    }
    addLegend(svg, vehicle.reached);
    addSpeedTable(svg, vehicle, referenceMph);
    addText(svg, 16, 372, "Result line, as pasted into the vehicle's definition:", "font-size=\"11\"");
    if (vehicle.reached) {
        // The view is shortened, not the text it points to. Line ends have to go because
        // xml:space="preserve" would show them as spaces; that attribute is there to keep runs of
        // spaces, so the line can be copied out as it stands.
        std::string_view line = vehicle.line;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.remove_suffix(1);
        }
        addText(svg, 16, 389, line,
                "font-family=\"DejaVu Sans Mono, Consolas, monospace\" font-size=\"11\" xml:space=\"preserve\"");
    } else {
        addText(svg, 16, 389, "none: this vehicle's resistance is beyond what the friction model can match",
                "font-size=\"11\"");
    }
    svg += "</svg>\n";
    return svg;
}
