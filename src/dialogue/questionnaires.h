// The high-speed menu and the questionnaire of each vehicle class.
#pragma once

#include "resistance/model.h"

#include <optional>

// The answers, kept for the whole run: axles and dragCoefficient are preset for every vehicle,
// weight, frontalArea and length keep the last value any vehicle stored.
extern VehicleInputs vehicleInputs;

// The key read at the class menu, and at the high-speed menu in its place.
extern unsigned char typeLetter;

// Shows the high-speed menu and reads typeLetter: L or l is the high-speed locomotive, P or p
// the high-speed passenger car, any other key no class.
std::optional<VehicleClass> askHighSpeedClass();

// Shows the class's questionnaire and stores each answer in its field of vehicleInputs.
// Returns false, at once, when the keys end before an answer's first digit: the answers are
// then incomplete. A number that the end of the keys completes is an answer like any other.
bool askVehicleInputs(VehicleClass vehicleClass);
