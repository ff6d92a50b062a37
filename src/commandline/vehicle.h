// One vehicle described by text instead of keys, as the command line and the batch give it: the
// class by name, each field a number read by the dialogue's own reader, and the result line the
// dialogue would write for it.
#pragma once

#include "commandline/units.h"
#include "numbertext/number_format.h" // kMaxExpandedText
#include "resistance/coefficients.h"
#include "resistance/model.h"
#include "resistance/search.h" // FrictionLineValues
#include "runtime/termination.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The fields of VehicleInputs, by the names the options (--axles) and the CSV columns use.
enum class VehicleField { Axles, Weight, Area, Drag, Length };
inline constexpr std::size_t kVehicleFieldCount = 5;
inline constexpr std::array<VehicleField, kVehicleFieldCount> kVehicleFields = {
    VehicleField::Axles, VehicleField::Weight, VehicleField::Area, VehicleField::Drag, VehicleField::Length,
};

// "axles", "weight", "area", "drag", "length".
std::string_view fieldName(VehicleField field);

// The field in words, for a message: "the number of axles", "the weight", "the frontal area",
// "the drag coefficient", "the length".
std::string_view fieldWords(VehicleField field);

// What the field measures, when it has units: weight, length, area (axles and the drag
// coefficient have none).
std::optional<Quantity> quantityOf(VehicleField field);

// The class menu's preset for the field (4 axles, drag coefficient 1), or none.
std::optional<float> fieldPreset(VehicleField field);

// Where the field's value is stored.
float& fieldOf(VehicleInputs& inputs, VehicleField field);

// Names of classes, columns and fields match in any case (ASCII letters).
bool equalIgnoringCase(std::string_view left, std::string_view right);

// The class by its name (locomotive, passenger, freight, tofc, high-speed-locomotive,
// high-speed-passenger), its menu keys (L, P, F, T, HL, HP), the class menu's words
// ("Freight car", "trailer on flat car", "High speed locomotive") or what people call it in
// English, German, French, Dutch, Spanish and Italian ("Lok", "Güterwagen", "voiture",
// "coche de viajeros", "carro merci"), in any case, accents as plain letters, with or without
// "car", with blanks, hyphens or underscores between the words. None for a name that may be
// more than one class ("wagon") as for an unknown one.
std::optional<VehicleClass> classNamed(std::string_view name);

// Why name is no class, for a name classNamed finds none for: the classes it may be
// (classAmbiguity), or else unknownClassMessage's.
std::string classProblem(std::string_view name);

// Of a name that may be more than one class, what it may be and what to write instead:
// "\"Wagon\" may be a passenger car or a freight car; write passenger or freight".
std::optional<std::string> classAmbiguity(std::string_view name);

// Why name is no class: the nearest class when there is one near, and the names there are.
std::string unknownClassMessage(std::string_view name);

// What rail vehicles have: a value beyond it is worth a warning (never refused unless asked).
// Axles: a whole number from 1 to 24; weight: above 0 up to 1000 t; frontal area: above 0 up to
// 30 square metres (a locomotive's is about 10); drag coefficient: above 0 up to 10; length:
// above 0 up to 500 m.
inline constexpr float kMostAxles = 24;
inline constexpr float kMostWeight = 1000;
inline constexpr float kMostArea = 30;
inline constexpr float kMostDrag = 10;
inline constexpr float kMostLength = 500;

// Whether the value is one rail vehicles have (or a NaN, which the Domain fault reports soon
// enough): what a batch asks of every value, at once.
inline bool usualValue(VehicleField field, float value) {
    if (value != value) {
        return true;
    }
    switch (field) {
    case VehicleField::Axles:
        return value >= 1 && value <= kMostAxles && static_cast<float>(static_cast<int>(value)) == value;
    case VehicleField::Weight:
        return value > 0 && value <= kMostWeight;
    case VehicleField::Area:
        return value > 0 && value <= kMostArea;
    case VehicleField::Drag:
        return value > 0 && value <= kMostDrag;
    case VehicleField::Length:
        break;
    }
    return value > 0 && value <= kMostLength;
}

// What is wrong with the field's value ("above 1000 t"), or nothing when it is within range
// (usualValue). A weight typed without a unit that would be one in kilograms says so.
std::optional<std::string> rangeWarning(VehicleField field, float value, bool unitGiven = false);

// The class's long name, as classNamed takes it.
std::string_view className(VehicleClass vehicleClass);

// The fields the class's questionnaire asks, in the order it asks them.
std::span<const VehicleField> fieldsRead(VehicleClass vehicleClass);
bool classReads(VehicleClass vehicleClass, VehicleField field);

// A number read from a whole text by the dialogue's number reader. A value whose digits leave
// the extended range is the Overflow fault, reported here rather than stopping the program.
struct NumberText {
    bool whole = false; // a number, and nothing else after it
    float value = 0;
    std::optional<FaultKind> fault;
};
// Blanks around the number are ignored on both sides. With decimalComma, a comma is the
// decimal point ("10,5" read exactly as "10.5"); a text with both a comma and a point is then
// no number. With a unit, the number is first multiplied exactly by the unit's factor, and the
// exact product read as if typed (a weight of "52500" kg reads as "52.5" t does).
NumberText readWholeNumber(std::string_view text, bool decimalComma = false, const Unit* unit = nullptr);

// A value typed with its unit after it ("52500kg", "82 ft", "10 sq ft"): the number's text and
// the unit's, when the text ends in a unit of any kind after a number (one with a decimal comma
// too, with decimalComma).
struct ValueText {
    std::string_view number;
    std::string_view unitText; // empty: no unit
    UnitLookup unit;
};
ValueText splitUnit(std::string_view text, bool decimalComma = false);


// What the vehicle gives: its result line (ending in "\n", as the dialogue's format has it) in
// room of its own, with no string made for it, or no line, when the friction model cannot reach
// its resistance or a floating-point fault ended the computation.
struct VehicleLine {
    std::optional<FaultKind> fault;
    bool reached = false; // a line was made: the model can reach the vehicle's resistance
    std::array<char, kMaxExpandedText> text; // its first `length` bytes are the line
    std::size_t length = 0;
    ResistanceModel model; // as the search left it (its t only when reached)
    FrictionLineValues values; // where the line's values stand in it, when reached

    std::string_view line() const { return {text.data(), length}; }
};
VehicleLine computeVehicleLine(VehicleClass vehicleClass, const VehicleInputs& inputs);
