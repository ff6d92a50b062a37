// The batch: one vehicle per row of a CSV table, one outcome per row, in the format asked for.
#pragma once

#include "commandline/csv.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Exit statuses of the command line besides runtime's 0 and kStatusFault (3).
inline constexpr int kStatusBeyondReach = 1; // the friction model cannot reach the resistance
inline constexpr int kStatusUsage = 2;       // a usage error, or a malformed row

// Where messages start.
inline constexpr std::string_view kMessagePrefix = "velmora-friction: ";

// What the batch writes: the result lines alone (line), or a row for every input row, with the
// input's cells, the friction values, the status and the message (csv, tsv, JSON Lines).
enum class OutputFormat { Line, Csv, Tsv, Json };
inline constexpr std::array<std::string_view, 4> kFormatNames = {"line", "csv", "tsv", "json"};
std::optional<OutputFormat> formatNamed(std::string_view name);

struct BatchOptions {
    std::optional<char> separator; // the one given; found from the header otherwise
    bool decimalComma = false;     // a comma in a value is its decimal point whatever the separator
    bool strict = false;           // a value beyond what rail vehicles have makes the row malformed
};

struct RowOutcome {
    std::size_t line = 0; // the line of the file the row starts on
    int status = 0;       // 0 a result line, kStatusBeyondReach, kStatusUsage or kStatusFault
    std::string text;     // the result line ("\n"-ended), or the message for standard error
    std::string what;     // the message without the program's name and the row's place
    std::vector<std::string> warnings; // for standard error, each "\n"-ended
    std::vector<std::string> cells;    // the row's cells, one for each of the header's columns
};

using RowReport = std::function<void(const RowOutcome&)>;
// The header as the batch reads it: its line, its column names and the dialect it found.
struct BatchHeader {
    std::size_t line = 0;
    std::vector<std::string> names;
    char separator = ',';
    bool decimalComma = false;
};
using HeaderReport = std::function<void(const BatchHeader& header)>;

// Computes the rows of a CSV table, reporting each, in order, as it is done. The header row
// names the columns class, axles, weight, area, drag and length, in any case and any order, with
// a unit or note in parentheses or brackets, or by the questionnaires' words ("frontal area");
// others are left alone. Blank lines, before the header too, and rows whose cells are all empty
// are no rows; a short row has empty cells for what it lacks. The separator is the one of the
// options, of a "sep=X" first line, or the first of comma, semicolon and tab that gives the
// header a class column. With a semicolon or tab, or when the options say so, a comma in a
// value is its decimal point. A header that cannot be used (a file that is no CSV text) is
// reported as the outcome of its line and ends the batch; header() is told the column names
// before the first row otherwise. sourceName names the table in messages. Returns the worst
// status of all.
int runBatch(CsvReader& reader, std::string_view sourceName, const BatchOptions& options,
             const HeaderReport& header, const RowReport& report);

// The same over a text in memory, with the options' defaults.
int runBatch(std::string_view csv, std::string_view sourceName, const RowReport& report);

// Which of the batch's columns a header cell names ("class", "axles", "weight", "area", "drag",
// "length"), or none.
std::optional<std::string_view> columnNamed(std::string_view cell);

// The worse of two statuses: malformed (2), then a fault (3), then beyond reach (1), then 0.
int worseStatus(int left, int right);

// "ok", "beyond-reach", "malformed" or "fault".
std::string_view statusName(int status);

// The five values of a result line as it writes them, without their units: a, 0, mph, t and
// the exponent.
std::array<std::string, 5> frictionValues(std::string_view line);

// The output for the header (csv and tsv: the header row; nothing for line and json) and for
// one row, each line "\n"-ended.
std::string formatHeader(OutputFormat format, const std::vector<std::string>& names);
std::string formatRow(OutputFormat format, const std::vector<std::string>& names, const RowOutcome& row);
