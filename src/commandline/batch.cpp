#include "commandline/batch.h"

#include "commandline/names.h"
#include "commandline/vehicle.h"
#include "runtime/termination.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace {

// Which field of the row each known column is.
struct Columns {
    std::optional<std::size_t> vehicleClass;
    std::array<std::optional<std::size_t>, kVehicleFieldCount> fields{};
    std::vector<std::string> names; // the header's cells
};

struct Dialect {
    char separator = ',';
    bool decimalComma = false;
};

// The names a column of ours goes by, as normalizedName gives them: its own, and the
// questionnaires' words.
struct ColumnNames {
    std::string_view name;
    std::array<std::string_view, 3> others;
};
constexpr std::string_view kClassColumn = "class";
constexpr std::array<std::string_view, 2> kClassColumnNames = {"class", "vehicle class"};
constexpr std::array<ColumnNames, kVehicleFieldCount> kFieldColumns = {{
    {"axles", {"number of axles", "axle count", ""}},
    {"weight", {"weight in metric tons", "", ""}},
    {"area", {"frontal area", "frontal area in square meters", "frontal area in square metres"}},
    {"drag", {"drag coefficient", "", ""}},
    {"length", {"length in meters", "length in metres", ""}},
}};

// Blanks around a cell are no part of it: "class, axles" is a header like "class,axles".
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::size_t fieldIndex(VehicleField field) { return static_cast<std::size_t>(field); }

struct Row {
    std::string_view sourceName;
    std::size_t line;
};

std::string placed(const Row& row, std::string_view what) {
    std::string text(kMessagePrefix);
    text += row.sourceName;
    text += ':';
    text += std::to_string(row.line);
    text += ": ";
    text += what;
    text += '\n';
    return text;
}

RowOutcome outcome(const Row& row, int status, std::string what) {
    RowOutcome result{row.line, status, placed(row, what), std::move(what), {}, {}};
    return result;
}

RowOutcome malformed(const Row& row, std::string what) { return outcome(row, kStatusUsage, std::move(what)); }

RowOutcome fault(const Row& row, FaultKind kind) {
    return outcome(row, kStatusFault, std::string("Floating point error: ") + faultWord(kind) + ".");
}

// A field of a row by its column's name in the header, or by its place when it has none.
std::string columnLabel(const Columns& columns, std::size_t field) {
    if (field >= 1 && field <= columns.names.size() && !trimmed(columns.names[field - 1]).empty()) {
        return messageText(shortened(trimmed(columns.names[field - 1])));
    }
    return "field " + std::to_string(field);
}

} // namespace

std::optional<std::string_view> columnNamed(std::string_view cell) {
    const std::string name = normalizedName(cell);
    if (std::find(kClassColumnNames.begin(), kClassColumnNames.end(), name) != kClassColumnNames.end()) {
        return kClassColumn;
    }
    for (const ColumnNames& column : kFieldColumns) {
        const bool other =
            !name.empty() && std::find(column.others.begin(), column.others.end(), name) != column.others.end();
        if (name == column.name || other) {
            return column.name;
        }
    }
    return std::nullopt;
}

namespace {

bool namesClass(const CsvRecord& header) {
    return !header.error && std::any_of(header.fields.begin(), header.fields.end(), [](const std::string& cell) {
        return columnNamed(cell) == kClassColumn;
    });
}

// The header's columns, or the message why it cannot be used.
std::optional<std::string> readHeader(const CsvRecord& header, Columns& columns) {
    if (header.error) {
        return "field " + std::to_string(header.error->field) + " of the header: " + header.error->what;
    }
    columns.names = header.fields;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::optional<std::string_view> name = columnNamed(header.fields[i]);
        if (!name) {
            continue; // a name, notes: not ours
        }
        std::optional<std::size_t>* column = &columns.vehicleClass;
        for (const VehicleField field : kVehicleFields) {
            if (*name == fieldName(field)) {
                column = &columns.fields[fieldIndex(field)];
            }
        }
        if (column->has_value()) {
            return "the header names the column " + std::string(*name) + " twice";
        }
        *column = i;
    }
    if (!columns.vehicleClass) {
        return "the header has no class column (the columns are class, axles, weight, area, drag and length)";
    }
    return std::nullopt;
}

// Before any row: the warnings of a row's values, or with strict the first of them as the
// reason the row is malformed.
struct ValueCheck {
    std::vector<std::string> warnings;
    std::optional<std::string> refused;
};

