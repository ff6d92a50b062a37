#include "dialogue/dialogue.h"

#include "commandline/fit.h"
#include "console/scan.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "dialogue/questionnaires.h"
#include "resistance/search.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>

namespace {

// The key of the continuation prompt: only Y or y goes on to another vehicle.
unsigned char answerLetter = 0;
ResistanceModel resistanceModel;
int vehiclesComputed = 0;   // in this run, for the messages that name a vehicle
bool vehicleWithoutLine = false;

bool anotherVehicle() { return answerLetter == 'Y' || answerLetter == 'y'; }

void showWelcome() {
    clearWindow(); // in the attribute taken over at start-up: no colour is set yet
    answerLetter = 'Y';
    setTextColour(11);
    consolePrint("\n\r      Welcome to the Velmora Friction Calculator");
}

// The class menu. Returns false when the keys have ended.
bool askClassLetter() {
    setNormalCursor();
    moveCursor(2, 6);
    setTextColour(15);
    vehicleInputs.axles = 4.0F;
    vehicleInputs.dragCoefficient = 1.0F;
    consolePrint("\n\r What type of rail unit is this?\n");
    consolePrint("\n\r       L = locomotive");
    consolePrint("\n\r       P = passenger car");
    consolePrint("\n\r       F = freight car");
    consolePrint("\n\r       T = trailer on flat car(TOFC)");
    consolePrint("\n\r       H = high-speed train\n\n\r");
    setTextColour(142);
    return consoleScan("%c", &typeLetter) != kEndOfInput;
}

// The class the menu letter chose; H asks the high-speed menu.
std::optional<VehicleClass> chosenClass() {
    if (typeLetter == 'H' || typeLetter == 'h') {
        return askHighSpeedClass();
    }
    return menuClass(static_cast<char>(typeLetter));
}

// Clears the window and writes the model's FrictionLine to standard output.
void printFrictionLine(const ResistanceModel& model) {
    clearWindow();
    std::array<char, kMaxExpandedText> line; // written before it is read
    const std::size_t length = frictionLineText(model, line);
    standardPrint(std::string_view(line.data(), length)); // no conversion left in it
}

// Where the line would stand, for a vehicle the search could not match.
void printBeyondReach() {
    clearWindow();
    setTextColour(12);
    consolePrint(kBeyondReachText);
}

// A vehicle beyond the model's reach gets its message where its line would stand; when no
// terminal shows the dialogue (a key script, a service), standard error says it too, naming
// the vehicle by its place among the run's vehicles.
void reportBeyondReach() {
    printBeyondReach();
    vehicleWithoutLine = true;
    if (terminalShown()) {
        return;
    }
    std::array<char, 160> message{};
    char* end = message.data();
    auto append = [&](std::string_view text) { end = std::copy(text.begin(), text.end(), end); };
    append("velmora-friction: vehicle ");
    end = std::to_chars(end, message.data() + 40, vehiclesComputed).ptr;
    append(kBeyondReachMessage);
    writeStandardError(message.data());
}

// Where the display shows the fit of each result line (the web page), the picture that --plot
// draws for the same vehicle; elsewhere nothing is made for it.
void offerFitPicture(VehicleClass vehicleClass) {
    if (!fitPicturesShown()) {
        return;
    }
    std::array<char, kMaxExpandedText> line; // written before it is read
    const std::size_t length = frictionLineText(resistanceModel, line);
    showFitPicture(fitPicture({vehicleClass, vehicleInputs, resistanceModel, true, {line.data(), length}}));
}

void computeVehicle(VehicleClass vehicleClass) {
    ++vehiclesComputed;
    resistanceModel = buildResistanceModel(vehicleClass, vehicleInputs);
    if (searchFrictionCoefficient(resistanceModel)) {
        printFrictionLine(resistanceModel);
        offerFitPicture(vehicleClass);
    } else {
        reportBeyondReach();
    }
}

// The continuation prompt. The first read takes the key the last number left held back, so one
// key press answers after a served class. Returns false when the keys have ended.
bool askAnotherVehicle() {
    setTextColour(10);
    if (consoleScan("%c", &answerLetter) == kEndOfInput) {
        return false;
    }
    consolePrint("\n\n\n\r Do you wish to calculate parameters for another car(Y or N)?");
    setTextColour(142);
    if (consoleScan("%c", &answerLetter) == kEndOfInput) {
        return false;
    }
    clearWindow();
    return true;
}

void showClosingBanner() {
    setTextColour(15);
    consolePrint("\n\r                               Thank you for using");
    setTextColour(11);
    consolePrint("\n\r                The Velmora Friction Calculator");
    setTextColour(14);
    consolePrint("\n\r                         Version 1.0      July 26, 2001");
    setTextColour(12);
    consolePrint("\n\n\r                  Good luck with your railway simulation!");
}

} // namespace

int runDialogue() {
    // Every value of the dialogue starts the run at zero, as static storage does.
    vehicleInputs = VehicleInputs{};
    typeLetter = 0;
    answerLetter = 0;
    resistanceModel = ResistanceModel{};
    vehiclesComputed = 0;
    vehicleWithoutLine = false;
    clearHeldBackKey();

    int status = 0;
    showWelcome();
    while (anotherVehicle()) {
        if (!askClassLetter()) {
            break;
        }
        const std::optional<VehicleClass> vehicleClass = chosenClass();
        if (vehicleClass) {
            if (!askVehicleInputs(*vehicleClass)) {
                // No result for answers that were never given.
                setExitMessage(kKeysEndedMessage);
                status = kStatusFailure;
                break;
            }
            computeVehicle(*vehicleClass);
        }
        if (!askAnotherVehicle()) {
            break;
        }
    }
    if (keyInputEnded()) {
        clearWindow(); // the banner stands on an empty window, as after a last answer
    }
    showClosingBanner();
    return vehicleWithoutLine ? kStatusFailure : status;
}
