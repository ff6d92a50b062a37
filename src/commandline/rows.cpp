#include "commandline/rows.h"

#include "commandline/columns.h"
#include "commandline/field_text.h"
#include "commandline/names.h"
#include "commandline/vehicle.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace {

// A fleet writes its classes in a few spellings, again and again: each spelling is looked up
// once, and then found by its bytes. Open addressing over a few slots from the spelling's hash,
// so that a table of a million different spellings still keeps no more than these.
constexpr std::size_t kClassMemoProbes = 4;
constexpr std::size_t kClassMemoLongest = 64; // bytes: a longer cell is no spelling people repeat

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

// What the rows need of the header and the options, and what they keep from row to row.
struct Columns {
    const BatchHeader* header = nullptr;
    const BatchOptions* options = nullptr;
    RowMemory* memory = nullptr;
};

std::size_t fieldIndex(VehicleField field) { return static_cast<std::size_t>(field); }

std::string_view trimmed(std::string_view text) { return trimmedCell(text); }

std::string_view cellOf(const CsvRecord& record, std::size_t column) { return ::cellOf(record.fields, column); }

struct Row {
    std::string_view sourceName;
    std::size_t line;
    std::size_t row = 0; // the spreadsheet's
};

std::string placed(const Row& row, std::string_view what) { return placedMessage(row.sourceName, row.line, row.row, what); }

RowOutcome outcome(const Row& row, int status, std::string what) {
    RowOutcome result;
    result.line = row.line;
    result.row = row.row;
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
    const std::vector<std::string>& names = columns.header->names;
    if (field >= 1 && field <= names.size() && !trimmed(names[field - 1]).empty()) {
        return messageValue(trimmed(names[field - 1]));
    }
    return "field " + std::to_string(field);
}

// Before any row: the warnings of a row's values, or with strict the first of them as the
// reason the row is malformed.
struct ValueCheck {
    std::vector<std::string> warnings;
    std::optional<std::string> refused;
};

