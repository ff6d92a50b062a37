/*
 * Finds the header row of a CSV table and settles from it how the rows after it are read:
 * separator, columns, units and decimal mark. readTableHeader drives the steps, and they fill one
 * BatchHeader in turn: findHeader picks the separator, readColumns gives each cell a meaning,
 * lookAhead gathers evidence from rows the reader already holds, and fieldWithoutColumn uses that
 * evidence to stop a batch whose needed column is probably there under another name. A step that
 * finds the table unusable returns a message, which ends the reading as found.failure. The later
 * steps rest on what the earlier ones stored, so their order matters.
 */
#include "commandline/table_reading.h"

#include "commandline/names.h"
#include "numbertext/number_reader.h" // isDigit
#include "runtime/output.h"

#include <algorithm>
#include <unordered_map>

namespace {

// The enumerator's value is the index into every per-field array here, so the values must stay
// within 0 to kVehicleFieldCount - 1.
std::size_t fieldIndex(VehicleField field) { return static_cast<std::size_t>(field); }

// A header that does not parse names no class, so findHeader does not settle on a separator under
// which the record has an error.
bool namesClass(const CsvRecord& header) {
    return !header.error && std::any_of(header.fields.begin(), header.fields.end(), [](const std::string& cell) {
        return columnNameOf(cell, false).kind == ColumnKind::Class;
    });
}

// Text made of nothing but blanks, quotes and the given separator.
bool onlySeparators(std::string_view text, std::string_view separator) {
    // The loop has no step of its own because a separator may be several bytes long; each branch
    // moves on by what it matched. Empty text passes as only separators.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '"') {
            // Blanks and quotes are taken before the separator is tried, so a tab passes whichever
            // separator is given.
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
    // Each separator is tried alone: ";;;" is blank even when the batch's separator is a comma,
    // but ",;" mixes two and counts as a header unless one of them is the given separator's own
    // text.
    return onlySeparators(text, options.separator.value_or(",")) || onlySeparators(text, ",") ||
           onlySeparators(text, ";");
}

// "sep=;" as spreadsheets write it before a header, also as a cell of its own ("sep=;" typed
// into a spreadsheet's first cell comes back quoted, perhaps with empty cells after it): the
// separator.
std::optional<std::string> separatorLine(std::string_view text) {
    // Traced for "sep=;" in quotes with two empty cells after it: the opening quote is skipped,
    // ";" is taken as the separator, the closing quote is removed, and the remaining ";;" is only
    // separators, so the result is ";".
    const bool quotedCell = text.starts_with('"');
    std::string_view rest = text.substr(quotedCell ? 1 : 0);
    // Five bytes are the least that can hold "sep=" and a separator of one byte.
    if (rest.size() < 5 || !equalIgnoringCase(rest.substr(0, 3), "sep") || rest[3] != '=') {
        return std::nullopt;
    }
    // The separator is one whole UTF-8 character, so one beyond ASCII is not cut in two; the lower
    // bound of 1 takes a single byte should utf8Length give 0.
    const std::size_t length = std::max<std::size_t>(1, utf8Length(rest, 4));
    const std::string separator(rest.substr(4, length));
    rest.remove_prefix(4 + length);
    if (quotedCell) {
        // A cell that opened with a quote must close right after the separator; "sep=;x" in quotes
        // is an ordinary first line.
        if (!rest.starts_with('"')) {
            return std::nullopt;
        }
        rest.remove_prefix(1);
    }
    // onlySeparators lets quotes pass, so a quote left in the rest needs its own check. A quote
    // cannot be the separator itself, since it already delimits cells.
    if (separator == "\"" || !onlySeparators(rest, separator) || rest.find('"') != std::string_view::npos) {
        return std::nullopt;
    }
    return separator;
}

// Why a table's start is no CSV at all, with the way to get one.
std::optional<std::string> notCsv(std::string_view head, std::string_view text) {
    constexpr std::string_view kExport = "; save or export it from the spreadsheet as CSV";
    // The signatures are looked for in head and not in the text, so they can be recognised even
    // when no record could be read.
    if (head.starts_with("PK\x03\x04")) {
        return "this is a zip file (an .xlsx or .ods workbook?), not a CSV table" + std::string(kExport);
    }
    if (head.starts_with("\xD0\xCF\x11\xE0")) {
        return "this is an .xls workbook, not a CSV table" + std::string(kExport);
    }
    if (head.starts_with("\x1F\x8B")) {
        return "this is a gzip file (a .gnumeric workbook?), not a CSV table" + std::string(kExport);
    }
    // Sixteen bytes are enough for the longest start compared below, the 14 of "<!doctype html";
    // the name is normalized first because the comparisons are written in lower case.
    const std::string start = normalizedName(text.substr(0, 16));
    if (start.starts_with("<?xml")) {
        return "this is an XML document (an .fods or .xml workbook?), not a CSV table" + std::string(kExport);
    }
    if (start.starts_with("<!doctype html") || start.starts_with("<html")) {
        return "this is a web page (HTML), not a CSV table" + std::string(kExport);
    }
    // This comes last so that a file whose kind can be told gets the more exact message.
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
    // No record or exactly one counts as whole. A second record means that, under this separator,
    // the first ends before the text does.
    return !readCsvRecord(reader, record) || !readCsvRecord(reader, record);
}

// Parses the header's text apart from the file's reader, so several separators can be tried on the
// same text without moving that reader.
CsvRecord parsedHeader(std::string_view text, std::string_view separator, std::size_t line) {
    CsvReader reader = startDecodedCsv(text, separator);
    CsvRecord record;
    if (!readCsvRecord(reader, record)) {
        // One empty cell stands for a text without a record, so the header has at least one name.
        record.fields.assign(1, "");
    }
    // The temporary reader knows only this text, so the line it gives is replaced by the header's
    // line in the table.
    record.line = line;
    return record;
}

// Reads up to the header and finds the separator. The header record, or the message why there
// is none that can be used.
std::optional<std::string> findHeader(CsvReader& reader, const BatchOptions& options, CsvRecord& header,
                                      BatchHeader& found) {
    std::string text;
    bool tooLong = false;
    // A copy, because a "sep=" line may fill it in later. A separator from the options is there
    // from the start and wins over that line.
    std::optional<std::string> given = options.separator;
    found.separatorFrom = given ? "--delimiter" : "";
    bool first = true;
    for (;;) {
        // Taken before the read, because the record may span several lines and messages name the
        // one it starts on.
        header.line = reader.line;
        const std::string_view givenSeparator = given ? std::string_view(*given) : std::string_view{};
        // Until a separator is known, all the common ones count when the end of the record is
        // looked for. Both views are built anew each round, since the round before may have set
        // given.
        const std::span<const std::string_view> separators =
            given ? std::span<const std::string_view>(&givenSeparator, 1) : std::span<const std::string_view>(kCommonSeparators);
        if (!readRawRecord(reader, text, kMaxRecordBytes, tooLong, separators)) {
            // With no record left there is no text to examine, so only the signatures in head can
            // explain why; otherwise the table simply has no header.
            if (const std::optional<std::string> problem = notCsv(reader.head, {})) {
                return problem;
            }
            return "no header row";
        }
        // Checked before the length, so that a binary file with a huge first record is reported
        // for what it is and not as a long header.
        if (const std::optional<std::string> problem = notCsv(reader.head, text)) {
            return problem;
        }
        if (tooLong) {
            return "the header is longer than 1 MiB";
        }
        if (first) {
            // Only the very first record can be a "sep=" line; even a blank line before it uses up
            // the chance.
            first = false;
            if (const std::optional<std::string> named = separatorLine(text)) {
                // Noted even when the options' separator overrules the line, as the line is passed
                // over either way.
                found.separatorLine = true;
                if (!given) {
                    given = named;
                    found.separatorFrom = "the table's first line, \"sep=" + messageText(*named) + "\"";
                    // The line's separator must meet the same rules as any other: "sep=," together
                    // with a decimal comma is refused, for instance.
                    if (std::optional<std::string> refused = separatorRefused(*given, options.decimalMark == DecimalMark::Comma)) {
                        return "the first line names the separator " + quotedValue(*given) + ": " + *refused;
                    }
                }
                continue;
            }
        }
        if (!blankText(text, options)) {
            break;
        }
    }
    // Kept aside because parsedHeader returns a new record that replaces header, its place
    // included.
    const std::size_t line = header.line;
    const std::size_t row = reader.records;
    if (given) {
        header = parsedHeader(text, *given, line);
    } else {
        // The first candidate that yields a class column wins. "class;weight" is a single unknown
        // cell with a comma and two cells with a semicolon, so the semicolon is taken; a header of
        // "class" alone is settled by the comma.
        for (const std::string_view candidate : {",", ";", "\t"}) {
            header = parsedHeader(text, candidate, line);
            if (namesClass(header)) {
                given = std::string(candidate);
                break;
            }
        }
        found.separatorFrom = given ? "the one that gives the header a class column" : "none gives the header a class column";
        // The loop leaves the header as parsed with a tab, so it is parsed again with the comma;
        // readColumns then reports the header's error or its lack of a class column.
        if (!given) {
            given = ",";
            header = parsedHeader(text, *given, line);
        }
    }
    header.row = row;
    found.separator = *given;
    // The reader has to know the separator before lookAhead copies it from there and before the
    // rows are read.
    setSeparator(reader, found.separator);
    // A header with an error is left to readColumns, which can name the field at fault.
    if (!header.error && !headerWhole(text, found.separator)) {
        // Quotes read one way for the line and another for the separator found in it.
        return "the header's quotes end its record elsewhere than its line does";
    }
    return std::nullopt;
}

std::string fieldsListed() {
    std::array<std::string_view, kVehicleFieldCount> names{};
    std::transform(kVehicleFields.begin(), kVehicleFields.end(), names.begin(), fieldName);
    return listed(names);
}

// The column --column names for the field: a header cell that is the name, compared as names
// are (case, accents, blanks and the like aside).
bool namedAs(std::string_view cell, const std::string& name) {
    // The trimmed text is compared first because a name may normalize to nothing. Without the
    // check for that, such a name would match every cell that also normalizes to nothing.
    return trimmedCell(cell) == trimmedCell(name) || (!normalizedName(name).empty() && normalizedName(cell) == normalizedName(name));
}

// The columns of the header (whose record had error), its warnings, and with strict a warning
// as the reason it cannot be used.
std::optional<std::string> readColumns(const std::optional<CsvError>& error, BatchHeader& found,
                                       const BatchOptions& options) {
    // Field 0 stands for an error of the header as a whole; other numbers name the field.
    if (error) {
        return (error->field == 0 ? std::string("the header: ") : "field " + std::to_string(error->field) + " of the header: ") +
               error->what;
    }
    // The keys are views into found.names, which must not change while the map is in use.
    std::unordered_map<std::string_view, ColumnName> named; // a wide header repeats its names
    found.columns.resize(found.names.size());
    std::array<bool, kVehicleFieldCount> byOptionFound{};
    for (std::size_t i = 0; i < found.names.size(); ++i) {
        const std::string_view cell = found.names[i];
        auto known = named.find(cell);
        if (known == named.end()) {
            known = named.emplace(cell, columnNameOf(cell)).first;
        }
        // A copy, because the options may change its kind, unit or problem for this column, while
        // the map's entry serves other columns with the same text.
        ColumnName name = known->second;
        ColumnReading& reading = found.columns[i];
        // Result columns are left out of kept and passed over before the options are looked at, so
        // a --column that names one ends below as a column the header does not have.
        if (name.kind == ColumnKind::Result) {
            reading.kind = ColumnKind::Result;
            continue; // written anew after the table's own
        }
        found.kept.push_back(i);
        // The loop goes on after a match to find a second option that names the same column, which
        // is refused. A class column cannot be turned into a field.
        for (const VehicleField field : kVehicleFields) {
            const std::optional<std::string>& given = options.columnNames[fieldIndex(field)];
            if (!given || !namedAs(cell, *given) || name.kind == ColumnKind::Class) {
                continue;
            }
            if (reading.namedByOption) {
                return "--column " + std::string(fieldName(reading.field)) + " and --column " + std::string(fieldName(field)) +
                       " name one column, " + quotedValue(trimmedCell(cell));
            }
            byOptionFound[fieldIndex(field)] = true;
            reading.namedByOption = true;
            reading.field = field;
            // A cell that already reads as the option's field keeps its own unit and problem; any
            // other cell loses what its words said.
            if (name.kind != ColumnKind::Field || name.field != field) {
                // Its own words say nothing the batch reads: a unit among them cannot be read as its.
                name = ColumnName{};
                name.kind = ColumnKind::Field;
                name.field = field;
                // A bracket or a unit word suggests a unit that was not understood. Refusing it
                // keeps the values from being read silently in the wrong unit; a --unit for the
                // field settles it.
                const bool unitLike = cell.find_first_of("([") != std::string_view::npos || !unitWords(cell).empty();
                if (quantityOf(field) && unitLike && !options.units[fieldIndex(field)]) {
                    name.problem = "named by --column " + std::string(fieldName(field)) +
                                   ", its unit cannot be read from its name; give it with --unit " +
                                   std::string(fieldName(field)) + "=UNIT";
                }
            }
        }
        reading.kind = name.kind;
        reading.field = name.field;
        reading.nearColumn = name.nearColumn;
        if (name.kind == ColumnKind::Other) {
            continue;
        }
        if (name.kind == ColumnKind::Field) {
            // The option applies to the field, however its column was found, and it also clears a
            // problem the name had.
            const std::optional<const Unit*>& unitGiven = options.units[fieldIndex(name.field)];
            if (unitGiven) {
                name.problem.reset(); // (the option's unit is the values', whatever the header says)
                name.unit = *unitGiven;
                reading.unitByOption = true;
            }
            reading.unit = name.unit;
        }
        if (name.problem) {
            return "the column " + quotedValue(trimmedCell(cell)) + ": " + *name.problem;
        }
        // Points at the slot this column fills, so the test for a second column is the same for
        // the class and for the fields.
        std::optional<std::size_t>* column = &found.classColumn;
        std::string_view columnName = "class";
        if (name.kind == ColumnKind::Field) {
            column = &found.fieldColumns[fieldIndex(name.field)];
            found.units[fieldIndex(name.field)] = name.unit;
            columnName = fieldName(name.field);
        }
        // Two names of one field clash here too, as does a column named by --column beside one the
        // header itself names for that field.
        if (column->has_value()) {
            return "the header names the column " + std::string(columnName) + " twice (" +
                   quotedValue(trimmedCell(found.names[**column])) + " and " + quotedValue(trimmedCell(cell)) + ")";
        }
        *column = i;
    }
    // An option that matched nothing is an error, so a misspelled name does not pass unnoticed.
    for (const VehicleField field : kVehicleFields) {
        if (options.columnNames[fieldIndex(field)] && !byOptionFound[fieldIndex(field)]) {
            return "--column " + std::string(fieldName(field)) + ": the header has no column " +
                   quotedValue(*options.columnNames[fieldIndex(field)]);
        }
    }
    if (!found.classColumn) {
        return "the header has no class column (the columns are class, " + fieldsListed() + ")";
    }
    return std::nullopt;
}

// What the rows read with the header show: the decimal mark of their numbers, the classes they
// have (and so the fields they read), and which other columns hold numbers.
void lookAhead(const CsvReader& reader, BatchHeader& found, const BatchOptions& options) {
    // A second reader runs over the rest of the block already in memory; the table's own reader
    // stays where it is, so these rows are still read as rows afterwards. Only what the block
    // holds can serve as evidence.
    CsvReader ahead = startDecodedCsv(std::string_view(reader.block).substr(reader.position), reader.separator);
    CsvRecord record;
    struct Evidence {
        std::size_t line = 0;
        std::string text;
    };
    std::array<std::optional<Evidence>, 2> shown; // a point, a comma
    std::vector<int> numbers(found.names.size(), 0); // of an Other column: 1 numbers so far, -1 not all numbers
    const NumberStyle either{DecimalMark::Either, false};
    while (readCsvRecord(ahead, record)) {
        // A malformed row is neither counted nor used as evidence; its cells may be cut in the
        // wrong places.
        if (record.error) {
            continue;
        }
        ++found.rowsAhead;
        // The class column must have been found by now, which readColumns ensures before this
        // runs.
        const std::string_view classText = trimmedCell(cellOf(record.fields, *found.classColumn));
        // A class that is not recognised adds no fields, so fieldsRead holds only what rows with a
        // known class need.
        if (const std::optional<VehicleClass> vehicleClass = classNamed(classText)) {
            for (const VehicleField field : fieldsRead(*vehicleClass)) {
                found.fieldsRead[fieldIndex(field)] = true;
            }
        }
        // Bounded by both sizes, since a row may be shorter or longer than the header.
        for (std::size_t i = 0; i < found.columns.size() && i < record.fields.size(); ++i) {
            const std::string_view text = trimmedCell(record.fields[i]);
            if (text.empty()) {
                continue;
            }
            const ColumnReading& column = found.columns[i];
            if (column.kind == ColumnKind::Field) {
                const char mark = decimalMarkShown(text);
                // A cell that shows no mark also picks slot 0, but the test of mark below keeps it
                // from being stored. Only the first cell for each mark is kept.
                std::optional<Evidence>& evidence = shown[mark == ',' ? 1 : 0];
                if (mark != 0 && !evidence) {
                    evidence = Evidence{record.line + reader.line - 1, // (the look-ahead counts from the reader's line)
                                        std::string(fieldName(column.field)) + ": " + quotedValue(text)};
                }
            } else if (column.kind == ColumnKind::Other && numbers[i] >= 0) {
                // One cell that is not wholly a number settles the column as -1, and the condition
                // above then skips it for the rows that follow.
                numbers[i] = readFieldNumber(VehicleField::Drag, text, either, nullptr, ValueSource::Cell).number.whole ? 1 : -1;
            }
        }
    }
    for (std::size_t i = 0; i < found.columns.size(); ++i) {
        // A column whose cells were all empty is still 0 and so does not count as holding numbers.
        found.columns[i].holdsNumbers = numbers[i] > 0;
    }
    const auto shownAt = [&](std::size_t index) {
        return "line " + std::to_string(shown[index]->line) + ", " + shown[index]->text;
    };
    // The option comes first, then what the numbers show, then the separator's custom. The style's
    // second value is true only when the option or the numbers settled the mark.
    if (options.decimalMark) {
        found.style = {*options.decimalMark, true};
        found.styleFrom = *options.decimalMark == DecimalMark::Comma ? "--decimal-comma" : "--decimal-point";
    } else if (shown[0] && shown[1]) {
        found.style = {DecimalMark::Either, false};
        found.styleFrom = "not settled: a point shows as one (" + shownAt(0) + "), and a comma (" + shownAt(1) +
                          "); each number is read as only it can be";
    } else if (shown[0] || shown[1]) {
        const bool comma = shown[1].has_value();
        found.style = {comma ? DecimalMark::Comma : DecimalMark::Point, true};
        found.styleFrom = "from the table's numbers (" + shownAt(comma ? 1 : 0) + ")";
    } else if (found.separator == ";" || found.separator == "\t") {
        found.style = {DecimalMark::Either, false};
        found.styleFrom = "not settled: no number of the table shows it; a number with a point or a comma between "
                          "groups of three digits is refused (--decimal-point or --decimal-comma says which)";
    } else {
        found.style = {DecimalMark::Point, false};
        found.styleFrom = "as in a table separated by " +
                          std::string(found.separator == "," ? "commas" : "this separator") +
                          " (no number of the table shows it; --decimal-comma reads commas)";
    }
    // The results' own mark, in the table's own dialect.
    if (found.style.mark == DecimalMark::Either) {
        // With both marks shown, the one on the earlier line decides; on the same line the point
        // does.
        const bool comma = shown[1] && (!shown[0] || shown[1]->line < shown[0]->line);
        found.decimalMark = shown[0] && !comma ? '.' : comma || found.separator == ";" ? ',' : '.';
    } else {
        found.decimalMark = found.style.mark == DecimalMark::Comma ? ',' : '.';
    }
}

// The columns that may be a field with none: other columns that hold numbers, or whose name is
// near the field's.
std::vector<std::size_t> candidatesFor(const BatchHeader& found, VehicleField field) {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < found.columns.size(); ++i) {
        const ColumnReading& column = found.columns[i];
        if (column.kind == ColumnKind::Other &&
            (column.holdsNumbers || (column.nearColumn && *column.nearColumn == fieldName(field)))) {
            candidates.push_back(i);
        }
    }
    return candidates;
}

