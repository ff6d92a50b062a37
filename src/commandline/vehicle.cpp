#include "commandline/vehicle.h"

#include "commandline/names.h"
#include "runtime/output.h"
#include "numbertext/number_reader.h"
#include "resistance/search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <unordered_map>
#include <vector>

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

// What people call each class in the six languages the headers are read in (English, German,
// French, Dutch, Spanish, Italian), as normalizedName gives the words; the names and words of
// kClasses aside. Brand names (TGV, ICE) and lines (HSL) are no class.
struct ClassWord {
    std::string_view words;
    VehicleClass vehicleClass;
};
constexpr ClassWord kClassWords[] = {
    // Locomotive
    {"lok", VehicleClass::Locomotive}, {"lokomotive", VehicleClass::Locomotive}, {"e lok", VehicleClass::Locomotive},
    {"elok", VehicleClass::Locomotive}, {"diesellok", VehicleClass::Locomotive},
    {"elektrolok", VehicleClass::Locomotive}, {"locomotief", VehicleClass::Locomotive},
    {"loc", VehicleClass::Locomotive}, {"locomotora", VehicleClass::Locomotive},
    {"locomotiva", VehicleClass::Locomotive}, {"locomotore", VehicleClass::Locomotive},
    // Passenger car
    {"coach", VehicleClass::PassengerCar}, {"passenger coach", VehicleClass::PassengerCar},
    {"carriage", VehicleClass::PassengerCar}, {"passenger carriage", VehicleClass::PassengerCar},
    {"reisezugwagen", VehicleClass::PassengerCar}, {"personenwagen", VehicleClass::PassengerCar},
    {"voiture", VehicleClass::PassengerCar}, {"voiture voyageurs", VehicleClass::PassengerCar},
    {"voiture de voyageurs", VehicleClass::PassengerCar}, {"voiture a voyageurs", VehicleClass::PassengerCar},
    {"rijtuig", VehicleClass::PassengerCar}, {"reizigersrijtuig", VehicleClass::PassengerCar},
    {"personenrijtuig", VehicleClass::PassengerCar}, {"coche", VehicleClass::PassengerCar},
    {"coche de viajeros", VehicleClass::PassengerCar}, {"coche de pasajeros", VehicleClass::PassengerCar},
    {"vagon de pasajeros", VehicleClass::PassengerCar}, {"vagon de viajeros", VehicleClass::PassengerCar},
    {"carrozza", VehicleClass::PassengerCar}, {"carrozza passeggeri", VehicleClass::PassengerCar},
    {"vettura", VehicleClass::PassengerCar}, {"vettura passeggeri", VehicleClass::PassengerCar},
    // Freight car
    {"freight wagon", VehicleClass::FreightCar}, {"goods wagon", VehicleClass::FreightCar},
    {"boxcar", VehicleClass::FreightCar}, {"box car", VehicleClass::FreightCar},
    {"guterwagen", VehicleClass::FreightCar}, {"gueterwagen", VehicleClass::FreightCar},
    {"wagon de marchandises", VehicleClass::FreightCar}, {"wagon marchandises", VehicleClass::FreightCar},
    {"wagon de fret", VehicleClass::FreightCar}, {"goederenwagen", VehicleClass::FreightCar},
    {"goederenwagon", VehicleClass::FreightCar}, {"vagon de mercancias", VehicleClass::FreightCar},
    {"vagon de carga", VehicleClass::FreightCar}, {"carro merci", VehicleClass::FreightCar},
    {"carro", VehicleClass::FreightCar}, {"vagone merci", VehicleClass::FreightCar},
    // Trailer on flat car: the piggyback and pocket wagons that carry road trailers
    {"piggyback", VehicleClass::TofcCar}, {"huckepackwagen", VehicleClass::TofcCar},
    {"taschenwagen", VehicleClass::TofcCar}, {"wagon poche", VehicleClass::TofcCar},
    {"carro tasca", VehicleClass::TofcCar},
    // High-speed locomotive
    {"hochgeschwindigkeitslok", VehicleClass::HighSpeedLocomotive},
    {"hochgeschwindigkeitslokomotive", VehicleClass::HighSpeedLocomotive},
    {"locomotive a grande vitesse", VehicleClass::HighSpeedLocomotive},
    {"hogesnelheidslocomotief", VehicleClass::HighSpeedLocomotive},
    {"locomotora de alta velocidad", VehicleClass::HighSpeedLocomotive},
    {"locomotiva ad alta velocita", VehicleClass::HighSpeedLocomotive},
    {"locomotore ad alta velocita", VehicleClass::HighSpeedLocomotive},
    // High-speed passenger car
    {"high speed coach", VehicleClass::HighSpeedPassengerCar},
    {"hochgeschwindigkeitswagen", VehicleClass::HighSpeedPassengerCar},
    {"hochgeschwindigkeitsreisezugwagen", VehicleClass::HighSpeedPassengerCar},
    {"voiture a grande vitesse", VehicleClass::HighSpeedPassengerCar},
    {"hogesnelheidsrijtuig", VehicleClass::HighSpeedPassengerCar},
    {"coche de alta velocidad", VehicleClass::HighSpeedPassengerCar},
    {"carrozza ad alta velocita", VehicleClass::HighSpeedPassengerCar},
    {"vettura ad alta velocita", VehicleClass::HighSpeedPassengerCar},
};

