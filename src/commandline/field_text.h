// A field's value as text, read the one way for an option and for a table's cell: the decimal
// mark a table writes, digits grouped in thousands where they cannot be read otherwise, and what
// a text that is no number may have meant.
#pragma once

#include "commandline/vehicle.h"

#include <optional>
#include <string>
#include <string_view>

// The decimal mark of the numbers.
enum class DecimalMark {
    Point,
    Comma,
    Either, // a table whose numbers do not tell: each number is read as only it can be
};

struct NumberStyle {
    DecimalMark mark = DecimalMark::Point;
    // The mark is settled (by the table's own numbers, or an option), so that the other mark
    // between groups of three digits groups thousands: "52.500" with decimal commas is 52500.
    // Unsettled, with a point (a comma-separated table, the command line), a comma is read in no
    // number at all.
    bool settled = false;
};

// Where the text comes from, for the hints of its message.
enum class ValueSource { Option, Cell };

// What a field's text is. Blanks around it are no part of it. A number is read by the
// dialogue's own reader from the text as the dialogue would be typed it (a decimal comma as a
// point, the digits without the marks that group them); with a unit, multiplied by the unit's
// factor exactly first.
struct FieldNumber {
    NumberText number;            // number.whole when the text is a number
    std::optional<std::string> problem; // else why not, beginning with the text quoted
};
FieldNumber readFieldNumber(VehicleField field, std::string_view text, const NumberStyle& style, const Unit* unit,
                            ValueSource source);

// Of a number written with a decimal mark, the mark that only a decimal mark can be
// ("47.5", "1.234,5", "0,125", "88 000,5"): the table's numbers settle its style by such marks.
// '.' or ',', or 0 where the text shows none (no mark, or a point or comma between groups of
// three digits, which may as well group thousands).
char decimalMarkShown(std::string_view text);

// A field's value as an option gives it (--weight, --default): a number with its decimal point,
// perhaps a unit after it ("52500kg", "82 ft"); the number, the unit (null: the calculator's
// own), or why not.
struct OptionValue {
    NumberText number;
    const Unit* unit = nullptr;
    std::optional<std::string> problem;
};
OptionValue readOptionValue(VehicleField field, std::string_view text);
