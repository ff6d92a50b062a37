// A unit's text is understood whole, as its exact factor, or said to be what it is not: one
// that means more than one thing, a unit of something else, words that are no unit, a note
// where the unit should be. Headers read the same texts in brackets, after "in" and after the
// name.
#include "commandline/columns.h"
#include "commandline/units.h"
#include "commandline/vehicle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// factor x 10^-scale with the zeros at the end of factor taken into the scale, so that two
// ways of writing one factor compare equal.
std::pair<std::uint64_t, int> normalized(std::uint64_t factor, int scale) {
    while (factor != 0 && factor % 10 == 0) {
        factor /= 10;
        --scale;
    }
    return {factor, scale};
}

struct Exact {
    std::uint64_t factor;
    int scale;
};

struct UnitCase {
    std::string_view text;
    Quantity quantity;
    std::optional<Exact> exact; // none: a problem
    std::string_view said;      // in the problem, or the note of an understood text
};

TEST(UnitTexts, EachIsUnderstoodWholeAsItsExactFactorOrSaysWhatItIsNot) {
    using enum Quantity;
    const std::vector<UnitCase> cases{
        // Units alone, by the spellings of the six languages, scaled by their definitions.
        {"kg", Weight, Exact{1, 3}, ""},
        {"Kgr", Weight, Exact{1, 3}, ""},
        {"chilogrammi", Weight, Exact{1, 3}, ""},
        {"g", Weight, Exact{1, 6}, ""},
        {"Mg", Weight, Exact{1, 0}, ""},                    // the megagram
        {"dt", Weight, Exact{1, 1}, ""},                    // 100 kg
        {"kips", Weight, Exact{45359237, 8}, ""},           // 1000 x 0.45359237 kg
        {"libras", Weight, Exact{45359237, 11}, ""},
        {"tonnes courtes", Weight, Exact{90718474, 8}, ""}, // 2000 lb
        {"in kg", Weight, Exact{1, 3}, ""},
        {"Fu\xc3\x9f", Length, Exact{3048, 4}, ""},
        {"piedi", Length, Exact{3048, 4}, ""},
        {"mm", Length, Exact{1, 3}, ""},
        {"dm", Length, Exact{1, 1}, ""},
        {"Quadratfu\xc3\x9f", Area, Exact{9290304, 8}, ""},
        {"pieds carr\xc3\xa9s", Area, Exact{9290304, 8}, ""},
        {"cm\xc2\xb2", Area, Exact{1, 4}, ""},
        // A multiplier before the unit, in each way it is written, scaled exactly with it.
        {"1000 kg", Weight, Exact{1, 0}, ""},
        {"x1000 kg", Weight, Exact{1, 0}, ""},
        {"\xc3\x97" "1000 kg", Weight, Exact{1, 0}, ""},
        {"* 10^3 kg", Weight, Exact{1, 0}, ""},
        {"1e3kg", Weight, Exact{1, 0}, ""},
        {"1,000 lb", Weight, Exact{45359237, 8}, ""},
        {"2,500 lb", Weight, Exact{1133980925, 9}, ""},     // 2500 x 0.45359237 kg
        {"100 ft2", Area, Exact{9290304, 6}, ""},
        // Notes after a comma or semicolon.
        {"kg, loaded", Weight, Exact{1, 3}, "loaded"},
        {"empty; 1,000 lb", Weight, Exact{45359237, 8}, "empty"},
        // Words that are not understood whole: never a note, never the default unit.
        {"Tsd. kg", Weight, std::nullopt, "\"Tsd. kg\" is not understood; the units of the weight are t, kg"},
        {"not kg", Weight, std::nullopt, "\"not kg\" is not understood"},
        {"thousands of kg", Weight, std::nullopt, "is not understood"},
        {"kg x 1000", Weight, std::nullopt, "is not understood"},
        {"kg loaded", Weight, std::nullopt, "is not understood"},
        // Units that mean more than one thing say what they may be.
        {"Zentner", Weight, std::nullopt, "\"Zentner\" may be 50 kg, 100 kg (in Austria and Switzerland) or 100 lb"},
        {"tn", Weight, std::nullopt, "may be a short (US) ton or, in Spanish, a metric one"},
        {"Pfund", Weight, std::nullopt, "may be 500 g"},
        {"livres", Weight, std::nullopt, "489.5 g"},
        {"cwt", Weight, std::nullopt, "100 lb (the short hundredweight) or 112 lb"},
        {"tons", Weight, std::nullopt, "may be a metric, a short (US) or a long (UK) ton"},
        {"1000 ton", Weight, std::nullopt, "may be a metric"},
        {"mg", Weight, std::nullopt, "a megagram (Mg, 1 t) or a milligram"},
        // Units of something else, or of another quantity, or that the calculator does not take.
        {"ft", Weight, std::nullopt, "\"ft\" is not a unit of the weight; its units are t, kg"},
        {"1000 kN", Weight, std::nullopt, "\"kN\" is a unit of a force, not of the weight"},
        {"km", Length, std::nullopt, "\"km\" is not one of the units of the length; they are m, "},
        {"kg", Area, std::nullopt, "is not a unit of the area"},
        // A note where the unit should be, and two units.
        {"loaded", Weight, std::nullopt, "the note \"loaded\" gives no unit; write the unit, as in \"weight (t)\""},
        {"kg, lb", Weight, std::nullopt, "holds more than one unit"},
        // Multipliers that are no positive number of digits, or too large to scale exactly.
        {"0 kg", Weight, std::nullopt, "not above 0"},
        {"1,00 kg", Weight, std::nullopt, "groups of three digits"},
        {"10^19 kg", Weight, std::nullopt, "above 10^18"},
        {"12345678901 long ton", Weight, std::nullopt, "too many digits"},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const UnitReading reading = readUnitText(c.text, c.quantity);
        if (!c.exact) {
            EXPECT_EQ(reading.unit, nullptr);
            ASSERT_TRUE(reading.problem.has_value());
            EXPECT_NE(reading.problem->find(c.said), std::string::npos) << *reading.problem;
            continue;
        }
        ASSERT_FALSE(reading.problem.has_value()) << *reading.problem;
        ASSERT_NE(reading.unit, nullptr);
        EXPECT_EQ(reading.unit->quantity, c.quantity);
        EXPECT_EQ(normalized(reading.unit->factor, reading.unit->scale), normalized(c.exact->factor, c.exact->scale));
        EXPECT_EQ(reading.note, c.said);
    }
}