// Names that are more than one class in the six languages: "wagon" is a freight car in English
// railway use, but any car in French and Dutch, as "Wagen" is in German, "vagón" in Spanish and
// "vagone" in Italian. A set of VehicleClass bits for each.
constexpr unsigned bitOf(VehicleClass vehicleClass) { return 1U << static_cast<unsigned>(vehicleClass); }
constexpr unsigned kPassengerOrFreight = bitOf(VehicleClass::PassengerCar) | bitOf(VehicleClass::FreightCar);
constexpr unsigned kHighSpeed = bitOf(VehicleClass::HighSpeedLocomotive) | bitOf(VehicleClass::HighSpeedPassengerCar);
struct AmbiguousClassWord {
    std::string_view words;
    unsigned classes;
};
constexpr AmbiguousClassWord kAmbiguousClassWords[] = {
    {"wagon", kPassengerOrFreight}, {"wagen", kPassengerOrFreight}, {"vagon", kPassengerOrFreight},
    {"vagone", kPassengerOrFreight},
    {"car", kPassengerOrFreight | bitOf(VehicleClass::TofcCar)},
    {"high speed", kHighSpeed}, {"hochgeschwindigkeit", kHighSpeed}, {"grande vitesse", kHighSpeed},
    {"hoge snelheid", kHighSpeed}, {"alta velocidad", kHighSpeed}, {"alta velocita", kHighSpeed},
};

// The class as a message names what it is.
constexpr std::array<std::string_view, kVehicleClassCount> kClassDescriptions = {
    "a locomotive", "a passenger car", "a freight car", "a TOFC car (a trailer on a flat car)",
    "a high-speed locomotive", "a high-speed passenger car",
};

// There is no search and no bounds check: the entries of kClasses must stand in the order of the
// enumerators' values, or a class gets another's name and fields.
const ClassEntry& entryOf(VehicleClass vehicleClass) { return kClasses[static_cast<std::size_t>(vehicleClass)]; }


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

namespace {

// The words of a class name by its normalizedName, found at once.
const std::unordered_map<std::string_view, VehicleClass>& classWordIndex() {
    static const std::unordered_map<std::string_view, VehicleClass> index = [] {
        std::unordered_map<std::string_view, VehicleClass> words;
        for (const ClassWord& word : kClassWords) {
            words.emplace(word.words, word.vehicleClass);
        }
        return words;
    }();
    return index;
}

std::optional<VehicleClass> classOfWords(std::string_view words) {
    const auto& index = classWordIndex();
    const auto found = index.find(words);
    return found == index.end() ? std::nullopt : std::optional<VehicleClass>(found->second);
}

// "a, b or c".
std::string alternatives(std::span<const std::string_view> names) {
    std::string text = listed(names);
    const std::size_t last = text.rfind(" and ");
    return last == std::string::npos ? text : text.replace(last, 5, " or ");
}

const AmbiguousClassWord* ambiguousClass(std::string_view name) {
    const std::string words = normalizedName(name);
    const auto found = std::find_if(std::begin(kAmbiguousClassWords), std::end(kAmbiguousClassWords),
                                    [&](const AmbiguousClassWord& word) { return word.words == words; });
    return found == std::end(kAmbiguousClassWords) ? nullptr : found;
}

} // namespace

std::optional<VehicleClass> classNamed(std::string_view name) {
    if (name.size() == 1) {
        return menuClass(name[0]); // the common case in a batch: a menu key alone
    }
    for (const ClassEntry& entry : kClasses) {
        if (equalIgnoringCase(name, entry.name) || equalIgnoringCase(name, entry.key)) {
            return entry.vehicleClass;
        }
    }
    // The class menu's words: "Freight car", "trailer on flat car (TOFC)", "High speed locomotive".
    std::string words = normalizedName(name);
    if (words.empty()) {
        return std::nullopt;
    }
    if (const std::optional<VehicleClass> word = classOfWords(words)) {
        return word; // "Güterwagen", "coche de viajeros"
    }
    if (words.starts_with("highspeed")) {
        words.insert(4, " ");
    }
    if (words.ends_with(" car")) {
        words.resize(words.size() - 4);
    } else if (words.ends_with("flatcar")) {
        words.insert(words.size() - 3, " ");
        words.resize(words.size() - 4);
    }
    for (const ClassEntry& entry : kClasses) {
        if (words == normalizedName(entry.name) || std::find(entry.words.begin(), entry.words.end(), words) != entry.words.end()) {
            return entry.vehicleClass;
        }
    }
    return classOfWords(words); // "piggyback car"
}

