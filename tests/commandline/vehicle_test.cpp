// The fields the command line reads for each class are the ones its questionnaire asks, in the
// same order, and the presets are the class menu's.
#include "commandline/vehicle.h"
#include "dialogue/questionnaires.h"
#include "support/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr float kUntouched = -7.0F;

TEST(VehicleFields, EachClassReadsWhatItsQuestionnaireAsksInTheSameOrder) {
    for (std::size_t index = 0; index < kVehicleClassCount; ++index) {
        const auto vehicleClass = static_cast<VehicleClass>(index);
        SCOPED_TRACE(std::string(className(vehicleClass)));
        // Answer 1, 2, 3, ... and see where each answer lands.
        openHeadless("1\r2\r3\r4\r5\r6\r");
        vehicleInputs = VehicleInputs{kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
        ASSERT_TRUE(askVehicleInputs(vehicleClass));
        float answer = 1;
        for (const VehicleField field : fieldsRead(vehicleClass)) {
            EXPECT_EQ(fieldOf(vehicleInputs, field), answer) << fieldName(field);
            answer += 1;
        }
        for (const VehicleField field : kVehicleFields) {
            if (!classReads(vehicleClass, field)) {
                EXPECT_EQ(fieldOf(vehicleInputs, field), kUntouched) << fieldName(field) << " is asked";
            }
        }
    }
}

TEST(VehicleFields, TheClassesAreFoundByNameAndMenuKeyInAnyCase) {
    struct Case {
        const char* name;
        std::optional<VehicleClass> found;
    };
    const Case cases[] = {
        {"locomotive", VehicleClass::Locomotive},
        {"LOCOMOTIVE", VehicleClass::Locomotive},
        {"l", VehicleClass::Locomotive},
        {"Passenger", VehicleClass::PassengerCar},
        {"P", VehicleClass::PassengerCar},
        {"freight", VehicleClass::FreightCar},
        {"f", VehicleClass::FreightCar},
        {"TofC", VehicleClass::TofcCar},
        {"t", VehicleClass::TofcCar},
        {"high-speed-locomotive", VehicleClass::HighSpeedLocomotive},
        {"hl", VehicleClass::HighSpeedLocomotive},
        {"Hl", VehicleClass::HighSpeedLocomotive},
        {"HIGH-SPEED-PASSENGER", VehicleClass::HighSpeedPassengerCar},
        {"hP", VehicleClass::HighSpeedPassengerCar},
        // The class menu's words, in any case, with or without "car", blanks or hyphens.
        {"freight ", VehicleClass::FreightCar},
        {"Freight car", VehicleClass::FreightCar},
        {"freight-car", VehicleClass::FreightCar},
        {"passenger car", VehicleClass::PassengerCar},
        {"TOFC", VehicleClass::TofcCar},
        {"trailer on flat car", VehicleClass::TofcCar},
        {"Trailer on flat car(TOFC)", VehicleClass::TofcCar},
        {"trailer on flatcar", VehicleClass::TofcCar},
        {"high speed locomotive", VehicleClass::HighSpeedLocomotive},
        {"High-speed locomotive", VehicleClass::HighSpeedLocomotive},
        {"highspeed locomotive", VehicleClass::HighSpeedLocomotive},
        {"high speed passenger car", VehicleClass::HighSpeedPassengerCar},
        {"High_Speed_Passenger", VehicleClass::HighSpeedPassengerCar},
        {"h", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"car", std::nullopt},
        {"high speed", std::nullopt},
        {"high speed car", std::nullopt},
        {"freight train", std::nullopt},
        {"locomotives", std::nullopt},
        {"lp", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classNamed(c.name), c.found);
    }
}

} // namespace

namespace {

// The five values as a reader of the line finds them: its first five words, without their units.
std::array<std::string, 5> wordsOf(std::string_view line) {
    std::istringstream words{std::string(line)};
    std::array<std::string, 5> values;
    for (std::string& value : values) {
        words >> value;
        for (const std::string_view unit : {"N/m/s", "mph"}) {
            if (value.ends_with(unit)) {
                value.resize(value.size() - unit.size());
            }
        }
    }
    return values;
}

// The batch takes a computed line's values from where the line was written: the same words as
// the line's own, for lines of both layouts, a padded a, a long one and a negative one.
TEST(FrictionValues, WhereTheLineWasWrittenAreItsWords) {
    struct Case {
        VehicleClass vehicleClass;
        VehicleInputs inputs; // axles, weight, area, drag, length
    };
    const std::vector<Case> cases = {
        {VehicleClass::FreightCar, {4, 50, 0, 0, 0}},
        {VehicleClass::FreightCar, {1, 0.5F, 0, 0, 0}},      // a of two digits, padded
        {VehicleClass::Locomotive, {6, 160000, 10, 1, 0}},   // a of seven digits
        {VehicleClass::TofcCar, {-40, 1, 0, 0, 0}},          // a negative
        {VehicleClass::HighSpeedLocomotive, {4, 80, 10, 1, 0}},
        {VehicleClass::HighSpeedPassengerCar, {4, 50, 0, 0, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << className(c.vehicleClass) << ", weight " << c.inputs.weight);
        const VehicleLine vehicle = computeVehicleLine(c.vehicleClass, c.inputs);
        ASSERT_FALSE(vehicle.fault);
        ASSERT_TRUE(vehicle.reached) << vehicle.line();
        const std::array<std::string_view, 5> placed = frictionValuesOf(vehicle.line(), vehicle.values);
        const std::array<std::string, 5> words = wordsOf(vehicle.line());
        EXPECT_TRUE(std::equal(placed.begin(), placed.end(), words.begin())) << vehicle.line();
    }
}

} // namespace