// With most at 5, three columns read as A, B and C, while seven read as the first five parted by
// commas and then "and 2 more".
std::string quotedCells(const BatchHeader& found, const std::vector<std::size_t>& columns, std::size_t most) {
    std::string text;
    for (std::size_t i = 0; i < columns.size() && i < most; ++i) {
        text += (i == 0 ? "" : i + 1 == columns.size() ? " and " : ", ") + quotedValue(trimmedCell(found.names[columns[i]]));
    }
    if (columns.size() > most) {
        text += " and " + std::to_string(columns.size() - most) + " more";
    }
    return text;
}

// "the column "Wieght" is none the batch reads (did you mean weight?)": of an Other column near a
// column's name.
std::string nearColumnWords(const BatchHeader& found, std::size_t column) {
    // The column must have a nearColumn, which callers check first, as it is dereferenced here.
    return "the column " + quotedValue(trimmedCell(found.names[column])) + " is none the batch reads (did you mean " +
           std::string(*found.columns[column].nearColumn) + "?)";
}

// A field the rows read that has no column, where the header has columns that may be it: the
// message that stops the batch.
std::optional<std::string> fieldWithoutColumn(const BatchHeader& found, const BatchOptions& options, bool strict) {
    // A name near a column's: a warning, and with --strict an error.
    for (std::size_t i = 0; strict && i < found.columns.size(); ++i) {
        // Under strict this stops the batch even when every field has its column.
        if (found.columns[i].kind == ColumnKind::Other && found.columns[i].nearColumn) {
            return nearColumnWords(found, i) + " (--strict)";
        }
    }
    for (const VehicleField field : kVehicleFields) {
        const std::size_t index = fieldIndex(field);
        // A field needs no column when it has one, when a default is given for it, or when no row
        // seen ahead has a class that reads it.
        if (found.fieldColumns[index] || options.defaults[index] || !found.fieldsRead[index]) {
            continue;
        }
        const std::vector<std::size_t> candidates = candidatesFor(found, field);
        // With nothing in the header that could be the field, the table is accepted without it.
        if (candidates.empty()) {
            continue;
        }
        const std::string name(fieldName(field));
        const std::optional<float> preset = fieldPreset(field);
        return "the rows read " + std::string(fieldWords(field)) + ", and no column is the " + name +
               "; it may be the column" + (candidates.size() > 1 ? "s " : " ") + quotedCells(found, candidates, 5) +
               ": name it with --column " + name + "=NAME, or give the value of every row with --default " + name +
               (preset ? "=" + std::to_string(static_cast<int>(*preset)) + " (the class menu's preset)" : "=VALUE");
    }
    return std::nullopt;
}

} // namespace

