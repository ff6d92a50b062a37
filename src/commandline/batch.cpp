#include "commandline/batch.h"

#include "commandline/columns.h"
#include "commandline/names.h"
#include "commandline/vehicle.h"
#include "numbertext/number_reader.h" // isDigit
#include "resistance/search.h" // the result line's formats
#include "runtime/output.h"
#include "runtime/termination.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace {

// A fleet writes its classes in a few spellings, again and again: each spelling is looked up
// once, and then found by its bytes. Open addressing over a few slots from the spelling's hash,
// so that a table of a million different spellings still keeps no more than these.
constexpr std::size_t kClassMemoSlots = 128;
constexpr std::size_t kClassMemoProbes = 4;
constexpr std::size_t kClassMemoLongest = 64; // bytes: a longer cell is no spelling people repeat
struct ClassMemo {
    struct Slot {
        bool used = false;
        std::string spelling;
        std::optional<VehicleClass> vehicleClass;
    };
    std::array<Slot, kClassMemoSlots> slots{};
};

std::optional<VehicleClass> memoizedClass(ClassMemo& memo, std::string_view spelling) {
    if (spelling.size() > kClassMemoLongest) {
        return classNamed(spelling);
    }
    const std::size_t home = std::hash<std::string_view>{}(spelling) % kClassMemoSlots;
    ClassMemo::Slot* free = nullptr;
    for (std::size_t probe = 0; probe < kClassMemoProbes; ++probe) {
        ClassMemo::Slot& slot = memo.slots[(home + probe) % kClassMemoSlots];
        if (!slot.used) {
            free = free != nullptr ? free : &slot;
        } else if (slot.spelling == spelling) {
            return slot.vehicleClass;
        }
    }
    ClassMemo::Slot& slot = free != nullptr ? *free : memo.slots[home]; // all taken: the first gives way
    slot.used = true;
    slot.spelling.assign(spelling);
    slot.vehicleClass = classNamed(spelling);
    return slot.vehicleClass;
}

// Which cell of a row each column of ours is, and the unit of each field's values.
struct Columns {
    std::optional<std::size_t> vehicleClass;
    std::array<std::optional<std::size_t>, kVehicleFieldCount> fields{};
    std::array<const Unit*, kVehicleFieldCount> units{};
    std::array<bool, kVehicleFieldCount> defaultTold{}; // a field without a column: its warning given
    const std::vector<std::string>* names = nullptr;     // the header's cells, as the batch's header holds them
    ClassMemo classes;
};

// Blanks around a cell are no part of it: "class, axles" is a header like "class,axles".
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && blank(text[first])) {
        ++first;
    }
    while (end > first && blank(text[end - 1])) {
        --end;
    }
    return text.substr(first, end - first);
}

std::size_t fieldIndex(VehicleField field) { return static_cast<std::size_t>(field); }

// A row's cell, empty where a short row has none.
std::string_view cellOf(const CsvRecord& record, std::size_t column) {
    return column < record.fields.size() ? std::string_view(record.fields[column]) : std::string_view{};
}

struct Row {
    std::string_view sourceName;
    std::size_t line;
};

std::string placed(const Row& row, std::string_view what) {
    std::string text(kMessagePrefix);
    text += row.sourceName;
    if (row.line != 0) {
        text += ':';
        text += std::to_string(row.line);
    }
    text += ": ";
    text += what;
    text += '\n';
    return text;
}

RowOutcome outcome(const Row& row, int status, std::string what) {
    RowOutcome result;
    result.line = row.line;
    result.status = status;
    result.text = placed(row, what);
    result.what = std::move(what);
    return result;
}

RowOutcome malformed(const Row& row, std::string what) { return outcome(row, kStatusUsage, std::move(what)); }

RowOutcome fault(const Row& row, FaultKind kind) {
    return outcome(row, kStatusFault, std::string("Floating point error: ") + faultWord(kind) + ".");
}

// A field of a row by its column's name in the header, or by its place when it has none.
std::string columnLabel(const Columns& columns, std::size_t field) {
    const std::vector<std::string>& names = *columns.names;
    if (field >= 1 && field <= names.size() && !trimmed(names[field - 1]).empty()) {
        return messageValue(trimmed(names[field - 1]));
    }
    return "field " + std::to_string(field);
}

bool namesClass(const CsvRecord& header) {
    return !header.error && std::any_of(header.fields.begin(), header.fields.end(), [](const std::string& cell) {
        return columnNameOf(cell, false).kind == ColumnKind::Class;
    });
}