void checkUnusualValue(ValueCheck& check, const Row& row, bool strict, VehicleField field, std::string_view text,
                       const Unit* unit, float value, bool unitGiven) {
    const std::optional<std::string> problem = rangeWarning(field, value, unitGiven);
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

// The columns kept as other columns, for the warning that a field takes its default: perhaps
// one of them is the field's, under a name the batch does not know.
std::string otherColumnsNote(const BatchHeader& header) {
    std::string names;
    std::size_t count = 0;
    constexpr std::size_t kMostNamed = 5;
    for (std::size_t i = 0; i < header.columns.size(); ++i) {
        if (header.columns[i].kind != ColumnKind::Other || trimmed(header.names[i]).empty()) {
            continue;
        }
        if (count < kMostNamed) {
            names += (count == 0 ? "" : ", ") + quotedValue(trimmed(header.names[i]));
        }
        ++count;
    }
    if (count == 0) {
        return {};
    }
    if (count > kMostNamed) {
        names += " and " + std::to_string(count - kMostNamed) + " more";
    }
    return " (kept as other columns: " + names + "; --column names a field's column)";
}

// The words a totals row's text cells begin with, as normalizedName leaves them: English,
// German, French, Dutch, Spanish and Italian.
constexpr std::array<std::string_view, 19> kTotalsWords = {
    "total", "totals", "sum", "grand total", "subtotal", "summe", "gesamt", "gesamtsumme", "insgesamt",
    "zwischensumme", "somme", "sous total", "totaal", "som", "subtotaal", "suma", "totale", "somma", "subtotale",
};

bool totalsWord(std::string_view text) {
    const std::string words = normalizedName(text);
    return std::any_of(kTotalsWords.begin(), kTotalsWords.end(), [&](std::string_view word) {
        return words == word || (words.starts_with(word) && words.size() > word.size() && words[word.size()] == ' ');
    });
}

// A row with no class whose text holds a totals word and whose values are numbers: the sums a
// spreadsheet keeps below a fleet, no vehicle.
bool totalsRow(const CsvRecord& record, const BatchHeader& header) {
    bool word = false;
    bool number = false;
    for (std::size_t i = 0; i < record.fields.size() && i < header.columns.size(); ++i) {
        const std::string_view text = trimmed(record.fields[i]);
        if (text.empty()) {
            continue;
        }
        const ColumnReading& column = header.columns[i];
        if (column.kind == ColumnKind::Field) {
            if (!readFieldNumber(column.field, text, header.style, nullptr, ValueSource::Cell).number.whole) {
                return false;
            }
            number = true;
        } else if (column.kind == ColumnKind::Other) {
            word = word || totalsWord(text);
        }
    }
    return word && number;
}

// The row's outcome, or none when it is the common one, a result line, which is then in reused;
// its warnings into check, whatever the outcome.
std::optional<RowOutcome> rowOutcome(const Row& row, const CsvRecord& record, Columns& columns, ValueCheck& check,
                                     RowOutcome& reused) {
    const BatchHeader& header = *columns.header;
    const BatchOptions& options = *columns.options;
    const std::size_t width = header.names.size();
    if (record.error) {
        return malformed(row, (record.error->field == 0 ? std::string() : columnLabel(columns, record.error->field) + ": ") +
                                  record.error->what);
    }
    for (std::size_t i = width; i < record.fields.size(); ++i) {
        // Cells left empty beyond the header are what spreadsheets write for formatted columns.
        if (!trimmed(record.fields[i]).empty()) {
            return malformed(row, "field " + std::to_string(i + 1) + ": beyond the header's " + std::to_string(width) +
                                      " columns");
        }
    }
    const std::string_view classText = trimmed(cellOf(record, *header.classColumn));
    const std::optional<VehicleClass> vehicleClass = memoizedClass(columns.memory->classes, classText);
    if (!vehicleClass) {
        if (classText.empty() && totalsRow(record, header)) {
            RowOutcome totals = outcome(row, 0, "a totals row, passed over");
            totals.totals = true;
            totals.warnings.push_back(placed(row, "note: a totals row, passed over"));
            return totals;
        }
        return malformed(row, classText.empty() ? "class: missing (the cell is empty)"
                                                : "class: " + classProblem(classText));
    }
    VehicleInputs inputs;
    std::optional<FaultKind> readFault;
    for (const VehicleField field : fieldsRead(*vehicleClass)) {
        const std::string_view name = fieldName(field);
        const std::size_t index = fieldIndex(field);
        const std::optional<std::size_t> column = header.fieldColumns[index];
        const std::string_view text = column ? trimmed(cellOf(record, *column)) : std::string_view{};
        if (text.empty()) {
            if (const std::optional<FieldDefault>& given = options.defaults[index]) {
                if (given->number.fault) {
                    readFault = readFault ? readFault : given->number.fault;
                } else {
                    if (!usualValue(field, given->number.value)) {
                        checkUnusualValue(check, row, options.strict, field, given->text, nullptr, given->number.value,
                                          given->unitGiven);
                    }
                }
                fieldOf(inputs, field) = given->number.value;
                continue;
            }
            if (!fieldPreset(field)) {
                const std::string named(name);
                return malformed(row, column ? named + ": empty, and the " + named +
                                                   " has no default (--default " + named + "=VALUE gives one)"
                                             : "no " + named + " column; class " +
                                                   std::string(className(*vehicleClass)) + " needs one");
            }
            if (!column && !columns.memory->defaultTold[index]) {
                columns.memory->defaultTold[index] = true;
                check.warnings.push_back(placed(row, "warning: no " + std::string(name) + " column: the default, " +
                                                         std::to_string(static_cast<int>(*fieldPreset(field))) +
                                                         ", is used for every row that reads the " + std::string(name) +
                                                         otherColumnsNote(header)));
            }
            fieldOf(inputs, field) = *fieldPreset(field);
            continue;
        }
        const Unit* const unit = header.units[index];
        const FieldNumber read = readFieldNumber(field, text, header.style, unit, ValueSource::Cell);
        if (read.problem) {
            return malformed(row, std::string(name) + ": " + *read.problem);
        }
        const NumberText& number = read.number;
        if (number.fault) {
            readFault = readFault ? readFault : number.fault; // the first, as the dialogue stops there
        } else {
            if (!usualValue(field, number.value)) { // (the common value: within range, no call)
                checkUnusualValue(check, row, options.strict, field, text, unit, number.value, unit != nullptr);
            }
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
            outcome(row, kStatusFailure, "this vehicle's resistance is beyond what the friction model can match");
        described(beyond);
        return beyond;
    }
    // The common row: its line into the room of the last row's, with no string made for it and
    // no outcome moved.
    reused.line = row.line;
    reused.row = row.row;
    reused.status = 0;
    reused.totals = false;
    reused.text.assign(vehicle.line());
    reused.values = vehicle.values;
    reused.what.clear();
    described(reused);
    return std::nullopt;
}

// The row's outcome in result, whose room the last row's outcome left.
void computeRow(RowOutcome& result, const Row& row, const CsvRecord& record, Columns& columns) {
    ValueCheck check;
    if (std::optional<RowOutcome> other = rowOutcome(row, record, columns, check, result)) {
        result = std::move(*other);
        check.warnings.insert(check.warnings.end(), result.warnings.begin(), result.warnings.end());
    }
    result.warnings = std::move(check.warnings);
}

bool blankRecord(const CsvRecord& record) {
    return !record.error &&
           std::all_of(record.fields.begin(), record.fields.end(),
                       [](const std::string& cell) { return trimmed(cell).empty(); });
}

// What the reader found of the table's encoding, each told once as it comes to light: that the
// table is no UTF-8 (its first byte beyond ASCII, perhaps far into the table), or the line from
// which a UTF-8 table has bytes that are none.
std::vector<std::string> newEncodingNotes(const CsvReader& reader, RowMemory::EncodingTold& told, std::string_view sourceName) {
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

int worseStatus(int left, int right) {
    const auto rank = [](int status) {
        return status == kStatusUsage ? 3 : status == kStatusFault ? 2 : status == kStatusFailure ? 1 : 0;
    };
    return rank(left) >= rank(right) ? left : right;
}

std::string_view statusName(int status) {
    switch (status) {
    case 0:
        return "ok";
    case kStatusFailure:
        return "beyond-reach";
    case kStatusUsage:
        return "malformed";
    default:
        return "fault";
    }
}

void startBatch(BatchReading& reading, CsvReader& reader, std::string_view sourceName, const BatchOptions& options) {
    reading.reader = &reader;
    reading.sourceName = sourceName;
    reading.options = &options;
    reading.status = 0;
    if (options.encoding) {
        forceEncoding(reader, *options.encoding);
    }
    BatchHeader& found = reading.header;
    readTableHeader(reader, sourceName, options, found);
    if (found.failure) {
        reading.status = kStatusUsage;
        return;
    }
    const std::vector<std::string> notes = newEncodingNotes(reader, reading.memory.encoding, sourceName);
    found.messages.insert(found.messages.begin(), notes.begin(), notes.end());
}

bool nextRow(BatchReading& reading, RowOutcome& row) {
    if (reading.header.failure) {
        return false;
    }
    CsvRecord& record = reading.record;
    record.fields.swap(row.cells); // (the last row's cells back, their room used again)
    do {
        if (!readCsvRecord(*reading.reader, record)) {
            return false;
        }
    } while (blankRecord(record));
    Columns columns{&reading.header, reading.options, &reading.memory};
    computeRow(row, {reading.sourceName, record.line, record.row}, record, columns);
    if (const std::vector<std::string> notes = newEncodingNotes(*reading.reader, reading.memory.encoding, reading.sourceName);
        !notes.empty()) {
        row.warnings.insert(row.warnings.begin(), notes.begin(), notes.end());
    }
    row.bareFields = record.bareFields;
    row.escapeFree = record.escapeFree;
    row.cells.swap(record.fields); // lent to the outcome until the next row
    reading.status = worseStatus(reading.status, row.status);
    return true;
}