void checkValue(ValueCheck& check, const Row& row, bool strict, VehicleField field, std::string_view text, float value) {
    const std::optional<std::string> problem = rangeWarning(field, value);
    if (!problem) {
        return;
    }
    const std::string what =
        std::string(fieldName(field)) + ": \"" + messageText(shortened(text)) + "\" is " + *problem;
    if (strict) {
        check.refused = check.refused ? check.refused : what + " (--strict)";
    } else {
        check.warnings.push_back(placed(row, "warning: " + what));
    }
}

RowOutcome computeRow(const Row& row, CsvRecord& record, const Columns& columns, const Dialect& dialect,
                      bool strict) {
    const std::size_t width = columns.names.size();
    if (record.error) {
        return malformed(row, columnLabel(columns, record.error->field) + ": " + record.error->what);
    }
    if (record.fields.size() > width) {
        // Cells left empty beyond the header are what spreadsheets write for formatted columns.
        const auto extra = std::find_if(record.fields.begin() + static_cast<std::ptrdiff_t>(width), record.fields.end(),
                                        [](const std::string& cell) { return !trimmed(cell).empty(); });
        if (extra != record.fields.end()) {
            return malformed(row, "field " + std::to_string(extra - record.fields.begin() + 1) +
                                      ": beyond the header's " + std::to_string(width) + " columns");
        }
    }
    record.fields.resize(width); // a short row: its missing cells empty
    const std::string_view classText = trimmed(record.fields[*columns.vehicleClass]);
    const std::optional<VehicleClass> vehicleClass = classNamed(classText);
    if (!vehicleClass) {
        return malformed(row, classText.empty() ? "class: empty" : "class: " + unknownClassMessage(classText));
    }
    VehicleInputs inputs;
    std::optional<FaultKind> readFault;
    ValueCheck check;
    for (const VehicleField field : fieldsRead(*vehicleClass)) {
        const std::string_view name = fieldName(field);
        const std::optional<std::size_t> column = columns.fields[fieldIndex(field)];
        const std::string_view text = column ? trimmed(record.fields[*column]) : std::string_view{};
        if (text.empty()) {
            if (!fieldPreset(field)) {
                const std::string named(name);
                return malformed(row, column ? named + ": empty, and the " + named + " has no default"
                                             : "no " + named + " column; class " +
                                                   std::string(className(*vehicleClass)) + " needs one");
            }
            fieldOf(inputs, field) = *fieldPreset(field);
            continue;
        }
        const NumberText number = readWholeNumber(text, dialect.decimalComma);
        if (!number.whole) {
            return malformed(row, std::string(name) + ": \"" + messageText(shortened(text)) + "\" is not a number");
        }
        if (number.fault) {
            readFault = readFault ? readFault : number.fault; // the first, as the dialogue stops there
        } else {
            checkValue(check, row, strict, field, text, number.value);
        }
        fieldOf(inputs, field) = number.value;
    }
    if (check.refused) {
        return malformed(row, *check.refused);
    }
    RowOutcome result;
    if (readFault) {
        result = fault(row, *readFault);
    } else {
        VehicleResult vehicle = computeVehicle(*vehicleClass, inputs);
        if (vehicle.fault) {
            result = fault(row, *vehicle.fault);
        } else if (!vehicle.line) {
            result = outcome(row, kStatusBeyondReach, "this vehicle's resistance is beyond what the friction model can match");
        } else {
            result.line = row.line;
            result.text = std::move(*vehicle.line);
        }
    }
    result.warnings = std::move(check.warnings);
    return result;
}

bool blankRecord(const CsvRecord& record) {
    return !record.error &&
           std::all_of(record.fields.begin(), record.fields.end(),
                       [](const std::string& cell) { return trimmed(cell).empty(); });
}

// A raw line of nothing but blanks, separators and quotes: no header yet.
bool blankText(std::string_view text, const BatchOptions& options) {
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '"' || (options.separator && c == *options.separator);
    });
}

// "sep=;" as spreadsheets write it before a header: the separator.
std::optional<char> separatorLine(std::string_view text) {
    if (text.size() == 5 && (text.starts_with("sep=") || text.starts_with("SEP=") || text.starts_with("Sep=")) &&
        text[4] != '"') {
        return text[4];
    }
    return std::nullopt;
}

// Why a header's text is no CSV at all, with the way to get one.
std::optional<std::string> notCsv(std::string_view text) {
    constexpr std::string_view kExport = "; save or export it from the spreadsheet as CSV";
    if (text.starts_with("PK\x03\x04")) {
        return "this is a zip file (an .xlsx or .ods workbook?), not a CSV table" + std::string(kExport);
    }
    if (text.starts_with("\xD0\xCF\x11\xE0")) {
        return "this is an .xls workbook, not a CSV table" + std::string(kExport);
    }
    if (text.find('\0') != std::string_view::npos) {
        return "the header has NUL bytes: this is no CSV text (UTF-16 without its byte-order mark, or a binary "
               "file?)" +
               std::string(kExport) + " (UTF-8 or UTF-16)";
    }
    return std::nullopt;
}