// The columns of the header whose cells found holds (and whose record had error), its
// warnings, and with strict a warning as the reason it cannot be used.
std::optional<std::string> readHeader(const std::optional<CsvError>& error, Columns& columns, BatchHeader& found,
                                      const Row& row, bool strict) {
    if (error) {
        return "field " + std::to_string(error->field) + " of the header: " + error->what;
    }
    columns.names = &found.names;
    std::unordered_map<std::string_view, ColumnName> named; // a wide header repeats its names
    for (std::size_t i = 0; i < found.names.size(); ++i) {
        const std::string_view cell = found.names[i];
        auto known = named.find(cell);
        if (known == named.end()) {
            known = named.emplace(cell, columnNameOf(cell)).first;
        }
        const ColumnName& name = known->second;
        if (name.kind == ColumnKind::Result) {
            continue; // written anew after the table's own
        }
        found.kept.push_back(i);
        if (name.kind == ColumnKind::Other) {
            if (name.nearColumn) {
                const std::string what = "the column " + quotedValue(trimmed(cell)) + " is none the batch reads (did you mean " +
                                         std::string(*name.nearColumn) + "?)";
                if (strict) {
                    return what + " (--strict)";
                }
                found.messages.push_back(placed(row, "warning: " + what + "; it is kept as another column"));
            }
            continue;
        }
        if (name.problem) {
            return "the column " + quotedValue(trimmed(cell)) + ": " + *name.problem;
        }
        std::optional<std::size_t>* column = &columns.vehicleClass;
        std::string_view columnName = "class";
        if (name.kind == ColumnKind::Field) {
            column = &columns.fields[fieldIndex(name.field)];
            columns.units[fieldIndex(name.field)] = name.unit;
            columnName = fieldName(name.field);
        }
        if (column->has_value()) {
            return "the header names the column " + std::string(columnName) + " twice (" +
                   quotedValue(trimmed(found.names[**column])) + " and " + quotedValue(trimmed(cell)) + ")";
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

void checkValue(ValueCheck& check, const Row& row, bool strict, VehicleField field, std::string_view text, const Unit* unit,
                float value) {
    const std::optional<std::string> problem = rangeWarning(field, value, unit != nullptr);
    if (!problem) {
        return;
    }
    const std::string given = quotedValue(text) + (unit != nullptr ? " " + std::string(unit->symbol) : std::string{});
    const std::string what = std::string(fieldName(field)) + ": " + given + " is " + *problem;
    if (strict) {
        check.refused = check.refused ? check.refused : what + " (--strict)";
    } else {
        check.warnings.push_back(placed(row, "warning: " + what));
    }
}

// Digits in groups of three between group marks, as a spreadsheet shows thousands ("52.500",
// "1,000,000"), and perhaps a decimal part after the other mark ("1.234,5"); no leading zero.
bool groupedInThousands(std::string_view text, char group) {
    std::size_t at = text.starts_with('+') || text.starts_with('-') ? 1 : 0;
    const std::size_t first = at;
    while (at < text.size() && number_reader_detail::isDigit(text[at])) {
        ++at;
    }
    if (at == first || at - first > 3 || text[first] == '0') {
        return false;
    }
    std::size_t groups = 0;
    while (at < text.size() && text[at] == group) {
        const std::size_t from = ++at;
        while (at < text.size() && number_reader_detail::isDigit(text[at])) {
            ++at;
        }
        if (at - from != 3) {
            return false;
        }
        ++groups;
    }
    const char decimal = group == '.' ? ',' : '.';
    if (at < text.size() && text[at] == decimal) {
        const std::size_t from = ++at;
        while (at < text.size() && number_reader_detail::isDigit(text[at])) {
            ++at;
        }
        if (at == from) {
            return false;
        }
    }
    return groups > 0 && at == text.size();
}

// A number of a table with decimal commas whose point may as well group its thousands:
// "52.500" is 52500 or 52.5, and the one cannot be told from the other.
bool pointOrThousands(std::string_view text, bool decimalComma) {
    return decimalComma && text.find(',') == std::string_view::npos && groupedInThousands(text, '.');
}

// Why a cell is no number, with what it may have meant.
std::string notANumber(VehicleField field, std::string_view text, bool decimalComma, const Unit* unit) {
    std::string what = std::string(fieldName(field)) + ": " + quotedValue(text) + " is not a number";
    const bool grouped = groupedInThousands(text, '.') || groupedInThousands(text, ',');
    const bool commaDecimal =
        !decimalComma && text.find(',') != std::string_view::npos && readWholeNumber(text, true, unit).whole;
    if (commaDecimal) {
        std::string pointed(text);
        std::replace(pointed.begin(), pointed.end(), ',', '.');
        what += grouped ? " (a comma between thousands, or a decimal comma? write the number without a thousands "
                          "separator; --decimal-comma reads it as " +
                              messageValue(pointed) + ")"
                        : " (a decimal comma? --decimal-comma reads it as " + messageValue(pointed) + ")";
    } else if (grouped) {
        what += " (digits grouped in thousands? write the number without a thousands separator)";
    } else if (text.starts_with('=')) {
        what += " (a formula: save the table with the values of its formulas)";
    } else if (const ValueText value = splitUnit(text, decimalComma || text.find(',') != std::string_view::npos);
               !value.unitText.empty()) {
        // The unit it has, where it is one of the field's; the field's first beside its own.
        constexpr std::array<std::string_view, kVehicleFieldCount> kExamples = {"", "kg", "sq ft", "", "ft"};
        const std::optional<Quantity> quantity = quantityOf(field);
        const bool fits = quantity && value.unit.kind == UnitKind::Known && value.unit.unit->quantity == *quantity;
        const std::string example = fits ? std::string(value.unitText) : std::string(kExamples[fieldIndex(field)]);
        what += quantity ? " (a unit goes in the header, as in \"" + std::string(fieldName(field)) + " (" +
                               messageValue(example) + ")\")"
                         : " (" + std::string(fieldWords(field)) + " has no unit)";
    }
    return what;
}

// The row's outcome, or none when it is the common one, a result line, which is then in reused;
// its warnings into check, whatever the outcome.
std::optional<RowOutcome> rowOutcome(const Row& row, const CsvRecord& record, Columns& columns, bool decimalComma, bool strict,
                      ValueCheck& check, RowOutcome& reused) {
    const std::size_t width = columns.names->size();
    if (record.error) {
        return malformed(row, columnLabel(columns, record.error->field) + ": " + record.error->what);
    }
    for (std::size_t i = width; i < record.fields.size(); ++i) {
        // Cells left empty beyond the header are what spreadsheets write for formatted columns.
        if (!trimmed(record.fields[i]).empty()) {
            return malformed(row, "field " + std::to_string(i + 1) + ": beyond the header's " + std::to_string(width) +
                                      " columns");
        }
    }
    const std::string_view classText = trimmed(cellOf(record, *columns.vehicleClass));
    const std::optional<VehicleClass> vehicleClass = memoizedClass(columns.classes, classText);
    if (!vehicleClass) {
        return malformed(row, classText.empty() ? "class: empty" : "class: " + unknownClassMessage(classText));
    }
    VehicleInputs inputs;
    std::optional<FaultKind> readFault;
    for (const VehicleField field : fieldsRead(*vehicleClass)) {
        const std::string_view name = fieldName(field);
        const std::optional<std::size_t> column = columns.fields[fieldIndex(field)];
        const std::string_view text = column ? trimmed(cellOf(record, *column)) : std::string_view{};
        if (text.empty()) {
            if (!fieldPreset(field)) {
                const std::string named(name);
                return malformed(row, column ? named + ": empty, and the " + named + " has no default"
                                             : "no " + named + " column; class " +
                                                   std::string(className(*vehicleClass)) + " needs one");
            }
            if (!column && !columns.defaultTold[fieldIndex(field)]) {
                columns.defaultTold[fieldIndex(field)] = true;
                check.warnings.push_back(placed(row, "warning: no " + std::string(name) + " column: the default, " +
                                                         std::to_string(static_cast<int>(*fieldPreset(field))) +
                                                         ", is used for every row that reads the " + std::string(name)));
            }
            fieldOf(inputs, field) = *fieldPreset(field);
            continue;
        }
        const Unit* const unit = columns.units[fieldIndex(field)];
        if (pointOrThousands(text, decimalComma)) {
            std::string comma(text);
            std::replace(comma.begin(), comma.end(), '.', ',');
            std::string plain(text);
            plain.erase(std::remove(plain.begin(), plain.end(), '.'), plain.end());
            return malformed(row, std::string(name) + ": " + quotedValue(text) + " may be " + messageValue(plain) +
                                      ", with a point between thousands, or " + messageValue(text) +
                                      ", with a decimal point: write it without the thousands separator, or with a "
                                      "decimal comma (" + messageValue(comma) + ")");
        }
        const NumberText number = readWholeNumber(text, decimalComma, unit);
        if (!number.whole) {
            return malformed(row, notANumber(field, text, decimalComma, unit));
        }
        if (number.fault) {
            readFault = readFault ? readFault : number.fault; // the first, as the dialogue stops there
        } else {
            checkValue(check, row, strict, field, text, unit, number.value);
        }
        fieldOf(inputs, field) = number.value;
    }
    if (check.refused) {
        return malformed(row, *check.refused);
    }
    if (readFault) {
        return fault(row, *readFault);
    }
    const VehicleLine vehicle = computeVehicleLine(*vehicleClass, inputs);
    if (vehicle.fault) {
        return fault(row, *vehicle.fault);
    }
    const auto described = [&](RowOutcome& result) {
        result.computed = true;
        result.vehicleClass = *vehicleClass;
        result.inputs = inputs;
        result.model = vehicle.model;
    };
    if (!vehicle.reached) {
        RowOutcome beyond =
            outcome(row, kStatusBeyondReach, "this vehicle's resistance is beyond what the friction model can match");
        described(beyond);
        return beyond;
    }
    // The common row: its line into the room of the last row's, with no string made for it and
    // no outcome moved.
    reused.line = row.line;
    reused.status = 0;
    reused.text.assign(vehicle.line());
    reused.values = vehicle.values;
    reused.what.clear();
    described(reused);
    return std::nullopt;
}

// The row's outcome in result, whose room the last row's outcome left.
void computeRow(RowOutcome& result, const Row& row, const CsvRecord& record, Columns& columns, bool decimalComma,
                bool strict) {
    ValueCheck check;
    if (std::optional<RowOutcome> other = rowOutcome(row, record, columns, decimalComma, strict, check, result)) {
        result = std::move(*other);
    }
    result.warnings = std::move(check.warnings);
}

bool blankRecord(const CsvRecord& record) {
    return !record.error &&
           std::all_of(record.fields.begin(), record.fields.end(),
                       [](const std::string& cell) { return trimmed(cell).empty(); });
}

// Text made of nothing but blanks, quotes and the given separator.
bool onlySeparators(std::string_view text, std::string_view separator) {
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '"') {
            ++i;
        } else if (!separator.empty() && text.compare(i, separator.size(), separator) == 0) {
            i += separator.size();
        } else {
            return false;
        }
    }
    return true;
}

// A raw line of nothing but blanks, separators and quotes: no header yet.
bool blankText(std::string_view text, const BatchOptions& options) {
    return onlySeparators(text, options.separator.value_or(",")) || onlySeparators(text, ",") ||
           onlySeparators(text, ";");
}

// "sep=;" as spreadsheets write it before a header, also as a cell of its own ("sep=;" typed
// into a spreadsheet's first cell comes back quoted, perhaps with empty cells after it): the
// separator.
std::optional<std::string> separatorLine(std::string_view text) {
    const bool quotedCell = text.starts_with('"');
    std::string_view rest = text.substr(quotedCell ? 1 : 0);
    if (rest.size() < 5 || !equalIgnoringCase(rest.substr(0, 3), "sep") || rest[3] != '=') {
        return std::nullopt;
    }
    const std::size_t length = std::max<std::size_t>(1, utf8Length(rest, 4));
    const std::string separator(rest.substr(4, length));
    rest.remove_prefix(4 + length);
    if (quotedCell) {
        if (!rest.starts_with('"')) {
            return std::nullopt;
        }
        rest.remove_prefix(1);
    }
    if (separator == "\"" || !onlySeparators(rest, separator) || rest.find('"') != std::string_view::npos) {
        return std::nullopt;
    }
    return separator;
}

// Why a table's start is no CSV at all, with the way to get one.
std::optional<std::string> notCsv(std::string_view head, std::string_view text) {
    constexpr std::string_view kExport = "; save or export it from the spreadsheet as CSV";
    if (head.starts_with("PK\x03\x04")) {
        return "this is a zip file (an .xlsx or .ods workbook?), not a CSV table" + std::string(kExport);
    }
    if (head.starts_with("\xD0\xCF\x11\xE0")) {
        return "this is an .xls workbook, not a CSV table" + std::string(kExport);
    }
    if (head.starts_with("\x1F\x8B")) {
        return "this is a gzip file (a .gnumeric workbook?), not a CSV table" + std::string(kExport);
    }
    const std::string start = normalizedName(text.substr(0, 16));
    if (start.starts_with("<?xml")) {
        return "this is an XML document (an .fods or .xml workbook?), not a CSV table" + std::string(kExport);
    }
    if (start.starts_with("<!doctype html") || start.starts_with("<html")) {
        return "this is a web page (HTML), not a CSV table" + std::string(kExport);
    }
    if (text.find('\0') != std::string_view::npos) {
        return "the header has NUL bytes: this is no CSV text (a binary file?)" + std::string(kExport) +
               " (UTF-8 or UTF-16)";
    }
    return std::nullopt;
}

// The header's text is one record with the separator, no more.
bool headerWhole(std::string_view text, std::string_view separator) {
    CsvReader reader = startDecodedCsv(text, separator);
    CsvRecord record;
    return !readCsvRecord(reader, record) || !readCsvRecord(reader, record);
}

CsvRecord parsedHeader(std::string_view text, std::string_view separator, std::size_t line) {
    CsvReader reader = startDecodedCsv(text, separator);
    CsvRecord record;
    if (!readCsvRecord(reader, record)) {
        record.fields.assign(1, "");
    }
    record.line = line;
    return record;
}

// Reads up to the header and finds the separator. The header record, or the message why there
// is none that can be used.
std::optional<std::string> findHeader(CsvReader& reader, const BatchOptions& options, CsvRecord& header,
                                      BatchHeader& found) {
    std::string text;
    bool tooLong = false;
    std::optional<std::string> given = options.separator;
    bool first = true;
    for (;;) {
        header.line = reader.line;
        const std::string_view givenSeparator = given ? std::string_view(*given) : std::string_view{};
        const std::span<const std::string_view> separators =
            given ? std::span<const std::string_view>(&givenSeparator, 1) : std::span<const std::string_view>(kCommonSeparators);
        if (!readRawRecord(reader, text, kMaxRecordBytes, tooLong, separators)) {
            if (const std::optional<std::string> problem = notCsv(reader.head, {})) {
                return problem;
            }
            return "no header row";
        }
        if (const std::optional<std::string> problem = notCsv(reader.head, text)) {
            return problem;
        }
        if (tooLong) {
            return "the header is longer than 1 MiB";
        }
        if (first) {
            first = false;
            if (const std::optional<std::string> named = separatorLine(text)) {
                given = given ? given : named;
                found.separatorLine = true;
                continue;
            }
        }
        if (!blankText(text, options)) {
            break;
        }
    }
    const std::size_t line = header.line;
    if (given) {
        header = parsedHeader(text, *given, line);
    } else {
        for (const std::string_view candidate : {",", ";", "\t"}) {
            header = parsedHeader(text, candidate, line);
            if (namesClass(header)) {
                given = std::string(candidate);
                break;
            }
        }
        if (!given) {
            given = ",";
            header = parsedHeader(text, *given, line);
        }
    }
    found.separator = *given;
    setSeparator(reader, found.separator);
    if (!header.error && !headerWhole(text, found.separator)) {
        // Quotes read one way for the line and another for the separator found in it.
        return "the header's quotes end its record elsewhere than its line does";
    }
    return std::nullopt;
}

// The decimal mark the table's numbers are written with, from the rows that follow the header
// in what has been read already (a comma or a point in a number of a field's column); the
// dialect's own when none of them has one.
char decimalMarkAhead(const CsvReader& reader, const Columns& columns, bool decimalComma, char otherwise) {
    if (!decimalComma) {
        return '.';
    }
    CsvReader ahead = startDecodedCsv(std::string_view(reader.block).substr(reader.position), reader.separator);
    CsvRecord record;
    while (readCsvRecord(ahead, record)) {
        for (const std::optional<std::size_t>& column : columns.fields) {
            const std::string_view text = column ? trimmed(cellOf(record, *column)) : std::string_view{};
            const std::size_t mark = text.find_first_of(",.");
            if (mark != std::string_view::npos && !pointOrThousands(text, true) && readWholeNumber(text, true).whole) {
                return text[mark];
            }
        }
    }
    return otherwise;
}

// What the reader found of the table's encoding, each told once as it comes to light: that the
// table is no UTF-8 (its first byte beyond ASCII, perhaps far into the table), or the line from
// which a UTF-8 table has bytes that are none.
struct EncodingNotes {
    bool wholeTold = false;
    bool fromTold = false;
};

std::vector<std::string> newEncodingNotes(const CsvReader& reader, EncodingNotes& told, std::string_view sourceName) {
    std::vector<std::string> notes;
    if (!(reader.foundWindows1252 && !told.wholeTold) && !(reader.windows1252From != 0 && !told.fromTold)) {
        return notes; // the common case, every row: nothing new
    }
    if (reader.foundWindows1252 && !told.wholeTold) {
        told.wholeTold = true;
        notes.push_back(placed({sourceName, 0}, "note: the table is not UTF-8: it is read as Windows-1252 "
                                                "(--encoding names another)"));
    }
    if (reader.windows1252From != 0 && reader.windows1252From < reader.line && !told.fromTold) {
        told.fromTold = true;
        notes.push_back(placed({sourceName, reader.windows1252From},
                               "note: bytes from this line on that are no UTF-8 are read as Windows-1252 (--encoding "
                               "names the table's encoding)"));
    }
    return notes;
}

// Bytes that need a look before a cell is written bare: in csv the quote, the line ends and the
// separator's first byte; in tsv the tab, the line ends and the backslash; in JSON the quote,
// the backslash, the controls, DEL and every byte beyond ASCII. (One table lookup a byte, where
// a search for each of them would pass over the cell again and again.)
using ByteTable = std::array<bool, 256>;

// The csv table for a separator, made once for the separator a batch writes with.
const ByteTable& csvLookedAt(std::string_view separator) {
    static ByteTable table{};
    static int madeFor = -1; // the separator's first byte
    const auto start = static_cast<unsigned char>(separator.front());
    if (madeFor != start) {
        table.fill(false);
        for (const char c : {'"', '\r', '\n', separator.front()}) {
            table[static_cast<unsigned char>(c)] = true;
        }
        madeFor = start;
    }
    return table;
}

constexpr ByteTable tableOf(std::string_view bytes) {
    ByteTable table{};
    for (const char c : bytes) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}

constexpr ByteTable kTsvEscaped = tableOf("\t\n\r\\");

constexpr ByteTable jsonLookedAt() {
    ByteTable table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x7F;
    }
    return table;
}
constexpr ByteTable kJsonLookedAt = jsonLookedAt();

