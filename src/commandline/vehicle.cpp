/*
 * Turns the words and numbers that describe a vehicle into a class and its input values, and
 * computes the vehicle's result line from them. What a class is called and which fields it reads
 * both come from kClasses, so lookup, messages and field checks agree. A value's text goes through
 * splitUnit, which parts number from unit, and readWholeNumber, which scales it if a unit is
 * passed and hands it to the number reader through a TextSource. Range warnings only return text
 * and stop nothing; computeVehicleLine runs the model under catchFaults and reports a fault in its
 * result.
 */
#include "commandline/vehicle.h"

#include "commandline/names.h"
#include "runtime/output.h"
#include "numbertext/number_reader.h"
#include "resistance/search.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using enum VehicleField;

// The questionnaires of dialogue/questionnaires.cpp, field by field in the order they ask.
constexpr std::array kLocomotiveFields = {Axles, Area, Drag, Weight};
// Shared by the passenger, freight and TOFC entries of kClasses: a field added here is read for
// all three.
constexpr std::array kCarFields = {Axles, Weight};
constexpr std::array kHighSpeedPassengerFields = {Axles, Weight, Length};

// The fields span refers to one of the constant arrays above and owns nothing. An unused place in
// words is an empty string, which classNamed has to keep from matching.
struct ClassEntry {
    VehicleClass vehicleClass;
    std::string_view name;
    std::string_view key; // the class menu's keys
    std::span<const VehicleField> fields;
    std::array<std::string_view, 2> words; // further names, as normalizedName gives them without " car"
};

// Indexed by VehicleClass.
constexpr std::array<ClassEntry, kVehicleClassCount> kClasses = {{
    {VehicleClass::Locomotive, "locomotive", "L", kLocomotiveFields, {"loco", ""}},
    {VehicleClass::PassengerCar, "passenger", "P", kCarFields, {"", ""}},
    {VehicleClass::FreightCar, "freight", "F", kCarFields, {"", ""}},
    {VehicleClass::TofcCar, "tofc", "T", kCarFields, {"trailer on flat", ""}},
    {VehicleClass::HighSpeedLocomotive, "high-speed-locomotive", "HL", kLocomotiveFields,
     {"high speed train locomotive", "high speed loco"}},
    {VehicleClass::HighSpeedPassengerCar, "high-speed-passenger", "HP", kHighSpeedPassengerFields,
     {"high speed train passenger", ""}},
}};

// There is no search and no bounds check: the entries of kClasses must stand in the order of the
// enumerators' values, or a class gets another's name and fields.
const ClassEntry& entryOf(VehicleClass vehicleClass) { return kClasses[static_cast<std::size_t>(vehicleClass)]; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text as the number reader's source: get() moves on, unget() steps back over the key just
// taken.
struct TextSource {
    // At the end of the text get() leaves position alone, so position == text.size() afterwards
    // means that everything was taken. The cast keeps bytes from 0x80 up from turning negative.
    std::string_view text;
    std::size_t position = 0;
    int get() { return position < text.size() ? static_cast<unsigned char>(text[position++]) : kSourceEnded; }
    void unget(int) { --position; }
};

} // namespace

// The form of std::equal with both ends also compares lengths, so a prefix is no match. Only A to
// Z are folded, whatever the locale.
bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](char l, char r) { return lowerAscii(l) == lowerAscii(r); });
}

std::string_view fieldName(VehicleField field) {
    switch (field) {
    case Axles:
        return "axles";
    case Weight:
        return "weight";
    case Area:
        return "area";
    case Drag:
        return "drag";
    case Length:
        return "length";
    }
    return "weight";
}

std::string_view fieldWords(VehicleField field) {
    switch (field) {
    case Axles:
        return "the number of axles";
    case Weight:
        return "the weight";
    case Area:
        return "the frontal area";
    case Drag:
        return "the drag coefficient";
    case Length:
        return "the length";
    }
    return "the weight";
}

// A field without a quantity is a plain count or ratio, for which unitMismatch says that no unit
// belongs there.
std::optional<Quantity> quantityOf(VehicleField field) {
    switch (field) {
    case Weight:
        return Quantity::Weight;
    case Area:
        return Quantity::Area;
    case Length:
        return Quantity::Length;
    case Axles:
    case Drag:
        break;
    }
    return std::nullopt;
}

std::optional<float> fieldPreset(VehicleField field) {
    // As the class menu sets them before every vehicle.
    switch (field) {
    case Axles:
        return 4.0F;
    case Drag:
        return 1.0F;
    case Weight:
    case Area:
    case Length:
        break;
    }
    return std::nullopt;
}

// The reference is into inputs itself, so assigning through it sets the field; it must not outlive
// inputs.
float& fieldOf(VehicleInputs& inputs, VehicleField field) {
    switch (field) {
    case Axles:
        return inputs.axles;
    case Weight:
        return inputs.weight;
    case Area:
        return inputs.frontalArea;
    case Drag:
        return inputs.dragCoefficient;
    case Length:
        return inputs.length;
    }
    return inputs.weight;
}

