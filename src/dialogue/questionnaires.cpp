/*
 * Asks the user for a rail vehicle's figures and leaves the answers in state shared with the rest
 * of the dialogue. Each vehicle class has a table of questions, and every question carries a
 * pointer to the field its answer fills, so a single loop serves all classes. The high-speed menu
 * runs first when the class menu's key was H, and its result then selects the table. Both
 * functions report the end of the keys to their caller instead of ending the program.
 */
#include "dialogue/questionnaires.h"

#include "console/scan.h"
#include "console/screen.h"

#include <array>
#include <span>

VehicleInputs vehicleInputs;
unsigned char typeLetter = 0;

namespace {

// The answer goes into the field as typed: a hint is only shown, and no unit is converted here.
struct Question {
    const char* text; // in white
    const char* hint; // in light green, or none
    float VehicleInputs::*field;
};

constexpr char kAreaHint[] = "\n\r   [1 square meter=10.73 square feet]    ";
constexpr char kLengthHint[] = "\n\r   [1 meter=3.275 feet]    ";

constexpr std::array kLocomotive = {
    Question{"\n\r How many axles does this locomotive have? ", nullptr, &VehicleInputs::axles},
    Question{"\n\r What is the frontal area of this locomotive in square meters?", kAreaHint,
             &VehicleInputs::frontalArea},
    Question{"\n\r What is the drag coefficient of this locomotive(enter 1 if unsure)? ", nullptr,
             &VehicleInputs::dragCoefficient},
    Question{"\n\r What is the weight of this locomotive in metric tons? ", nullptr, &VehicleInputs::weight},
};

// Fields without a question here are left alone: after a locomotive with a frontal area of 10,
// frontalArea is still 10 once these answers are in.
constexpr std::array kPassengerCar = {
    Question{"\n\r How many axles does this passenger car have? ", nullptr, &VehicleInputs::axles},
    Question{"\n\r What is the weight of this passenger car in metric tons? ", nullptr, &VehicleInputs::weight},
};

constexpr std::array kFreightCar = {
    Question{"\n\r How many axles does this freight car have? ", nullptr, &VehicleInputs::axles},
    Question{"\n\r What is the weight of this freight car in metric tons? ", nullptr, &VehicleInputs::weight},
};

constexpr std::array kTofcCar = {
    Question{"\n\r How many axles does this TOFC car have? ", nullptr, &VehicleInputs::axles},
    Question{"\n\r What is the weight of this TOFC car in metric tons? ", nullptr, &VehicleInputs::weight},
};

constexpr std::array kHighSpeedLocomotive = {
    Question{"\n\r How many axles does this high-speed locomotive have? ", nullptr, &VehicleInputs::axles},
    Question{"\n\r What is the frontal area of this high-speed locomotive in square meters?", kAreaHint,
             &VehicleInputs::frontalArea},
    Question{"\n\r What is the drag coefficient of this high-speed locomotive? ", nullptr,
             &VehicleInputs::dragCoefficient},
    Question{"\n\r What is the weight of this high-speed locomotive in metric tons? ", nullptr,
             &VehicleInputs::weight},
};

constexpr std::array kHighSpeedPassengerCar = {
    Question{"\n\r How many axles does this high-speed passenger car have? ", nullptr, &VehicleInputs::axles},
    Question{"\n\r What is the weight of this high-speed passenger car in metric tons? ", nullptr,
             &VehicleInputs::weight},
    Question{"\n\r What is the length of this high-speed passenger car in meters?", kLengthHint,
             &VehicleInputs::length},
};

// Indexed by VehicleClass.
const std::array<std::span<const Question>, 6> kQuestionnaires = {
    kLocomotive, kPassengerCar, kFreightCar, kTofcCar, kHighSpeedLocomotive, kHighSpeedPassengerCar,
};

} // namespace

std::optional<VehicleClass> askHighSpeedClass() {
    // No cursor move: this menu starts at the top of the cleared window.
    clearWindow();
    setTextColour(15);
    consolePrint("\n\r What type of high-speed rail unit is this?");
    consolePrint("\n\r       L = locomotive");
    consolePrint("\n\r       P = passenger car\n\n\r");
    setTextColour(142);
    // This read replaces the H that led here. The end of the keys gives the same empty result as
    // an unknown letter, so the caller moves on to its continuation prompt.
    if (consoleScan("%c", &typeLetter) == kEndOfInput) {
        return std::nullopt;
    }
    return highSpeedMenuClass(static_cast<char>(typeLetter));
}

bool askVehicleInputs(VehicleClass vehicleClass) {
    clearWindow();
    moveCursor(2, 6);
    // The enumerator's value is the index, unchecked, so the order of the tables must follow that
    // of VehicleClass.
    for (const Question& question : kQuestionnaires[static_cast<std::size_t>(vehicleClass)]) {
        // Set again for each question, because the previous one left the answer colour, 142, in
        // force.
        setTextColour(15);
        consolePrint(question.text);
        if (question.hint != nullptr) {
            setTextColour(10);
            consolePrint(question.hint);
        }
        setTextColour(142);
        // Answers stored before the keys ended stay in vehicleInputs; the caller must not compute
        // from them after a false return.
        if (consoleScan("%f", &(vehicleInputs.*question.field)) == kEndOfInput) {
            return false;
        }
    }
    return true;
}