// Every byte a result line, its five values and a status name can hold but a decimal comma:
// the line formats' own text and the numbers in them (digits, sign, point, the letters of INF
// and NAN, the blanks of a width), and the status names' letters.
// (The line's "\n" is none of its cell.)
constexpr ByteTable resultBytes() {
    ByteTable table = tableOf(kStandardLineFormat);
    for (const char c : std::string_view(kHighSpeedLineFormat)) {
        table[static_cast<unsigned char>(c)] = true;
    }
    for (const char c : std::string_view("0123456789+-. INFAabcdefghijklmnopqrstuvwxyz")) {
        table[static_cast<unsigned char>(c)] = true;
    }
    table['\n'] = false;
    return table;
}
constexpr ByteTable kResultBytes = resultBytes();

// Whether no byte of a result line, value or status name needs a look: then they go as they
// are, unlooked at.
constexpr bool resultsPlain(const ByteTable& lookedAt) {
    for (std::size_t byte = 0; byte < lookedAt.size(); ++byte) {
        if (lookedAt[byte] && kResultBytes[byte]) {
            return false;
        }
    }
    return true;
}
static_assert(resultsPlain(kTsvEscaped) && resultsPlain(kJsonLookedAt), "a result cell never needs an escape");

// The length of the run of bytes from the start of text that the table passes.
std::size_t plainRun(std::string_view text, const ByteTable& lookedAt) {
    std::size_t i = 0;
    while (i < text.size() && !lookedAt[static_cast<unsigned char>(text[i])]) {
        ++i;
    }
    return i;
}

