// How well a vehicle's friction line fits its resistance model across speeds: the two curves of
// resistance/curve.h as a table (--curve) and as a picture (--plot), for one vehicle. For the eye
// only: the result line, made by the search, never comes from them.
#pragma once

#include "resistance/coefficients.h"
#include "resistance/model.h"

#include <string>
#include <string_view>

// One vehicle as the search left it.
struct FitVehicle {
    VehicleClass vehicleClass = VehicleClass::Locomotive;
    VehicleInputs inputs;
    ResistanceModel model;  // a, b, c; its t only when reached
    bool reached = false;   // the friction model reaches the vehicle's resistance
    std::string_view line;  // the result line, "\n"-ended, when reached
};

// A number to four significant digits, in plain decimals ("3.502", "0.6950", "-45.23", "12350",
// "0"): what a spreadsheet and a reader of the picture both take at once; an infinity or a NaN as
// the result line writes it ("+INF", "-INF", "+NAN").
std::string fourDigits(double value);

// The table of --curve, "\n"-ended lines: a header, then a row for every whole mph from 0 to 1.2
// times the reference speed: mph, resistance_model_kN, friction_line_kN, difference_percent (the
// friction line's less the model's, in per cent of the model's). Beyond the model's reach the
// last two cells are empty, as they are for the difference where the model's resistance is 0.
std::string fitTable(const FitVehicle& vehicle);

// The picture of --plot: a standalone SVG of 640 x 400 (no script, nothing referred to outside
// it) with both curves, their axes, the reference speed where they meet, a legend, the vehicle
// and its values as its title, the result line, and both resistances at 25, 50, 75 and 100% of
// the reference speed. Beyond the model's reach it shows the model's curve alone and says why.
std::string fitPicture(const FitVehicle& vehicle);
