// The batch: one vehicle per row of a CSV table, one outcome per row, in the format asked for.
#pragma once

#include "commandline/csv.h"
#include "commandline/table_reading.h"
#include "resistance/model.h"
#include "resistance/search.h" // FrictionLineValues

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Exit statuses of the command line besides runtime's 0 and kStatusFault (3).
inline constexpr int kStatusBeyondReach = 1; // the friction model cannot reach the resistance
inline constexpr int kStatusUsage = 2;       // a usage error, or a malformed row

// What the batch writes: the result lines alone (line), or a row for every input row, with the
// input's cells, the friction values, the status and the message (csv, tsv, JSON Lines).
enum class OutputFormat { Line, Csv, Tsv, Json };
inline constexpr std::array<std::string_view, 4> kFormatNames = {"line", "csv", "tsv", "json"};
std::optional<OutputFormat> formatNamed(std::string_view name);

struct RowOutcome {
    std::size_t line = 0; // the line of the file the row starts on
    std::size_t row = 0;  // the row a spreadsheet shows it in
    bool totals = false;  // a totals row, passed over: no vehicle, and no worse status
    int status = 0;       // 0 a result line, kStatusBeyondReach, kStatusUsage or kStatusFault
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

// How the rows are written. A csv is in the table's own dialect unless asked for plain CSV
// (comma, decimal point, no byte-order mark): its separator, the decimal mark of its numbers in
// the five values (the friction line keeps its own digits), a byte-order mark when the table
// had one or was in another encoding than UTF-8 (so that a spreadsheet reads the UTF-8 as
// UTF-8), its "sep=X" line, and the line end of its records. tsv and json are always plain:
// tab or JSON, points, UTF-8. Each line ends in lineEnd; a cell keeps its own line ends.
struct OutputLayout {
    OutputFormat format = OutputFormat::Line;
    std::string separator = ",";
    std::string tableSeparator = ","; // the one the table's cells were found between
    char decimalMark = '.';
    bool byteOrderMark = false;
    bool separatorLine = false;
    std::string lineEnd = "\n";
    bool visibleControls = false;      // to a terminal: every control in a cell shown escaped
    std::vector<std::string> names;    // the columns written back
    std::vector<std::size_t> columns;  // each one's place among a row's cells
    std::vector<std::string> jsonKeys; // each one's key, unique within a row, as JSON text with its colon
    std::vector<bool> unnamed;         // each one's name is empty: JSON leaves out its empty cells
};
// What the command line asks of the layout besides the format.
struct LayoutChoice {
    bool plainCsv = false;
    bool visibleControls = false;
    std::string_view lineEnd = "\n"; // the platform's, or CR LF when asked for
    bool lineEndAsked = false;       // CR LF asked for: it ends a csv's lines too
};
OutputLayout outputLayout(OutputFormat format, const BatchHeader& header, const LayoutChoice& choice);

// The output for the header (csv and tsv: the header row, after a byte-order mark and a
// "sep=X" line where there are; nothing for line and json) and for one row, each line ended by
// the layout's line end. A row's text goes into text, which keeps its room from row to row.
std::string formatHeader(const OutputLayout& layout);
void formatRow(const OutputLayout& layout, const RowOutcome& row, std::string& text);