// Goes from the strictest match to the loosest: one letter as a menu key, then a full name or key
// in any case, then the menu's words after normalizing. A single letter that is no key is refused
// at once and does not reach the later steps.
std::optional<VehicleClass> classNamed(std::string_view name) {
    if (name.size() == 1) {
        // The common case in a batch: a menu key alone.
        switch (lowerAscii(name[0])) {
        case 'l':
            return VehicleClass::Locomotive;
        case 'p':
            return VehicleClass::PassengerCar;
        case 'f':
            return VehicleClass::FreightCar;
        case 't':
            return VehicleClass::TofcCar;
        default:
            return std::nullopt;
        }
    }
    for (const ClassEntry& entry : kClasses) {
        if (equalIgnoringCase(name, entry.name) || equalIgnoringCase(name, entry.key)) {
            return entry.vehicleClass;
        }
    }
    // The class menu's words: "Freight car", "trailer on flat car (TOFC)", "High speed locomotive".
    std::string words = normalizedName(name);
    // Must come before the search through entry.words: the empty places there would match empty
    // words, and a name such as "()" would be taken for a locomotive.
    if (words.empty()) {
        return std::nullopt;
    }
    // "highspeed locomotive" becomes "high speed locomotive", the form the table's names normalize
    // to.
    if (words.starts_with("highspeed")) {
        words.insert(4, " ");
    }
    if (words.ends_with(" car")) {
        words.resize(words.size() - 4);
    } else if (words.ends_with("flatcar")) {
        // "trailer on flatcar" first becomes "trailer on flat car", then loses " car" like the
        // others and matches "trailer on flat".
        words.insert(words.size() - 3, " ");
        words.resize(words.size() - 4);
    }
    for (const ClassEntry& entry : kClasses) {
        if (words == normalizedName(entry.name) || std::find(entry.words.begin(), entry.words.end(), words) != entry.words.end()) {
            return entry.vehicleClass;
        }
    }
    return std::nullopt;
}

std::string unknownClassMessage(std::string_view name) {
    std::array<std::string_view, kVehicleClassCount> names{};
    std::transform(kClasses.begin(), kClasses.end(), names.begin(), [](const ClassEntry& entry) { return entry.name; });
    std::string text = "unknown class " + quotedValue(name);
    // Compared as the menu's words are: "frieght car" is near freight.
    std::array<std::string, kVehicleClassCount> words;
    // Kept in the order of kClasses, so that an index into words is an index into kClasses too.
    // The views made next point into these strings, which must stay unchanged while they are used.
    std::transform(kClasses.begin(), kClasses.end(), words.begin(),
                   [](const ClassEntry& entry) { return normalizedName(entry.name); });
    const std::array<std::string_view, kVehicleClassCount> wordViews = {words[0], words[1], words[2],
                                                                        words[3], words[4], words[5]};
    std::string typed = normalizedName(name);
    if (typed.ends_with(" car")) {
        typed.resize(typed.size() - 4);
    }
    if (const std::optional<std::string_view> nearest = nearestName(typed, wordViews)) {
        // Leads from the normalized form back to the name to show: "high speed passenger" is found
        // at the index whose entry is "high-speed-passenger".
        const auto index = static_cast<std::size_t>(std::find(wordViews.begin(), wordViews.end(), *nearest) - wordViews.begin());
        text += " (did you mean " + std::string(kClasses[index].name) + "?)";
    }
    return text + "; the classes are " + listed(names) + ", or L, P, F, T, HL and HP, or the class menu's words";
}

// Expects value in the calculator's own unit, already scaled. The text returned is only the end of
// a sentence, without field or value; nothing is returned for a value within range.
std::optional<std::string> rangeWarning(VehicleField field, float value, bool unitGiven) {
    if (std::isnan(value)) {
        return std::nullopt; // the Domain fault, soon enough
    }
    // The low end is excluded and the high end included: 0 is out of range, the limit itself is
    // not.
    const auto within = [&](float low, float high) { return value > low && value <= high; };
    switch (field) {
    case Axles:
        if (!(value >= 1 && value <= kMostAxles && std::trunc(value) == value)) {
            return "not a whole number from 1 to " + std::to_string(static_cast<int>(kMostAxles));
        }
        break;
    case Weight:
        if (!within(0, kMostWeight)) {
            // A bare 52500 is far above the 1000 t limit but would be 52.5 t if meant in
            // kilograms, so the hint is added. With a unit given there is nothing to guess, and
            // above a thousand times the limit kilograms would not explain the value either.
            const bool kilograms = !unitGiven && value > kMostWeight && value <= kMostWeight * 1000;
            return std::string(value > 0 ? "above " : "at or below ") + (value > 0 ? "1000 t" : "0") +
                   (kilograms ? " (in kilograms? the weight is in metric tons)" : "");
        }
        break;
    case Area:
        if (!within(0, kMostArea)) {
            return value > 0 ? "above " + std::to_string(static_cast<int>(kMostArea)) + " square metres" : "at or below 0";
        }
        break;
    case Drag:
        if (!within(0, kMostDrag)) {
            return value > 0 ? "above " + std::to_string(static_cast<int>(kMostDrag)) : "at or below 0";
        }
        break;
    case Length:
        if (!within(0, kMostLength)) {
            return value > 0 ? "above " + std::to_string(static_cast<int>(kMostLength)) + " m" : "at or below 0";
        }
        break;
    }
    return std::nullopt;
}