CsvRecord parsedHeader(std::string_view text, char separator, std::size_t line) {
    CsvReader reader = startCsv(text, separator);
    CsvRecord record;
    if (!readCsvRecord(reader, record)) {
        record.fields.assign(1, "");
    }
    record.line = line;
    return record;
}

// Reads up to the header and finds the dialect. The header record, or the message why there
// is none that can be used.
std::optional<std::string> findHeader(CsvReader& reader, const BatchOptions& options, CsvRecord& header,
                                      Dialect& dialect) {
    std::string text;
    bool tooLong = false;
    std::optional<char> separator = options.separator;
    bool first = true;
    for (;;) {
        header.line = reader.line;
        if (!readRawRecord(reader, text, kMaxRecordBytes, tooLong)) {
            return "no header row";
        }
        if (const std::optional<std::string> problem = notCsv(text)) {
            return problem;
        }
        if (tooLong) {
            return "the header is longer than 1 MiB";
        }
        if (first) {
            first = false;
            if (const std::optional<char> given = separatorLine(text)) {
                separator = separator ? separator : given;
                continue;
            }
        }
        if (!blankText(text, options)) {
            break;
        }
    }
    if (!separator) {
        for (const char candidate : {',', ';', '\t'}) {
            if (namesClass(parsedHeader(text, candidate, header.line))) {
                separator = candidate;
                break;
            }
        }
    }
    dialect.separator = separator.value_or(',');
    dialect.decimalComma = options.decimalComma || dialect.separator == ';' || dialect.separator == '\t';
    reader.separator = dialect.separator;
    header = parsedHeader(text, dialect.separator, header.line);
    return std::nullopt;
}

// Text for a CSV cell: quoted when it holds what a cell cannot hold bare.
void appendCsvCell(std::string& out, std::string_view cell, char separator) {
    // (A cell that starts as a byte-order mark does, UTF-8's or UTF-16's, is quoted too, so that
    // at a file's start it is not taken for one.)
    if (cell.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string_view::npos &&
        !cell.starts_with("\xEF\xBB\xBF") && !cell.starts_with("\xFF\xFE") && !cell.starts_with("\xFE\xFF")) {
        out += cell;
        return;
    }
    out += '"';
    for (std::size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n') {
            continue; // the line end in force is written for "\n"
        }
        if (cell[i] == '"') {
            out += '"';
        }
        out += cell[i];
    }
    out += '"';
}

// A TSV cell never holds a tab or a line end: they, and the backslash, are written as \t, \n,
// \r and \\ (as Miller and others read them).
void appendTsvCell(std::string& out, std::string_view cell) {
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const char c = cell[i];
        if (c == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n') {
            continue; // a line end in the cell, CR LF or LF, is one \n
        }
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
}

// A JSON string; a byte of no UTF-8 character is U+FFFD.
void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t length = utf8Length(text, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\u%04x", static_cast<unsigned>(c));
            out += escape.data();
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    out += '"';
}

// A value of the line as a JSON number: it is one already, as the line writes it.
bool jsonNumber(std::string_view text) {
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i > from;
    };
    if (!digits() || (text[text.starts_with('-') ? 1 : 0] == '0' && i > (text.starts_with('-') ? 2U : 1U))) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) {
            return false;
        }
    }
    return i == text.size();
}

constexpr std::array<std::string_view, 8> kResultColumns = {
    "friction_a", "friction_0", "friction_mph", "friction_t", "friction_exponent", "friction_line", "status", "message",
};

// The cells after the input's own: the five values, the line, the status, the message.
std::array<std::string, 8> resultCells(const RowOutcome& row) {
    std::array<std::string, 8> cells{};
    if (row.status == 0) {
        const std::array<std::string, 5> values = frictionValues(row.text);
        std::copy(values.begin(), values.end(), cells.begin());
        cells[5] = row.text.substr(0, row.text.find('\n'));
    }
    cells[6] = statusName(row.status);
    cells[7] = row.what;
    return cells;
}

// A key for each column in JSON: its name, "column N" when it has none, and "name (column N)"
// for a name given before.
std::string jsonKey(const std::vector<std::string>& names, std::size_t i) {
    if (names[i].empty()) {
        return "column " + std::to_string(i + 1);
    }
    for (std::size_t k = 0; k < i; ++k) {
        if (names[k] == names[i]) {
            return names[i] + " (column " + std::to_string(i + 1) + ")";
        }
    }
    return names[i];
}

} // namespace

