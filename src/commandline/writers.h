// What a batch writes for its rows: the result lines alone, or a row for every input row in
// csv, tsv or JSON Lines, in the table's own dialect where asked.
#pragma once

#include "commandline/rows.h"
#include "commandline/table_reading.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the batch writes: the result lines alone (line), or a row for every input row, with the
// input's cells, the friction values, the status and the message (csv, tsv, JSON Lines).
enum class OutputFormat { Line, Csv, Tsv, Json };
inline constexpr std::array<std::string_view, 4> kFormatNames = {"line", "csv", "tsv", "json"};
std::optional<OutputFormat> formatNamed(std::string_view name);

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
