#include "commandline/batch.h"

#include "commandline/csv.h"
#include "commandline/vehicle.h"
#include "runtime/termination.h"

#include <array>
#include <cstdio>
#include <optional>

namespace {

// Which field of the row each known column is.
struct Columns {
    std::optional<std::size_t> vehicleClass;
    std::array<std::optional<std::size_t>, kVehicleFieldCount> fields{};
    std::vector<std::string> names; // the header's cells, for messages
};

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

RowOutcome outcome(const Row& row, int status, std::string_view what) {
    std::string text(kMessagePrefix);
    text += row.sourceName;
    text += ':';
    text += std::to_string(row.line);
    text += ": ";
    text += what;
    text += '\n';
    return {row.line, status, std::move(text)};
}

RowOutcome malformed(const Row& row, std::string_view what) { return outcome(row, kStatusUsage, what); }

RowOutcome fault(const Row& row, FaultKind kind) {
    return outcome(row, kStatusFault, std::string("Floating point error: ") + faultWord(kind) + ".");
}

// A field of a row by its column's name in the header, or by its place when it has none.
std::string columnLabel(const Columns& columns, std::size_t field) {
    if (field >= 1 && field <= columns.names.size() && !trimmed(columns.names[field - 1]).empty()) {
        return messageText(trimmed(columns.names[field - 1]));
    }
    return "field " + std::to_string(field);
}

// The header's columns, or the message why it cannot be used.
std::optional<std::string> readHeader(const CsvRecord& header, Columns& columns) {
    if (header.error) {
        return "field " + std::to_string(header.error->field) + " of the header: " + header.error->what;
    }
    columns.names = header.fields;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string_view cell = trimmed(header.fields[i]);
        std::string_view name = "class";
        std::optional<std::size_t>* column = equalIgnoringCase(cell, name) ? &columns.vehicleClass : nullptr;
        for (const VehicleField field : kVehicleFields) {
            if (equalIgnoringCase(cell, fieldName(field))) {
                name = fieldName(field);
                column = &columns.fields[fieldIndex(field)];
            }
        }
        if (column == nullptr) {
            continue; // a name, notes: not ours
        }
        if (column->has_value()) {
            return "the header names the column " + std::string(name) + " twice";
        }
        *column = i;
    }
    if (!columns.vehicleClass) {
        return "the header has no class column";
    }
    return std::nullopt;
}

RowOutcome computeRow(const Row& row, const CsvRecord& record, const Columns& columns) {
    if (record.error) {
        return malformed(row, columnLabel(columns, record.error->field) + ": " + record.error->what);
    }
    const std::size_t width = columns.names.size();
    if (record.fields.size() < width) {
        return malformed(row, columnLabel(columns, record.fields.size() + 1) + ": missing: the row has " +
                                  std::to_string(record.fields.size()) + " fields, the header " + std::to_string(width));
    }
    if (record.fields.size() > width) {
        return malformed(row, "field " + std::to_string(width + 1) + ": beyond the header's " + std::to_string(width) +
                                  " columns");
    }
    const std::string_view classText = trimmed(record.fields[*columns.vehicleClass]);
    const std::optional<VehicleClass> vehicleClass = classNamed(classText);
    if (!vehicleClass) {
        return malformed(row, classText.empty() ? "class: empty" : "class: unknown class \"" + messageText(classText) + "\"");
    }
    VehicleInputs inputs;
    std::optional<FaultKind> readFault;
    for (const VehicleField field : fieldsRead(*vehicleClass)) {
        const std::string name(fieldName(field));
        const std::optional<std::size_t> column = columns.fields[fieldIndex(field)];
        const std::string_view text = column ? trimmed(record.fields[*column]) : std::string_view{};
        if (text.empty()) {
            if (!fieldPreset(field)) {
                return malformed(row, column ? name + ": empty, and the " + name + " has no default"
                                             : "no " + name + " column; class " +
                                                   std::string(className(*vehicleClass)) + " needs one");
            }
            fieldOf(inputs, field) = *fieldPreset(field);
            continue;
        }
        const NumberText number = readWholeNumber(text);
        if (!number.whole) {
            return malformed(row, name + ": \"" + messageText(text) + "\" is not a number");
        }
        if (number.fault) {
            readFault = readFault ? readFault : number.fault; // the first, as the dialogue stops there
        }
        fieldOf(inputs, field) = number.value;
    }
    if (readFault) {
        return fault(row, *readFault);
    }
    const VehicleResult result = computeVehicle(*vehicleClass, inputs);
    if (result.fault) {
        return fault(row, *result.fault);
    }
    if (!result.line) {
        return outcome(row, kStatusBeyondReach, "this vehicle's resistance is beyond what the friction model can match");
    }
    return {row.line, 0, *result.line};
}

bool blankLine(const CsvRecord& record) {
    return !record.error && record.fields.size() == 1 && record.fields[0].empty();
}

} // namespace

int worseStatus(int left, int right) {
    const auto rank = [](int status) {
        return status == kStatusUsage ? 3 : status == kStatusFault ? 2 : status == kStatusBeyondReach ? 1 : 0;
    };
    return rank(left) >= rank(right) ? left : right;
}

int runBatch(std::string_view csv, std::string_view sourceName, const RowReport& report) {
    CsvReader reader = startCsv(csv);
    CsvRecord record;
    if (!readCsvRecord(reader, record)) {
        report(malformed({sourceName, 1}, "no header row"));
        return kStatusUsage;
    }
    Columns columns;
    if (const std::optional<std::string> problem = readHeader(record, columns)) {
        report(malformed({sourceName, record.line}, *problem));
        return kStatusUsage;
    }
    int status = 0;
    while (readCsvRecord(reader, record)) {
        if (blankLine(record)) {
            continue;
        }
        const RowOutcome row = computeRow({sourceName, record.line}, record, columns);
        status = worseStatus(status, row.status);
        report(row);
    }
    return status;
}