// Whether a cell starts with a byte a byte-order mark starts with, UTF-8's or UTF-16's: the one
// quick test before the exact one.
bool markLike(std::string_view cell) {
    return !cell.empty() && (cell.front() == '\xEF' || cell.front() == '\xFF' || cell.front() == '\xFE');
}

// Whether a CSV cell holds what a cell cannot hold bare. (A cell that starts as a byte-order
// mark does, UTF-8's or UTF-16's, is quoted too, so that at a file's start it is not taken for
// one.)
bool csvNeedsQuotes(std::string_view cell, std::string_view separator, const ByteTable& lookedAt) {
    if (markLike(cell) &&
        (cell.starts_with("\xEF\xBB\xBF") || cell.starts_with("\xFF\xFE") || cell.starts_with("\xFE\xFF"))) {
        return true;
    }
    for (std::size_t at = plainRun(cell, lookedAt); at < cell.size(); at += 1 + plainRun(cell.substr(at + 1), lookedAt)) {
        const char c = cell[at];
        // (A separator of several bytes is there only when all of them are.)
        if (c == '"' || c == '\r' || c == '\n' || separator.size() == 1 || cell.substr(at).starts_with(separator)) {
            return true;
        }
    }
    return false;
}

// Text for a CSV cell: quoted when it holds what a cell cannot hold bare.
void appendCsvCell(std::string& out, std::string_view cell, std::string_view separator) {
    if (!csvNeedsQuotes(cell, separator, csvLookedAt(separator))) {
        out += cell;
        return;
    }
    out += '"';
    for (const char c : cell) {
        if (c == '"') {
            out += '"';
        }
        out += c; // a line end inside too, as the cell has it
    }
    out += '"';
}