TEST(UnitTexts, OneMultiplierWrittenInAnyWayIsOneUnitThatNamesItInMessages) {
    const UnitReading plain = readUnitText("1000 kg", Quantity::Weight);
    ASSERT_NE(plain.unit, nullptr);
    EXPECT_EQ(plain.unit->symbol, "1000 kg");
    EXPECT_NE(plain.unit, &ownUnit(Quantity::Weight)); // the same factor, but its own name
    for (const std::string_view text : {"x1000 kg", "1,000 kilograms", "10^3 kg", "1e3 KG"}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(readUnitText(text, Quantity::Weight).unit, plain.unit);
    }
}

// A value in a multiplied unit reads as the same value's digits in the plain unit do, bit for bit.
TEST(UnitTexts, AValueInAMultipliedUnitIsTheProductInThePlainUnit) {
    struct Case {
        std::string_view unit;
        std::string_view value;
        std::string_view plainUnit;
        std::string_view product;
    };
    const Case cases[] = {
        {"1000 kg", "50", "t", "50"},
        {"1000 kg", "52.51", "kg", "52510"},
        {"x100 lb", "1.5", "lb", "150"},
        {"1,000 lb", "22.5", "kip", "22.5"},
        {"10^3 mm", "24.9936", "m", "24.9936"},
        {"100 ft2", "1.076", "ft2", "107.6"},
        {"1e2 dm2", "-3.25e1", "m2", "-32.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + std::string(c.value));
        const Quantity quantity = unitNamed(c.plainUnit).unit->quantity;
        const UnitReading multiplied = readUnitText(c.unit, quantity);
        const UnitReading plain = readUnitText(c.plainUnit, quantity);
        ASSERT_NE(multiplied.unit, nullptr);
        ASSERT_NE(plain.unit, nullptr);
        const NumberText got = readWholeNumber(c.value, false, multiplied.unit);
        const NumberText expected = readWholeNumber(c.product, false, plain.unit);
        ASSERT_TRUE(got.whole);
        ASSERT_TRUE(expected.whole);
        EXPECT_EQ(got.value, expected.value);
    }
}

struct HeaderCase {
    std::string_view cell;
    ColumnKind kind;
    VehicleField field;
    std::optional<std::string_view> unit; // the unit text it is read in; none: the calculator's own
    std::string_view problem;             // empty: none
};

TEST(HeaderUnits, AColumnsUnitIsReadWholeWhereverItIsWrittenOrTheColumnHasAProblem) {
    using enum VehicleField;
    const std::vector<HeaderCase> cases{
        {"Weight", ColumnKind::Field, Weight, std::nullopt, ""},
        {"Weight (t)", ColumnKind::Field, Weight, std::nullopt, ""},
        {"Weight (1000 kg)", ColumnKind::Field, Weight, "1000 kg", ""},
        {"Gewicht [x1000 kg]", ColumnKind::Field, Weight, "1000 kg", ""},
        {"Weight 1,000 lb", ColumnKind::Field, Weight, "1000 lb", ""},
        {"weight_kg", ColumnKind::Field, Weight, "kg", ""},
        {"Poids en kg (charg\xc3\xa9)", ColumnKind::Field, Weight, "kg", ""},
        {"Weight (kg) (loaded)", ColumnKind::Field, Weight, "kg", ""},
        {"L\xc3\xa4nge (Fu\xc3\x9f)", ColumnKind::Field, Length, "ft", ""},
        {"Longitud en pies", ColumnKind::Field, Length, "ft", ""},
        {"Stirnfl\xc3\xa4" "che (Quadratfu\xc3\x9f)", ColumnKind::Field, Area, "ft2", ""},
        {"Frontal area sq. ft.", ColumnKind::Field, Area, "ft2", ""},
        {"Gewicht in (kg)", ColumnKind::Field, Weight, "kg", ""},
        // Not understood, or not to be read one way: the column is still the field's, for a
        // unit given otherwise, and says why it cannot be read as it stands.
        {"Weight (loaded)", ColumnKind::Field, Weight, std::nullopt, "the note \"loaded\" gives no unit"},
        {"Poids en charge", ColumnKind::Field, Weight, std::nullopt, "the note \"charge\" gives no unit"},
        {"Gewicht (Tsd. kg)", ColumnKind::Field, Weight, std::nullopt, "\"Tsd. kg\" is not understood"},
        {"Weight in thousands of kg", ColumnKind::Field, Weight, std::nullopt, "is not understood"},
        {"Weight not kg", ColumnKind::Field, Weight, std::nullopt, "is not understood"},
        {"Peso (tn)", ColumnKind::Field, Weight, std::nullopt, "\"tn\" may be"},
        {"Weight (Zentner)", ColumnKind::Field, Weight, std::nullopt, "may be 50 kg"},
        {"Length (dm) in ft", ColumnKind::Field, Length, std::nullopt, "two units"},
        {"Weight (kg, lb)", ColumnKind::Field, Weight, std::nullopt, "more than one unit"},
        {"Drag coefficient kg", ColumnKind::Field, Drag, std::nullopt, "the drag coefficient has no unit"},
        {"Axles (g)", ColumnKind::Field, Axles, std::nullopt, "has no unit"},
        // Notes of what has no unit, and words after a name that are no unit.
        {"Axles (pcs)", ColumnKind::Field, Axles, std::nullopt, ""},
        {"Achsen (St\xc3\xbc" "ck)", ColumnKind::Field, Axles, std::nullopt, ""},
        {"Cw (gesch\xc3\xa4tzt)", ColumnKind::Field, Drag, std::nullopt, ""},
        {"Class (L, P, F, T)", ColumnKind::Class, Axles, std::nullopt, ""},
        {"Weight class", ColumnKind::Other, Axles, std::nullopt, ""},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(std::string(c.cell));
        const ColumnName name = columnNameOf(c.cell);
        ASSERT_EQ(name.kind, c.kind);
        if (c.kind == ColumnKind::Field) {
            EXPECT_EQ(name.field, c.field);
        }
        if (!c.problem.empty()) {
            ASSERT_TRUE(name.problem.has_value());
            EXPECT_NE(name.problem->find(c.problem), std::string::npos) << *name.problem;
            continue;
        }
        EXPECT_FALSE(name.problem.has_value()) << *name.problem;
        if (!c.unit) {
            EXPECT_EQ(name.unit, nullptr);
            continue;
        }
        ASSERT_NE(name.unit, nullptr);
        const UnitReading expected = readUnitText(*c.unit, *quantityOf(c.field));
        ASSERT_NE(expected.unit, nullptr);
        EXPECT_EQ(name.unit, expected.unit);
    }
}

} // namespace