std::string_view className(VehicleClass vehicleClass) { return entryOf(vehicleClass).name; }

std::span<const VehicleField> fieldsRead(VehicleClass vehicleClass) { return entryOf(vehicleClass).fields; }

bool classReads(VehicleClass vehicleClass, VehicleField field) {
    const std::span<const VehicleField> fields = fieldsRead(vehicleClass);
    return std::find(fields.begin(), fields.end(), field) != fields.end();
}

namespace {

// Blanks after a number are as little a part of it as those before, which the reader passes
// over itself.
std::string_view withoutTrailingBlanks(std::string_view text) {
    // Uses the reader's own test for blanks, so both ends of a number are trimmed by one rule. A
    // text of blanks alone becomes empty.
    while (!text.empty() && number_reader_detail::isSpace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

// The steps depend on their order: the comma becomes a point before scaling, because
// scaledNumberText knows only the point, and the reader comes last. With a decimal comma and kg,
// "52,5" goes to "52.5", then to "525e-4".
NumberText readWholeNumber(std::string_view text, bool decimalComma, const Unit* unit) {
    text = withoutTrailingBlanks(text);
    if (unit == nullptr) {
        if (const std::optional<float> plain = plainDecimal(text)) {
            return {true, *plain, std::nullopt}; // (the common cell, as the reader would take it)
        }
    }
    // Declared outside the block because text is only a view: once it points at pointed, and later
    // at scaled, those strings must live until the reader is done.
    std::string pointed;
    if (decimalComma && text.find(',') != std::string_view::npos) {
        if (text.find('.') != std::string_view::npos) {
            return {}; // a point and a comma: a thousands separator, or no number at all
        }
        pointed.assign(text);
        // Each comma is replaced, so "1,234,567" gets two points, more than the form of a number
        // allows.
        std::replace(pointed.begin(), pointed.end(), ',', '.');
        text = pointed;
    }
    std::string scaled;
    if (unit != nullptr) {
        scaled = scaledNumberText(text, *unit);
        text = scaled;
    }
    NumberText number;
    TextSource source{text};
    // Set beforehand because a fault can end the call before readNumber's result is assigned.
    ReadResult result = ReadResult::NotStored;
    number.fault = catchFaults([&] { result = readNumber(source, number.value); });
    // The reader faults only after it has taken the number's last key, so a faulting number too
    // is whole when the text ends with it.
    number.whole = (number.fault || result == ReadResult::Stored) && source.position == text.size();
    return number;
}

VehicleLine computeVehicleLine(VehicleClass vehicleClass, const VehicleInputs& inputs) {
    VehicleLine result; // (its text is written before it is read)
    // A reference into result, so the model built below is handed back to the caller along with
    // the line.
    ResistanceModel& model = result.model;
    result.fault = catchFaults([&] {
        model = buildResistanceModel(vehicleClass, inputs);
        result.reached = searchFrictionCoefficient(model);
    });
    // A fault outweighs a search that reported success: reached stays true only without one, and
    // it decides whether a line is written.
    result.reached = result.reached && !result.fault;
    if (result.reached) {
        result.length = frictionLineText(model, result.text, result.values);
    }
    return result;
}

VehicleResult computeVehicle(VehicleClass vehicleClass, const VehicleInputs& inputs) {
    const VehicleLine vehicle = computeVehicleLine(vehicleClass, inputs);
    VehicleResult result;
    result.fault = vehicle.fault;
    if (vehicle.reached) {
        // Makes a string of its own from the line, as vehicle ends with this function.
        result.line = std::string(vehicle.line());
    }
    return result;
}

// Returns views into text, which must outlive them. The number is only checked here, not scaled:
// the caller gets its text and the unit separately.
ValueText splitUnit(std::string_view text, bool decimalComma) {
    text = withoutTrailingBlanks(text);
    // The longest tail that is a unit, after something that may be a number.
    for (std::size_t at = 1; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        // Digits and blanks cannot start a unit, which spares most lookups; bytes from 0x80 up and
        // the percent sign can.
        const bool starts = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80 || c == '%';
        if (!starts) {
            continue;
        }
        const UnitLookup unit = unitNamed(text.substr(at));
        // Both halves must hold. In "1e5kg" the tail "e5kg" is no unit, so the exponent's e is
        // passed over, and the split comes at "kg" with "1e5" as a whole number.
        if (unit.kind != UnitKind::NotAUnit && readWholeNumber(text.substr(0, at), decimalComma).whole) {
            return {withoutTrailingBlanks(text.substr(0, at)), text.substr(at), unit}; // (not "+NA" and newtons)
        }
    }
    // With no split the whole text counts as the number, with an empty unit text and a lookup of
    // kind NotAUnit; whether it is a number is left to whoever reads it.
    return {text, {}, {}};
}