// A TSV cell never holds a tab or a line end: they, and the backslash, are written as \t, \n,
// \r and \\ (as Miller and others read them).
void appendTsvCell(std::string& out, std::string_view cell) {
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const std::size_t run = plainRun(cell.substr(i), kTsvEscaped);
        out.append(cell.substr(i, run));
        i += run;
        if (i == cell.size()) {
            break;
        }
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
        default:
            out += "\\\\";
        }
    }
}

// A JSON string. The controls JSON requires escaped are, and DEL and U+0080-U+009F as well, so
// that no reader's terminal takes one; to a terminal, what a reader cannot see too (U+FEFF,
// U+00A0, the bidirectional controls). A byte of no UTF-8 character is U+FFFD.
void appendJsonText(std::string& out, std::string_view text, bool visible) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t run = plainRun(text.substr(i), kJsonLookedAt);
        out.append(text.substr(i, run));
        i += run;
        if (i == text.size()) {
            break;
        }
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80 && utf8Length(text, i) == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        const MessageUnit unit = messageUnitAt(text, i);
        if (unit.escaped && (!unit.wide || visible)) {
            std::array<char, 8> escape{};
            std::snprintf(escape.data(), escape.size(), "\\u%04x", static_cast<unsigned>(unit.code));
            out += escape.data();
        } else {
            out.append(text.substr(i, unit.length));
        }
        i += unit.length;
    }
}

