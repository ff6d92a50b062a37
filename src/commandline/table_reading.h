// How a batch's table is written, found in one step before any row: its encoding, separator
// and "sep=" line, its line ends, the header row, the decimal mark of its numbers, and what
// each column is (a field in a unit, the class, a result of an earlier run, another column).
// The rows, the writers and --explain all take it from here; nothing of it is guessed later.
#pragma once

#include "commandline/columns.h"
#include "commandline/csv.h"
#include "commandline/field_text.h"
#include "commandline/vehicle.h"
#include "runtime/termination.h" // kMessagePrefix

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A value that --default gives a field: for every row with no column or an empty cell for it.
struct FieldDefault {
    std::string text; // as given, for messages
    NumberText number;
    bool unitGiven = false;
};

struct BatchOptions {
    std::optional<std::string> separator;     // one character, in UTF-8; found from the header otherwise
    std::optional<DecimalMark> decimalMark;   // --decimal-comma or --decimal-point: found otherwise
    bool strict = false;                      // a value beyond what rail vehicles have makes the row malformed
    std::optional<TextEncoding> encoding;     // the table's, whatever it looks like; found otherwise
    // --column FIELD=NAME: the header cell that is the field's column, whatever it says.
    std::array<std::optional<std::string>, kVehicleFieldCount> columnNames{};
    // --unit FIELD=UNIT: the unit of the field's values, over what the header says (null: the
    // calculator's own).
    std::array<std::optional<const Unit*>, kVehicleFieldCount> units{};
    std::array<std::optional<FieldDefault>, kVehicleFieldCount> defaults{};
};

// What one header cell is to the batch.
struct ColumnReading {
    ColumnKind kind = ColumnKind::Other;
    VehicleField field = VehicleField::Axles; // of a Field
    const Unit* unit = nullptr;               // of a Field: its values' unit; null: the calculator's own
    bool unitByOption = false;                // --unit gave it
    bool namedByOption = false;               // --column made it the field's
    bool holdsNumbers = false;                // of an Other: its cells in the rows read with the header are numbers
    std::optional<std::string_view> nearColumn; // of an Other: the column's name it is near
};

// The header as the batch reads it: its columns and the table's dialect, or why the table
// cannot be used.
struct BatchHeader {
    std::size_t line = 0;
    std::size_t row = 0;
    std::vector<std::string> names; // the header's cells
    std::vector<std::size_t> kept;  // the columns written back: all but the batch's own of an earlier run
    std::vector<ColumnReading> columns; // one for each cell of the header
    std::optional<std::size_t> classColumn;
    std::array<std::optional<std::size_t>, kVehicleFieldCount> fieldColumns{};
    std::array<const Unit*, kVehicleFieldCount> units{};
    std::array<bool, kVehicleFieldCount> fieldsRead{}; // by a class of the rows read with the header
    std::string separator = ",";
    std::string separatorFrom;      // how it was found, for --explain
    NumberStyle style;              // how the numbers are read
    std::string styleFrom;          // how it was found, for --explain
    char decimalMark = '.';         // the one the results are written with in the table's own dialect
    LineEnd lineEnd = LineEnd::None;
    bool separatorLine = false;     // a "sep=X" line came before the header
    bool byteOrderMark = false;     // the text began with one
    TextEncoding encoding = TextEncoding::Utf8;
    bool encodingForced = false;
    std::size_t rowsAhead = 0;      // the rows read with the header (some 64 KiB of the table)
    std::vector<std::string> messages;  // notes and warnings for standard error before any row
    std::optional<std::string> failure; // the message why the table cannot be used at all
};

// A place in the table for a message: "velmora-friction: fleet.csv:12 (row 10): what\n", the
// row where a spreadsheet shows it elsewhere than the line, no place for line 0.
std::string placedMessage(std::string_view sourceName, std::size_t line, std::size_t row, std::string_view what);

// A cell without the blanks around it: "class, axles" is a header like "class,axles".
std::string_view trimmedCell(std::string_view text);

// A row's cell, empty where a short row has none.
inline std::string_view cellOf(const std::vector<std::string>& cells, std::size_t column) {
    return column < cells.size() ? std::string_view(cells[column]) : std::string_view{};
}

// Reads the table up to its header, and the header itself, and looks at the rows that were read
// with it: found holds all of it, or with failure set why the table cannot be used (the reader
// is then where it stopped).
void readTableHeader(CsvReader& reader, std::string_view sourceName, const BatchOptions& options, BatchHeader& found);

// The reading as --explain shows it: plain text, each line ended by "\n".
std::string explainedReading(const BatchHeader& header, std::string_view sourceName, const BatchOptions& options);

// The separators a value may hold, which no table may have: a digit, a letter, a point, a sign,
// a blank, an apostrophe (all of which a number's text may have), or the decimal comma. Why
// the separator is refused, or nothing.
std::optional<std::string> separatorRefused(std::string_view separator, bool decimalComma);
