#include "commandline/vehicle.h"

#include "console/number_reader.h"
#include "console/number_format.h"
#include "resistance/search.h"

#include <algorithm>
#include <array>

namespace {

using enum VehicleField;

// The questionnaires of dialogue/questionnaires.cpp, field by field in the order they ask.
constexpr std::array kLocomotiveFields = {Axles, Area, Drag, Weight};
constexpr std::array kCarFields = {Axles, Weight};
constexpr std::array kHighSpeedPassengerFields = {Axles, Weight, Length};

struct ClassEntry {
    VehicleClass vehicleClass;
    std::string_view name;
    std::string_view key; // the class menu's keys
    std::span<const VehicleField> fields;
};

// Indexed by VehicleClass.
constexpr std::array<ClassEntry, kVehicleClassCount> kClasses = {{
    {VehicleClass::Locomotive, "locomotive", "L", kLocomotiveFields},
    {VehicleClass::PassengerCar, "passenger", "P", kCarFields},
    {VehicleClass::FreightCar, "freight", "F", kCarFields},
    {VehicleClass::TofcCar, "tofc", "T", kCarFields},
    {VehicleClass::HighSpeedLocomotive, "high-speed-locomotive", "HL", kLocomotiveFields},
    {VehicleClass::HighSpeedPassengerCar, "high-speed-passenger", "HP", kHighSpeedPassengerFields},
}};

const ClassEntry& entryOf(VehicleClass vehicleClass) { return kClasses[static_cast<std::size_t>(vehicleClass)]; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text as the number reader's source: get() moves on, unget() steps back over the key just
// taken.
struct TextSource {
    std::string_view text;
    std::size_t position = 0;
    int get() { return position < text.size() ? static_cast<unsigned char>(text[position++]) : kSourceEnded; }
    void unget(int) { --position; }
};

// The line printFrictionLine writes: the same format and the same values, each stored single
// widened to double as standardPrint does.
std::string frictionLine(const ResistanceModel& model) {
    std::array<char, kMaxExpandedText> text{};
    std::size_t length = 0;
    if (model.coefficients->lineFormat == LineFormat::Standard) {
        const std::array values{static_cast<double>(model.a), static_cast<double>(model.frictionCoefficient)};
        length = expandFormat(kStandardLineFormat, values, text);
    } else {
        const std::array values{static_cast<double>(model.a), static_cast<double>(model.frictionCoefficient),
                                static_cast<double>(static_cast<float>(model.coefficients->exponent))};
        length = expandFormat(kHighSpeedLineFormat, values, text);
    }
    return std::string(text.data(), length);
}

} // namespace

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return std::ranges::equal(left, right, [](char l, char r) { return lowerAscii(l) == lowerAscii(r); });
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

std::optional<VehicleClass> classNamed(std::string_view name) {
    for (const ClassEntry& entry : kClasses) {
        if (equalIgnoringCase(name, entry.name) || equalIgnoringCase(name, entry.key)) {
            return entry.vehicleClass;
        }
    }
    return std::nullopt;
}

std::string_view className(VehicleClass vehicleClass) { return entryOf(vehicleClass).name; }

std::span<const VehicleField> fieldsRead(VehicleClass vehicleClass) { return entryOf(vehicleClass).fields; }

bool classReads(VehicleClass vehicleClass, VehicleField field) {
    return std::ranges::find(fieldsRead(vehicleClass), field) != fieldsRead(vehicleClass).end();
}

NumberText readWholeNumber(std::string_view text) {
    NumberText number;
    TextSource source{text};
    ReadResult result = ReadResult::NotStored;
    number.fault = catchFaults([&] { result = readNumber(source, number.value); });
    // The reader faults only after it has taken the number's last key, so a faulting number too
    // is whole when the text ends with it.
    number.whole = (number.fault || result == ReadResult::Stored) && source.position == text.size();
    return number;
}

VehicleResult computeVehicle(VehicleClass vehicleClass, const VehicleInputs& inputs) {
    VehicleResult result;
    ResistanceModel model;
    bool reached = false;
    result.fault = catchFaults([&] {
        model = buildResistanceModel(vehicleClass, inputs);
        reached = searchFrictionCoefficient(model);
    });
    if (!result.fault && reached) {
        result.line = frictionLine(model);
    }
    return result;
}