void appendJsonString(std::string& out, std::string_view text, bool visible) {
    out += '"';
    appendJsonText(out, text, visible);
    out += '"';
}

// The most bytes a byte of text can take in a JSON string: a control as \u00XX.
constexpr std::size_t kJsonBytesPerByte = 6;
// The most room made for a row at once.
constexpr std::size_t kRowRoom = 65536;
constexpr std::size_t kLineDigits = 24; // of a line number, and more
constexpr std::string_view kJsonRowStart = "{\"line\":";
constexpr std::string_view kJsonCells = ",\"cells\":{";

// Text appended to a string.
struct Appender {
    std::string& text;

    void put(std::string_view part) { text += part; }
    void put(char c) { text += c; }
    void putNumber(std::size_t number) {
        std::array<char, kLineDigits> digits{};
        text.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr);
    }
    void putJsonString(std::string_view part, bool visible) { appendJsonString(text, part, visible); }
};

// Text written at a cursor, into room made beforehand for the longest it can be.
struct Cursor {
    char* at;

    void put(std::string_view text) {
        if (!text.empty()) { // (an empty view may have no data at all, which memcpy must not get)
            std::memcpy(at, text.data(), text.size());
            at += text.size();
        }
    }
    void put(char c) { *at++ = c; }
    void putNumber(std::size_t number) { at = std::to_chars(at, at + kLineDigits, number).ptr; }

    // A JSON string: the common one, of plain bytes, copied at once.
    void putJsonString(std::string_view text, bool visible) {
        put('"');
        const std::size_t run = plainRun(text, kJsonLookedAt);
        put(text.substr(0, run));
        if (run < text.size()) {
            std::string rest;
            appendJsonText(rest, text.substr(run), visible);
            put(rest);
        }
        put('"');
    }
};

// The cells of a csv or tsv row, each after those before it. To a terminal every control is
// made visible, in the cell's text for csv (so that what is shown needs no quotes for it),
// after tsv's own escapes for tsv (so that a tab still reads \t).
template <typename Out>
struct CellWriter {
    Out& out;
    const OutputLayout& layout;
    bool csv = layout.format == OutputFormat::Csv;
    std::string_view separator = csv ? std::string_view(layout.separator) : std::string_view("\t");
    const ByteTable& lookedAt = csv ? csvLookedAt(layout.separator) : kTsvEscaped;
    // (The separator decides it for csv, with the values' decimal mark: any other byte a result
    // holds is none a cell quotes.)
    bool resultsAsTheyAre = !layout.visibleControls &&
                            (!csv || (!kResultBytes[static_cast<unsigned char>(separator.front())] &&
                                      separator.front() != layout.decimalMark));
    // (A bare cell holds no byte of the table's separator: none of the output's when it is the same.)
    bool sameSeparator = layout.separator == layout.tableSeparator;
    bool first = true;

    // A cell of the row's, in its column: read bare, in csv it needs no quotes where this
    // separator is the one it was found between, in tsv no escape where it holds no tab or
    // backslash.
    void addCell(std::string_view cell, const RowOutcome& row, std::size_t column) {
        const bool bare = column < 64 && ((row.bareFields >> column) & 1) != 0;
        const bool asItIs = bare && (csv ? sameSeparator && !markLike(cell) : row.escapeFree);
        !layout.visibleControls && asItIs ? addAsItIs(cell) : add(cell);
    }

    // A result line, value or status name.
    void addResult(std::string_view cell) { resultsAsTheyAre ? addAsItIs(cell) : add(cell); }

    void addAsItIs(std::string_view cell) {
        putSeparator();
        out.put(cell);
    }

    void putSeparator() {
        if (!first) {
            separator.size() == 1 ? out.put(separator.front()) : out.put(separator);
        }
        first = false;
    }

    void add(std::string_view cell) {
        putSeparator();
        std::string text;
        if (!layout.visibleControls) {
            // The common cell needs nothing done: one pass tells, and it goes as it is.
            if (!(csv && markLike(cell)) && plainRun(cell, lookedAt) == cell.size()) {
                out.put(cell);
                return;
            }
            csv ? appendCsvCell(text, cell, layout.separator) : appendTsvCell(text, cell);
        } else if (csv) {
            appendCsvCell(text, messageText(cell), layout.separator);
        } else {
            std::string escaped;
            appendTsvCell(escaped, cell);
            text = messageText(escaped);
        }
        out.put(text);
    }
};

