// The fields the command line reads for each class are the ones its questionnaire asks, in the
// same order, and the presets are the class menu's.
#include "commandline/vehicle.h"
#include "dialogue/questionnaires.h"
#include "support/headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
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

// What people call the classes in the six languages of the headers, compared as names are
// (case, accents, blanks and hyphens aside); a name that is more than one class in them is
// refused with the classes it may be, and so are brand names and other words.
TEST(VehicleFields, TheClassesAreFoundByTheirNamesInSixLanguagesAndANameOfTwoIsRefused) {
    struct Case {
        const char* name;
        std::optional<VehicleClass> found;
        const char* refusal; // of a name that is no class: in the message
    };
    const Case cases[] = {
        {"Lok", VehicleClass::Locomotive, ""},
        {"E-Lok", VehicleClass::Locomotive, ""},
        {"Lokomotive", VehicleClass::Locomotive, ""},
        {"locomotora", VehicleClass::Locomotive, ""},
        {"Locomotiva", VehicleClass::Locomotive, ""},
        {"Reisezugwagen", VehicleClass::PassengerCar, ""},
        {"Voiture voyageurs", VehicleClass::PassengerCar, ""},
        {"Coach", VehicleClass::PassengerCar, ""},
        {"coche de viajeros", VehicleClass::PassengerCar, ""},
        {"carrozza", VehicleClass::PassengerCar, ""},
        {"rijtuig", VehicleClass::PassengerCar, ""},
        {"G\xc3\xbcterwagen", VehicleClass::FreightCar, ""},
        {"GUETERWAGEN", VehicleClass::FreightCar, ""},
        {"Boxcar", VehicleClass::FreightCar, ""},
        {"vag\xc3\xb3n de mercanc\xc3\xad" "as", VehicleClass::FreightCar, ""},
        {"carro merci", VehicleClass::FreightCar, ""},
        {"wagon de marchandises", VehicleClass::FreightCar, ""},
        {"goederenwagen", VehicleClass::FreightCar, ""},
        {"piggyback car", VehicleClass::TofcCar, ""},
        {"Hochgeschwindigkeitslok", VehicleClass::HighSpeedLocomotive, ""},
        {"locomotora de alta velocidad", VehicleClass::HighSpeedLocomotive, ""},
        {"voiture \xc3\xa0 grande vitesse", VehicleClass::HighSpeedPassengerCar, ""},
        {"carrozza ad alta velocit\xc3\xa0", VehicleClass::HighSpeedPassengerCar, ""},
        // More than one class.
        {"Wagon", std::nullopt, "\"Wagon\" may be a passenger car or a freight car; write passenger or freight"},
        {"Wagen", std::nullopt, "may be a passenger car or a freight car"},
        {"vag\xc3\xb3n", std::nullopt, "may be a passenger car or a freight car"},
        {"Car", std::nullopt, "a passenger car, a freight car or a TOFC car"},
        {"High speed", std::nullopt, "a high-speed locomotive or a high-speed passenger car; write high-speed-locomotive or"},
        {"alta velocidad", std::nullopt, "may be a high-speed locomotive"},
        // No class: a line, brands, words.
        {"HSL", std::nullopt, "unknown class \"HSL\""},
        {"TGV", std::nullopt, "unknown class"},
        {"Triebwagen", std::nullopt, "unknown class"},
        {"Lokomotiven", std::nullopt, "unknown class"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classNamed(c.name), c.found);
        if (!c.found) {
            const std::string problem = classProblem(c.name);
            EXPECT_NE(problem.find(c.refusal), std::string::npos) << problem;
            EXPECT_EQ(classAmbiguity(c.name).has_value(), problem.find("unknown class") == std::string::npos) << problem;
        }
    }
}

// A number's text is whole only as the dialogue's reader takes it to its end, and an exponent
// mark needs digits after it, which the reader itself does not ask.
TEST(VehicleFields, AnExponentMarkWithoutDigitsIsNoNumber) {
    struct Case {
        const char* text;
        bool decimalComma;
        bool whole;
    };
    const Case cases[] = {
        {"5e", false, false},
        {"5E", false, false},
        {"5e+", false, false},
        {"5e-", false, false},
        {"5.e", false, false},
        {" 5e ", false, false},
        {"5,e", true, false},
        {"5e3", false, true},
        {"5.e2", false, true},
        {"-5E-0", false, true},
        {"5,5e+1", true, true},
        {"5", false, true},
    };
    const UnitReading kilograms = readUnitText("kg", Quantity::Weight);
    ASSERT_NE(kilograms.unit, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readWholeNumber(c.text, c.decimalComma).whole, c.whole);
        EXPECT_EQ(readWholeNumber(c.text, c.decimalComma, kilograms.unit).whole, c.whole);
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
