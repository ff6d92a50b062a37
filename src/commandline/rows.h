// A batch's rows: one vehicle per row of a CSV table, each read as the table's reading says
// (cells to a vehicle's inputs, or why not), computed, and reported as one outcome, in order.
#pragma once

#include "commandline/csv.h"
#include "commandline/table_reading.h"
#include "resistance/model.h"
#include "resistance/search.h" // FrictionLineValues
#include "runtime/termination.h" // the statuses

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RowOutcome {
    std::size_t line = 0; // the line of the file the row starts on
    std::size_t row = 0;  // the row a spreadsheet shows it in
    bool totals = false;  // a totals row, passed over: no vehicle, and no worse status
    int status = 0;       // 0 a result line, kStatusFailure (beyond reach), kStatusUsage or kStatusFault
    std::string text;     // the result line ("\n"-ended), or the message for standard error
    FrictionLineValues values; // of a result line: where its values stand in text
    std::string what;     // the message without the program's name and the row's place
    std::vector<std::string> warnings; // for standard error before the row's message, each "\n"-ended
    std::vector<std::string> cells;    // the row's cells as read: a short row has fewer than the header
    std::uint64_t bareFields = 0; // the cells read bare (CsvRecord::bareFields)
    bool escapeFree = false;      // no cell holds a tab or a backslash (CsvRecord::escapeFree)
    // The vehicle the row describes, when it got as far as the search (a line, or beyond reach):
    // what the fit of one row (--row) is drawn from.
    bool computed = false;
    VehicleClass vehicleClass = VehicleClass::Locomotive;
    VehicleInputs inputs;
    ResistanceModel model;
};
using RowReport = std::function<void(const RowOutcome&)>;

using HeaderReport = std::function<void(const BatchHeader& header)>;

// Computes the rows of a CSV table, reporting each, in order, as it is done. The header row
// names the columns (columnNameOf); blank lines, before the header too, and rows whose cells
// are all empty are no rows; a short row has empty cells for what it lacks. The separator is
// the one of the options, of a "sep=X" first line, or the first of comma, semicolon and tab
// that gives the header a class column. With a semicolon or tab, or when the options say so, a
// comma in a value is its decimal point. header() is told once, before any row: the columns
// and the dialect, or why the table cannot be used, which ends the batch. sourceName names the
// table in messages. Returns the worst status of all.
int runBatch(CsvReader& reader, std::string_view sourceName, const BatchOptions& options,
             const HeaderReport& header, const RowReport& report);

// Which of the batch's columns a header cell names ("class", "axles", "weight", "area", "drag",
// "length"), or none.
std::optional<std::string_view> columnNamed(std::string_view cell);

// The worse of two statuses: malformed (2), then a fault (3), then beyond reach (1), then 0.
int worseStatus(int left, int right);

// "ok", "beyond-reach", "malformed" or "fault"; a totals row's is kTotalsStatus.
inline constexpr std::string_view kTotalsStatus = "totals";
std::string_view statusName(int status);