// The most bytes a byte of a cell can take in csv or tsv: a quote doubled, a tab as \t.
constexpr std::size_t kCellBytesPerByte = 2;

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

// Of the cells after the input's own, the message's: the only one that may hold any text.
constexpr std::size_t kMessageCell = 7;

// The cells after the input's own: the five values, the line, the status, the message. Views
// into the row's text, or into marked where the decimal mark is not a point.
std::array<std::string_view, 8> resultCells(const RowOutcome& row, char decimalMark, std::string& marked) {
    // (Each array made whole at its return: no cell is first cleared and then set.)
    if (row.status != 0) {
        return {{{}, {}, {}, {}, {}, {}, statusName(row.status), row.what}};
    }
    std::array<std::string_view, 5> values = frictionValuesOf(row.text, row.values);
    if (decimalMark != '.') {
        marked.clear();
        for (const std::string_view value : values) {
            marked += value;
        }
        std::replace(marked.begin(), marked.end(), '.', decimalMark);
        std::size_t at = 0; // (views taken once marked is whole: it moves no more)
        for (std::string_view& value : values) {
            value = std::string_view(marked).substr(at, value.size());
            at += value.size();
        }
    }
    const std::string_view line = std::string_view(row.text).substr(0, row.text.find('\n'));
    return {{values[0], values[1], values[2], values[3], values[4], line, statusName(row.status), row.what}};
}

// A key for each column in JSON, unique within the row: its name, "column N" when it has none,
// and "name (column N)" for a name taken before.
std::vector<std::string> jsonKeys(const std::vector<std::string>& names) {
    std::vector<std::string> keys;
    std::unordered_set<std::string> taken;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string place = "column " + std::to_string(i + 1);
        std::string key = names[i].empty() ? place : names[i];
        for (int again = 1; !taken.insert(key).second; ++again) {
            key = (names[i].empty() ? place : names[i] + " (" + place + ")") + (again > 1 ? " " + std::to_string(again) : "");
        }
        std::string text;
        appendJsonString(text, key, false);
        keys.push_back(text + ":");
    }
    return keys;
}

// The bytes of a table's line end.
std::string_view lineEndText(LineEnd end) {
    switch (end) {
    case LineEnd::CarriageReturnLineFeed:
        return "\r\n";
    case LineEnd::CarriageReturn:
        return "\r";
    case LineEnd::LineFeed:
    case LineEnd::None:
        break;
    }
    return "\n";
}

} // namespace


std::optional<std::string_view> columnNamed(std::string_view cell) {
    const ColumnName name = columnNameOf(cell);
    if (name.kind == ColumnKind::Class) {
        return "class";
    }
    if (name.kind == ColumnKind::Field) {
        return fieldName(name.field);
    }
    return std::nullopt;
}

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

OutputLayout outputLayout(OutputFormat format, const BatchHeader& header, const LayoutChoice& choice) {
    OutputLayout layout;
    layout.format = format;
    layout.visibleControls = choice.visibleControls;
    layout.lineEnd = choice.lineEnd;
    if (format == OutputFormat::Line) {
        return layout; // the result lines alone: no cell of the table is written
    }
    layout.tableSeparator = header.separator;
    for (const std::size_t column : header.kept) {
        layout.names.push_back(header.names[column]);
        layout.columns.push_back(column);
    }
    if (format == OutputFormat::Csv && !choice.plainCsv) {
        layout.separator = header.separator;
        layout.decimalMark = header.decimalMark;
        // (A terminal shows the text: a mark there is no use, and one more thing to see.)
        layout.byteOrderMark = (header.byteOrderMark || header.encoding != TextEncoding::Utf8) && !choice.visibleControls;
        layout.separatorLine = header.separatorLine;
        if (header.lineEnd != LineEnd::None && !choice.lineEndAsked) {
            layout.lineEnd = lineEndText(header.lineEnd);
        }
    }
    if (format == OutputFormat::Json) {
        layout.jsonKeys = jsonKeys(layout.names);
    }
    return layout;
}

std::string formatHeader(const OutputLayout& layout) {
    if (layout.format != OutputFormat::Csv && layout.format != OutputFormat::Tsv) {
        return {};
    }
    std::string text = layout.byteOrderMark ? "\xEF\xBB\xBF" : "";
    if (layout.separatorLine) {
        text += "sep=" + layout.separator + layout.lineEnd;
    }
    Appender out{text};
    CellWriter<Appender> cells{out, layout};
    for (const std::string& name : layout.names) {
        cells.add(name);
    }
    for (const std::string_view name : kResultColumns) {
        cells.add(name);
    }
    return text + layout.lineEnd;
}

namespace {

// A row as a JSON object: its line, its cells by their columns' keys, and the result cells.
template <typename Out>
void writeJsonRow(Out& out, const OutputLayout& layout, const RowOutcome& row,
                  const std::array<std::string_view, 8>& results) {
    out.put(kJsonRowStart);
    out.putNumber(row.line);
    out.put(kJsonCells);
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        if (i != 0) {
            out.put(',');
        }
        out.put(layout.jsonKeys[i]);
        const std::size_t column = layout.columns[i];
        out.putJsonString(column < row.cells.size() ? std::string_view(row.cells[column]) : std::string_view{},
                          layout.visibleControls);
    }
    out.put('}');
    for (std::size_t i = 0; i < results.size(); ++i) {
        out.put(std::string_view(",\""));
        out.put(kResultColumns[i]); // (plain ASCII names: no escape)
        out.put(std::string_view("\":"));
        if (i < 5) {
            out.put(jsonNumber(results[i]) ? results[i] : std::string_view("null"));
        } else if (i < kMessageCell) {
            out.put('"'); // (a result line or a status name: no byte of either needs an escape)
            out.put(results[i]);
            out.put('"');
        } else {
            out.putJsonString(results[i], layout.visibleControls);
        }
    }
    out.put('}');
    out.put(layout.lineEnd);
}

} // namespace