std::optional<OutputFormat> formatNamed(std::string_view name) {
    for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
        if (equalIgnoringCase(name, kFormatNames[i])) {
            return static_cast<OutputFormat>(i);
        }
    }
    return std::nullopt;
}

int worseStatus(int left, int right) {
    const auto rank = [](int status) {
        return status == kStatusUsage ? 3 : status == kStatusFault ? 2 : status == kStatusBeyondReach ? 1 : 0;
    };
    return rank(left) >= rank(right) ? left : right;
}

std::string_view statusName(int status) {
    switch (status) {
    case 0:
        return "ok";
    case kStatusBeyondReach:
        return "beyond-reach";
    case kStatusUsage:
        return "malformed";
    default:
        return "fault";
    }
}

std::array<std::string, 5> frictionValues(std::string_view line) {
    std::array<std::string, 5> values{};
    std::size_t index = 0;
    std::size_t at = 0;
    while (index < values.size()) {
        at = line.find_first_not_of(" \n", at);
        if (at == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(line.find_first_of(" \n", at), line.size());
        std::string_view word = line.substr(at, end - at);
        for (const std::string_view unit : {"N/m/s", "mph"}) {
            if (word.ends_with(unit)) {
                word.remove_suffix(unit.size());
            }
        }
        values[index++] = word;
        at = end;
    }
    return values;
}

std::string formatHeader(OutputFormat format, const std::vector<std::string>& names) {
    if (format != OutputFormat::Csv && format != OutputFormat::Tsv) {
        return {};
    }
    std::string text;
    bool first = true;
    const auto add = [&](std::string_view cell) {
        text += first ? "" : format == OutputFormat::Csv ? "," : "\t";
        first = false;
        format == OutputFormat::Csv ? appendCsvCell(text, cell, ',') : appendTsvCell(text, cell);
    };
    for (const std::string& name : names) {
        add(name);
    }
    for (const std::string_view name : kResultColumns) {
        add(name);
    }
    return text + "\n";
}

std::string formatRow(OutputFormat format, const std::vector<std::string>& names, const RowOutcome& row) {
    if (format == OutputFormat::Line) {
        return row.status == 0 ? row.text : std::string{};
    }
    const std::array<std::string, 8> results = resultCells(row);
    std::string text;
    if (format == OutputFormat::Json) {
        text = "{\"line\":" + std::to_string(row.line) + ",\"cells\":{";
        for (std::size_t i = 0; i < names.size(); ++i) {
            text += i == 0 ? "" : ",";
            appendJsonString(text, jsonKey(names, i));
            text += ':';
            appendJsonString(text, i < row.cells.size() ? row.cells[i] : std::string{});
        }
        text += '}';
        for (std::size_t i = 0; i < results.size(); ++i) {
            text += ",\"" + std::string(kResultColumns[i]) + "\":";
            if (i < 5) {
                text += jsonNumber(results[i]) ? results[i] : "null";
            } else {
                appendJsonString(text, results[i]);
            }
        }
        return text + "}\n";
    }
    bool first = true;
    const auto add = [&](std::string_view cell) {
        text += first ? "" : format == OutputFormat::Csv ? "," : "\t";
        first = false;
        format == OutputFormat::Csv ? appendCsvCell(text, cell, ',') : appendTsvCell(text, cell);
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        add(i < row.cells.size() ? row.cells[i] : std::string{});
    }
    for (const std::string& cell : results) {
        add(cell);
    }
    return text + "\n";
}

int runBatch(CsvReader& reader, std::string_view sourceName, const BatchOptions& options,
             const HeaderReport& header, const RowReport& report) {
    CsvRecord record;
    Dialect dialect;
    if (const std::optional<std::string> problem = findHeader(reader, options, record, dialect)) {
        report(malformed({sourceName, record.line}, *problem));
        return kStatusUsage;
    }
    Columns columns;
    if (const std::optional<std::string> problem = readHeader(record, columns)) {
        report(malformed({sourceName, record.line}, *problem));
        return kStatusUsage;
    }
    header(BatchHeader{record.line, columns.names, dialect.separator, dialect.decimalComma});
    int status = 0;
    while (readCsvRecord(reader, record)) {
        if (blankRecord(record)) {
            continue;
        }
        RowOutcome row = computeRow({sourceName, record.line}, record, columns, dialect, options.strict);
        record.fields.resize(columns.names.size());
        row.cells.swap(record.fields); // lent to the report, and back for the next record
        status = worseStatus(status, row.status);
        report(row);
        record.fields.swap(row.cells);
    }
    return status;
}

int runBatch(std::string_view csv, std::string_view sourceName, const RowReport& report) {
    CsvReader reader = startCsv(csv);
    return runBatch(reader, sourceName, BatchOptions{}, [](const BatchHeader&) {}, report);
}