std::optional<std::string> classAmbiguity(std::string_view name) {
    const AmbiguousClassWord* word = ambiguousClass(name);
    if (word == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string_view> may;
    std::vector<std::string_view> write;
    for (const ClassEntry& entry : kClasses) {
        if ((word->classes & bitOf(entry.vehicleClass)) != 0) {
            may.push_back(kClassDescriptions[static_cast<std::size_t>(entry.vehicleClass)]);
            write.push_back(entry.name);
        }
    }
    return quotedValue(name) + " may be " + alternatives(may) + "; write " + alternatives(write);
}

std::string classProblem(std::string_view name) {
    if (std::optional<std::string> ambiguity = classAmbiguity(name)) {
        return *std::move(ambiguity);
    }
    return unknownClassMessage(name);
}

std::string unknownClassMessage(std::string_view name) {
    std::array<std::string_view, kVehicleClassCount> names{};
    std::transform(kClasses.begin(), kClasses.end(), names.begin(), [](const ClassEntry& entry) { return entry.name; });
    std::string text = "unknown class " + quotedValue(name);
    // Compared as the menu's words are: "frieght car" is near freight.
    std::array<std::string, kVehicleClassCount> words;
    std::transform(kClasses.begin(), kClasses.end(), words.begin(),
                   [](const ClassEntry& entry) { return normalizedName(entry.name); });
    const std::array<std::string_view, kVehicleClassCount> wordViews = {words[0], words[1], words[2],
                                                                        words[3], words[4], words[5]};
    std::string typed = normalizedName(name);
    if (typed.ends_with(" car")) {
        typed.resize(typed.size() - 4);
    }
    if (const std::optional<std::string_view> nearest = nearestName(typed, wordViews)) {
        const auto index = static_cast<std::size_t>(std::find(wordViews.begin(), wordViews.end(), *nearest) - wordViews.begin());
        text += " (did you mean " + std::string(kClasses[index].name) + "?)";
    }
    return text + "; the classes are " + listed(names) + ", or L, P, F, T, HL and HP, or the class menu's words, or their names in English, German, "
                  "French, Dutch, Spanish or Italian";
}

std::optional<std::string> rangeWarning(VehicleField field, float value, bool unitGiven) {
    if (usualValue(field, value)) {
        return std::nullopt;
    }
    const auto within = [&](float low, float high) { return value > low && value <= high; };
    switch (field) {
    case Axles:
        if (!(value >= 1 && value <= kMostAxles && std::trunc(value) == value)) {
            return "not a whole number from 1 to " + std::to_string(static_cast<int>(kMostAxles));
        }
        break;
    case Weight:
        if (!within(0, kMostWeight)) {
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

// An exponent mark with no digit after it, its sign aside ("5e", "5e+", "5.e"): the reader takes
// such an exponent as 0, as the dialogue must, but a value or a cell so written is no number.
bool exponentWithoutDigits(std::string_view text) {
    const std::size_t mark = text.find_first_of("eE");
    if (mark == std::string_view::npos) {
        return false;
    }
    std::size_t at = mark + 1;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    return at >= text.size() || !number_reader_detail::isDigit(text[at]);
}

} // namespace

NumberText readWholeNumber(std::string_view text, bool decimalComma, const Unit* unit) {
    text = withoutTrailingBlanks(text);
    if (unit == nullptr) {
        if (const std::optional<float> plain = plainDecimal(text)) {
            return {true, *plain, std::nullopt}; // (the common cell, as the reader would take it)
        }
    }
    if (exponentWithoutDigits(text)) {
        return {};
    }
    std::string pointed;
    if (decimalComma && text.find(',') != std::string_view::npos) {
        if (text.find('.') != std::string_view::npos) {
            return {}; // a point and a comma: a thousands separator, or no number at all
        }
        pointed.assign(text);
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


ValueText splitUnit(std::string_view text, bool decimalComma) {
    text = withoutTrailingBlanks(text);
    // The longest tail that is a unit, after something that may be a number. A unit's text is
    // short, so only the tails that may be one are looked at: a value of a megabyte costs one
    // pass, not one for each of its bytes.
    const std::size_t from = text.size() > kLongestUnitText ? text.size() - kLongestUnitText : 1;
    for (std::size_t at = from; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        const bool starts = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80 || c == '%';
        if (!starts) {
            continue;
        }
        const UnitLookup unit = unitNamed(text.substr(at));
        if (unit.kind != UnitKind::NotAUnit && readWholeNumber(text.substr(0, at), decimalComma).whole) {
            return {withoutTrailingBlanks(text.substr(0, at)), text.substr(at), unit}; // (not "+NA" and newtons)
        }
    }
    return {text, {}, {}};
}