void formatRow(const OutputLayout& layout, const RowOutcome& row, std::string& text) {
    text.clear();
    if (layout.format == OutputFormat::Line) {
        if (row.status == 0) {
            text.append(row.text, 0, row.text.size() - 1); // the line without its "\n"
            text += layout.lineEnd;
        }
        return;
    }
    std::string marked; // (with a decimal comma only: the five values, a few characters)
    const std::array<std::string_view, 8> results = resultCells(row, layout.decimalMark, marked);
    const auto cellAt = [&](std::size_t column) {
        return column < row.cells.size() ? std::string_view(row.cells[column]) : std::string_view{};
    };
    if (layout.format == OutputFormat::Json) {
        // A row of ordinary size is written at a cursor into room for the longest text it can
        // take (some forty short strings, where each append to a string would check its room
        // again); a longer one is appended to the string as it goes, so that no room beyond
        // what it needs is ever made.
        std::size_t room = kJsonRowStart.size() + kLineDigits + kJsonCells.size() + 2 + layout.lineEnd.size();
        for (std::size_t i = 0; i < layout.columns.size(); ++i) {
            room += 3 + layout.jsonKeys[i].size() + kJsonBytesPerByte * cellAt(layout.columns[i]).size();
        }
        for (std::size_t i = 0; i < results.size(); ++i) {
            room += 8 + kResultColumns[i].size() + kJsonBytesPerByte * results[i].size(); // (null: 4)
        }
        if (room <= kRowRoom) {
            text.resize(room);
            Cursor out{text.data()};
            writeJsonRow(out, layout, row, results);
            text.resize(static_cast<std::size_t>(out.at - text.data()));
        } else {
            Appender out{text};
            writeJsonRow(out, layout, row, results);
        }
        return;
    }
    // As a JSON row: at a cursor into room for the longest text, unless that is long, or the
    // row goes to a terminal, whose visible controls take more.
    std::size_t room = layout.lineEnd.size();
    for (const std::size_t column : layout.columns) {
        room += layout.separator.size() + 2 + kCellBytesPerByte * cellAt(column).size();
    }
    for (const std::string_view cell : results) {
        room += layout.separator.size() + 2 + kCellBytesPerByte * cell.size();
    }
    const auto writeCells = [&](auto& out) {
        CellWriter<std::remove_reference_t<decltype(out)>> cells{out, layout};
        for (const std::size_t column : layout.columns) {
            cells.addCell(cellAt(column), row, column);
        }
        for (std::size_t i = 0; i < results.size(); ++i) {
            i < kMessageCell ? cells.addResult(results[i]) : cells.add(results[i]);
        }
        out.put(layout.lineEnd);
    };
    if (room <= kRowRoom && !layout.visibleControls) {
        text.resize(room);
        Cursor out{text.data()};
        writeCells(out);
        text.resize(static_cast<std::size_t>(out.at - text.data()));
    } else {
        Appender out{text};
        writeCells(out);
    }
}

int runBatch(CsvReader& reader, std::string_view sourceName, const BatchOptions& options,
             const HeaderReport& header, const RowReport& report) {
    if (options.encoding) {
        forceEncoding(reader, *options.encoding);
    }
    CsvRecord record;
    BatchHeader found;
    const auto fail = [&](std::size_t line, const std::string& what) {
        found.line = line;
        found.failure = placed({sourceName, line}, what);
        header(found);
        return kStatusUsage;
    };
    if (const std::optional<std::string> problem = findHeader(reader, options, record, found)) {
        return fail(record.line, *problem);
    }
    found.line = record.line;
    found.names = std::move(record.fields);
    found.encoding = reader.encoding;
    found.byteOrderMark = reader.byteOrderMark;
    found.lineEnd = reader.firstLineEnd;
    EncodingNotes told;
    found.messages = newEncodingNotes(reader, told, sourceName);
    Columns columns;
    if (const std::optional<std::string> problem =
            readHeader(record.error, columns, found, {sourceName, record.line}, options.strict)) {
        return fail(record.line, *problem);
    }
    found.decimalComma = options.decimalComma || found.separator == ";" || found.separator == "\t";
    // (A tab table is written with points as often as with commas: only when asked, a comma.)
    const char dialectMark = found.separator == "\t" && !options.decimalComma ? '.' : ',';
    found.decimalMark = decimalMarkAhead(reader, columns, found.decimalComma, dialectMark);
    header(found);
    int status = 0;
    RowOutcome row;
    while (readCsvRecord(reader, record)) {
        if (blankRecord(record)) {
            continue;
        }
        computeRow(row, {sourceName, record.line}, record, columns, found.decimalComma, options.strict);
        if (const std::vector<std::string> notes = newEncodingNotes(reader, told, sourceName); !notes.empty()) {
            row.warnings.insert(row.warnings.begin(), notes.begin(), notes.end());
        }
        row.bareFields = record.bareFields;
        row.escapeFree = record.escapeFree;
        row.cells.swap(record.fields); // lent to the report, and back for the next record
        status = worseStatus(status, row.status);
        report(row);
        record.fields.swap(row.cells);
    }
    return status;
}