std::string placedMessage(std::string_view sourceName, std::size_t line, std::size_t row, std::string_view what) {
    std::string text(kMessagePrefix);
    text += sourceName;
    if (line != 0) {
        text += ':';
        text += std::to_string(line);
        if (row != 0 && row != line) {
            text += " (row ";
            text += std::to_string(row);
            text += ')';
        }
    }
    text += ": ";
    text += what;
    text += '\n';
    return text;
}

// Takes off spaces and tabs only. The result is a view into text, so it must not outlive the cell
// it came from.
std::string_view trimmedCell(std::string_view text) {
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

std::optional<std::string> separatorRefused(std::string_view separator, bool decimalComma) {
    // An empty separator gives 0 here and matches none of the rules below, so it is not refused.
    const auto c = static_cast<unsigned char>(separator.empty() ? 0 : separator[0]);
    const bool ascii = separator.size() == 1;
    const bool letter = ascii && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    // Latin letters beyond ASCII (U+00C0 to U+024F but for × and ÷), as names and units have them.
    const bool latinLetter = separator.size() == 2 && ((c == 0xC3 && separator != "\xC3\x97" && separator != "\xC3\xB7") ||
                                                       (c >= 0xC4 && c <= 0xC9));
    if (letter || latinLetter) {
        return std::string("a letter is part of names and numbers (5e3, INF)");
    }
    if (ascii && number_reader_detail::isDigit(static_cast<char>(c))) {
        return std::string("a digit is part of numbers");
    }
    if (ascii && (c == '.' || c == '+' || c == '-')) {
        return std::string("a point or a sign is part of numbers");
    }
    // The longer strings are whole UTF-8 characters, compared in full because their first bytes
    // are shared with other characters.
    if ((ascii && (c == ' ' || c == '\'')) || separator == "\xC2\xA0" || separator == "\xE2\x80\xAF" ||
        separator == "\xE2\x80\x99") {
        return std::string("a blank or an apostrophe may group the digits of a number");
    }
    if (separator == "," && decimalComma) {
        return std::string("the comma is the decimal mark (--decimal-comma)");
    }
    return std::nullopt;
}

void readTableHeader(CsvReader& reader, std::string_view sourceName, const BatchOptions& options, BatchHeader& found) {
    CsvRecord record;
    // Stores the place along with the message, so found has both when the header cannot be used.
    const auto fail = [&](std::size_t line, std::size_t row, const std::string& what) {
        found.line = line;
        found.row = row;
        found.failure = placedMessage(sourceName, line, row, what);
    };
    // findHeader sets the record's line before it reads, so a failure can be placed too.
    if (const std::optional<std::string> problem = findHeader(reader, options, record, found)) {
        return fail(record.line, record.row, *problem);
    }
    found.line = record.line;
    found.row = record.row;
    // Only the cells are moved out; the record's error stays behind and is handed to readColumns
    // below.
    found.names = std::move(record.fields);
    found.encoding = reader.encoding;
    found.encodingForced = reader.encodingForced;
    found.byteOrderMark = reader.byteOrderMark;
    found.lineEnd = reader.firstLineEnd;
    if (const std::optional<std::string> problem = readColumns(record.error, found, options)) {
        return fail(found.line, found.row, *problem);
    }
    // Has to run between its neighbours: it needs the class column that readColumns found, and it
    // supplies the fields read and the number columns that fieldWithoutColumn judges by.
    lookAhead(reader, found, options);
    if (const std::optional<std::string> problem = fieldWithoutColumn(found, options, options.strict)) {
        return fail(found.line, found.row, *problem);
    }
    // Reached only without strict when a near name exists, since strict has already turned that
    // case into a failure.
    for (std::size_t i = 0; i < found.columns.size(); ++i) {
        const ColumnReading& column = found.columns[i];
        if (column.kind == ColumnKind::Other && column.nearColumn) {
            found.messages.push_back(placedMessage(
                sourceName, found.line, found.row,
                "warning: " + nearColumnWords(found, i) + "; it is kept as another column"));
        }
    }
}
