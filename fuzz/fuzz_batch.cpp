// Fuzzes the CSV reader and the batch on an arbitrary table, in every dialect, encoding and
// format. The first three bytes are the options: the first chooses the separator (found, a
// comma, a semicolon, or the second byte: any byte, one beyond ASCII read as Windows-1252, as
// --delimiter takes it), decimal commas, --strict, the output format and the encoding (found,
// or forced UTF-8, UTF-16 LE or Windows-1252); the third may widen the header's first line by
// a run of empty columns (up to the record's limit of 1 MiB for the line format, whose rows
// cost their own cells only; up to a thousand for the others), and its bit 5 asks for plain
// csv. The rest is the file.
//
// The reader, record by record, in the encoding the batch found:
//   - records start on increasing lines, none past the last line of the text, and reading ends;
//   - a source that gives one byte at a time reads the same records as the whole text;
//   - a record read well, written again with every field quoted (each quote doubled, CRLF after
//     it, the separator between), reads back as the same fields, and the next record starts on
//     the line after its line feeds.
// The batch:
//   - the header is reported once, before any row: when it cannot be used no row follows and
//     the status is 2;
//   - it reports one outcome for each record after the header whose cells are not all empty, in
//     order and on the record's line, and returns the worst status of them;
//   - each message (and warning) is one line: "velmora-friction: fuzz:<line>: " (the header's
//     notes "velmora-friction: fuzz: ") and no control byte before its line feed;
//   - each output row is one row of its format: csv read back by the reader, in its own dialect,
//     gives the row's cells and results, tsv is one line of as many cells as the header row, json
//     one line of valid UTF-8 that names its line;
//   - every row that gives a result line, is beyond reach or faults is run again through the
//     dialogue itself, headless, on the keys that describe the same vehicle (the class's menu
//     keys, each field's cell with its decimal comma as a point and scaled by its header's unit,
//     or its preset for an empty one, each ended by Enter): the dialogue must give the same line,
//     no line, or stop at the same fault.
// Findings are crashes, sanitizer reports, a run past libFuzzer's -timeout and these checks.

#include "commandline/rows.h"
#include "commandline/writers.h"
#include "commandline/columns.h"
#include "commandline/csv.h"
#include "commandline/names.h"
#include "commandline/units.h"
#include "commandline/vehicle.h"
#include "console/open.h"
#include "console/terminal.h"
#include "dialogue/dialogue.h"
#include "memory_file.h"
#include "report.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

std::string_view table; // the current input, widened, for the failure report

struct RunEnded {
    int status;
    std::string message;
};

[[noreturn]] void endRun(int status, const char* message) { throw RunEnded{status, message != nullptr ? message : ""}; }

// The text as a source that gives one byte at a time.
CsvReader startBytewise(std::string_view text, std::string_view separator) {
    auto rest = std::make_shared<std::string_view>(text);
    return startCsvStream(
        [rest](char* buffer, std::size_t size) {
            if (rest->empty() || size == 0) {
                return std::size_t{0};
            }
            *buffer = rest->front();
            rest->remove_prefix(1);
            return std::size_t{1};
        },
        separator);
}

bool sameRecord(const CsvRecord& left, const CsvRecord& right) {
    return left.line == right.line && left.fields == right.fields && left.error.has_value() == right.error.has_value() &&
           (!left.error || (left.error->field == right.error->field && left.error->what == right.error->what));
}

// The table read again as the batch read it: its separator, and its encoding when forced.
struct Reading {
    std::string separator;
    std::optional<TextEncoding> forced;
};

CsvReader readerOf(CsvReader reader, const Reading& reading) {
    if (reading.forced) {
        forceEncoding(reader, *reading.forced);
    }
    return reader;
}

// The longest table read again a byte at a time, and the widest record written again.
constexpr std::size_t kBytewiseLimit = 65536;
constexpr std::size_t kRoundTripFields = 4096;

std::vector<CsvRecord> readAllRecords(std::string_view text, const Reading& reading) {
    std::vector<CsvRecord> records;
    CsvReader reader = readerOf(startCsv(text, reading.separator), reading);
    CsvRecord record;
    // Every line end is a byte of the text, a CR alone too: a bound in bytes, as UTF-16 has two to
    // each character.
    const std::size_t lastLine = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n') +
                                                              std::count(text.begin(), text.end(), '\r'));
    // Every record takes at least one byte, so there are at most as many as bytes.
    while (readCsvRecord(reader, record)) {
        require(records.size() <= text.size(), "the reader does not end");
        require(records.empty() || record.line > records.back().line, "records do not start on increasing lines");
        require(record.line <= lastLine, "a record starts past the last line");
        records.push_back(record);
    }
    if (text.size() > kBytewiseLimit) {
        return records; // a widened header: a byte at a time would take the run's whole time
    }
    CsvReader bytewise = readerOf(startBytewise(text, reading.separator), reading);
    for (const CsvRecord& expected : records) {
        require(readCsvRecord(bytewise, record), "a record is missing when read a byte at a time");
        require(sameRecord(record, expected), "a record reads otherwise a byte at a time");
    }
    require(!readCsvRecord(bytewise, record), "a record too many when read a byte at a time");
    require(bytewise.encoding == reader.encoding && bytewise.windows1252From == reader.windows1252From,
            "the encoding is found otherwise a byte at a time");
    return records;
}

std::string quotedRecord(const std::vector<std::string>& fields, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        text += i == 0 ? std::string("\"") : std::string(separator) + "\"";
        for (const char c : fields[i]) {
            text += c == '"' ? "\"\"" : std::string(1, c);
        }
        text += '"';
    }
    return text + "\r\n";
}

void checkRoundTrip(const CsvRecord& record, std::string_view separator) {
    const std::string again = quotedRecord(record.fields, separator);
    CsvReader reader = startDecodedCsv(again, separator);
    CsvRecord read;
    require(readCsvRecord(reader, read), "a quoted record reads as nothing", again);
    require(!read.error, "a quoted record reads as malformed", again);
    require(read.fields == record.fields, "a quoted record reads back as other fields", again);
    std::size_t lineEnds = 0; // LF, and a CR that no LF follows
    for (const std::string& field : record.fields) {
        for (std::size_t i = 0; i < field.size(); ++i) {
            lineEnds += field[i] == '\n' || (field[i] == '\r' && (i + 1 == field.size() || field[i + 1] != '\n')) ? 1U : 0U;
        }
    }
    require(reader.line == 2 + lineEnds, "a quoted record ends on a wrong line", again);
    require(!readCsvRecord(reader, read), "a quoted record reads as two", again);
}


std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Where the header puts each of the batch's columns, by the batch's own reading of its names.
std::optional<std::size_t> columnOf(const CsvRecord& header, std::string_view name) {
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        if (columnNamed(header.fields[i]) == name) {
            return i;
        }
    }
    return std::nullopt;
}

// A row's cell, empty where a short row has none.
std::string_view cellIn(const std::vector<std::string>& cells, std::size_t column) {
    return column < cells.size() ? std::string_view(cells[column]) : std::string_view{};
}

std::string_view cellOf(const CsvRecord& record, std::size_t column) { return cellIn(record.fields, column); }

bool blankRecord(const CsvRecord& record) {
    return !record.error &&
           std::ranges::all_of(record.fields, [](const std::string& cell) { return trimmed(cell).empty(); });
}

std::string_view menuKeys(VehicleClass vehicleClass) {
    constexpr std::array<std::string_view, kVehicleClassCount> keys = {"l", "p", "f", "t", "hl", "hp"};
    return keys[static_cast<std::size_t>(vehicleClass)];
}

// A cell the batch read as a number, as it would be typed into the dialogue: the blanks and
// apostrophes that group thousands left out, the mark that groups them left out too, the
// decimal mark a point. Which mark is the decimal one the table's style says, or, where either
// may be, the one that stands once and last (a group mark between thousands stands again).
std::string typedNumber(std::string_view cell, const NumberStyle& style) {
    std::string text;
    for (std::size_t i = 0; i < cell.size();) {
        if (cell.compare(i, 2, "\xC2\xA0") == 0) {
            i += 2;
        } else if (cell.compare(i, 3, "\xE2\x80\xAF") == 0 || cell.compare(i, 3, "\xE2\x80\x99") == 0) {
            i += 3;
        } else if (cell[i] == ' ' || cell[i] == '\'') {
            ++i;
        } else {
            text += cell[i++];
        }
    }
    char decimal = style.mark == DecimalMark::Comma ? ',' : style.mark == DecimalMark::Point ? '.' : 0;
    if (decimal == 0) {
        const std::size_t last = text.find_last_of(".,");
        if (last != std::string::npos && std::ranges::count(text, text[last]) == 1) {
            decimal = text[last];
        }
    }
    std::string typed;
    for (const char c : text) {
        if (c == '.' || c == ',') {
            if (c == decimal) {
                typed += '.';
            }
        } else {
            typed += c;
        }
    }
    return typed;
}

// The key script that describes the row's vehicle to the dialogue.
std::string keysFor(const CsvRecord& header, const CsvRecord& row, const NumberStyle& style) {
    const std::size_t classColumn = *columnOf(header, "class");
    const std::optional<VehicleClass> vehicleClass = classNamed(trimmed(cellOf(row, classColumn)));
    require(vehicleClass.has_value(), "a row with no class got no message for it");
    std::string keys(menuKeys(*vehicleClass));
    for (const VehicleField field : fieldsRead(*vehicleClass)) {
        const std::optional<std::size_t> column = columnOf(header, fieldName(field));
        const std::string_view cell = column ? trimmed(cellOf(row, *column)) : std::string_view{};
        if (cell.empty()) {
            require(fieldPreset(field).has_value(), "an empty cell of a field with no preset was taken");
            std::array<char, 32> preset{};
            std::snprintf(preset.data(), preset.size(), "%.9g", static_cast<double>(*fieldPreset(field)));
            keys += preset.data();
        } else {
            const std::string typed = typedNumber(cell, style);
            // The value in the calculator's unit, as the exact decimal the dialogue would be typed.
            const Unit* const unit = columnNameOf(header.fields[*column]).unit;
            keys += unit != nullptr ? scaledNumberText(typed, *unit) : typed;
        }
        keys += '\r';
    }
    return keys + "n";
}

int keyFd = -1;
int outputFd = -1;

struct DialogueEnd {
    std::string lines;
    std::optional<std::string> faultMessage;
    bool beyondReach = false; // status 1 with a vehicle named on standard error
};

DialogueEnd runDialogueOn(const std::string& keys) {
    replaceContent(keyFd, keys);
    replaceContent(outputFd, {});
    openHeadlessConsole(keyFd);
    setUpStandardOutput(outputFd);
    DialogueEnd end;
    StandardErrorCapture standardError;
    try {
        endProgram(runDialogue());
    } catch (const RunEnded& ended) {
        if (ended.status == kStatusFault) {
            end.faultMessage = ended.message;
        } else if (ended.status == kStatusFailure && ended.message.empty()) {
            end.beyondReach = true;
        } else {
            require(ended.status == 0, "the dialogue did not take a whole vehicle", keys);
        }
    }
    const std::string named = standardError.taken();
    require(end.beyondReach == !named.empty(), "the dialogue's status and its message on standard error disagree",
            named);
    end.lines = readBack(outputFd);
    return end;
}

// "\n" turned into "\r\n", as standard output writes it.
std::string asWritten(std::string_view text) {
    std::string written;
    for (const char c : text) {
        if (c == '\n') {
            written += '\r';
        }
        written += c;
    }
    return written;
}

void checkAgainstDialogue(const CsvRecord& header, const CsvRecord& row, const RowOutcome& outcome,
                          const NumberStyle& style) {
    const std::string keys = keysFor(header, row, style);
    const DialogueEnd dialogue = runDialogueOn(keys);
    switch (outcome.status) {
    case 0:
        require(!dialogue.faultMessage && !dialogue.beyondReach, "the dialogue faults where the batch gives a line",
                keys);
        require(dialogue.lines == asWritten(outcome.text), "the dialogue gives another line than the batch", keys);
        break;
    case kStatusFailure:
        require(!dialogue.faultMessage && dialogue.lines.empty() && dialogue.beyondReach,
                "the dialogue reaches a vehicle the batch does not", keys);
        break;
    default: {
        require(dialogue.faultMessage.has_value(), "the batch faults where the dialogue does not", keys);
        // "Floating point error: Domain." in both, the batch's after the row's name.
        const std::string_view stop = *dialogue.faultMessage;
        const std::string_view kind = stop.substr(0, stop.find('\n'));
        require(outcome.text.ends_with(std::string(": ") + std::string(kind) + "\n"),
                "the batch and the dialogue stop at different faults", keys);
        break;
    }
    }
}

// A message naming its row's line, or with none (a note of the table's encoding, or of the line
// from which bytes that are no UTF-8 were read as Windows-1252).
void checkMessage(std::optional<std::size_t> line, const std::string& text) {
    const bool note = text.find(": note: ") != std::string::npos;
    // (After the line, the spreadsheet's row where a quoted line end made them differ.)
    const std::string start =
        std::string(kMessagePrefix) + "fuzz" + (line && !note ? ":" + std::to_string(*line) : "");
    require(text.starts_with(start), "a message does not name its row", text);
    if (line && !note) {
        const std::string_view after = std::string_view(text).substr(start.size());
        require(after.starts_with(": ") || after.starts_with(" (row "), "a message does not name its row", text);
    }
    require(text.ends_with("\n"), "a message does not end its line", text);
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        require(byte >= 0x20 && byte != 0x7F, "a message holds a control byte", text);
    }
}

bool validUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                    : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// The row as its format writes it is one row of that format.
void checkOutputRow(const OutputLayout& layout, const RowOutcome& outcome) {
    std::string text;
    formatRow(layout, outcome, text);
    const std::size_t width = layout.columns.size();
    if (layout.format == OutputFormat::Line) {
        require(text == (outcome.status == 0 && !outcome.totals ? outcome.text : std::string{}),
                "the line format is not the line");
        return;
    }
    require(text.ends_with(layout.lineEnd), "an output row does not end its line", text);
    if (layout.format == OutputFormat::Csv) {
        CsvReader reader = startDecodedCsv(text, layout.separator);
        CsvRecord record;
        require(readCsvRecord(reader, record) && !record.error, "a csv row does not read back", text);
        require(record.fields.size() == width + 8, "a csv row reads back with another width", text);
        for (std::size_t i = 0; i < width; ++i) {
            require(record.fields[i] == cellIn(outcome.cells, layout.columns[i]), "a csv row reads back with another cell",
                    text);
        }
        require(record.fields[width + 7] == outcome.what, "a csv row reads back with another message", text);
        require(!readCsvRecord(reader, record), "a csv row reads back as two", text);
        return;
    }
    require(std::count(text.begin(), text.end(), '\n') == 1 && text.find('\r') == std::string::npos,
            "an output row is more than one line", text);
    if (layout.format == OutputFormat::Tsv) {
        require(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\t')) == width + 7,
                "a tsv row has another number of cells", text);
    } else {
        require(validUtf8(text), "a json row is no UTF-8", text);
        require(text.starts_with("{\"line\":" + std::to_string(outcome.line) + ",\"cells\":{"),
                "a json row does not start with its line", text);
    }
}

// Empty columns for the header's first line: none; or with bit 6 a power of two by its low
// five bits, up to 65536 columns (up to 1024 but for the line format, whose rows cost their own
// cells only, where the others write every column); or, by 31, right up to the record's limit
// and one past it. Most runs stay quick, so that the fuzzer gets far.
std::size_t widening(std::uint8_t choice, OutputFormat format, std::size_t firstLine) {
    if ((choice & 0x40) == 0) {
        return 0;
    }
    const unsigned power = choice & 0x1FU;
    if (power == 31 && format == OutputFormat::Line) {
        return kMaxRecordBytes - std::min(firstLine, kMaxRecordBytes) + (choice >> 7U);
    }
    const std::size_t most = format == OutputFormat::Line ? std::size_t{1} << 16 : std::size_t{1} << 10;
    return std::min(most, std::size_t{1} << (power % 17));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (keyFd < 0) {
        keyFd = memoryFile("fuzz-keys");
        outputFd = memoryFile("fuzz-standard-output");
        setEndHook(endRun);
    }
    if (size < 3) {
        return 0;
    }
    // The options from the first three bytes, the file from the rest.
    BatchOptions options;
    Reading reading;
    switch (data[0] & 3) {
    case 1:
        options.separator = ",";
        break;
    case 2:
        options.separator = ";";
        break;
    case 3:
        // As --delimiter takes a byte: a character of ASCII, or one of Windows-1252.
        if (data[1] != '"' && data[1] != '\r' && data[1] != '\n') {
            const std::string byte(1, static_cast<char>(data[1]));
            options.separator = data[1] < 0x80 ? byte : utf8FromSingleBytes(byte, TextEncoding::Windows1252);
        }
        break;
    default:
        break;
    }
    if ((data[0] & 4) != 0) {
        options.decimalMark = DecimalMark::Comma;
    }
    options.strict = (data[0] & 8) != 0;
    const auto format = static_cast<OutputFormat>((data[0] >> 4) & 3);
    constexpr std::array<std::optional<TextEncoding>, 4> kEncodings = {
        std::nullopt, TextEncoding::Utf8, TextEncoding::Utf16LittleEndian, TextEncoding::Windows1252};
    options.encoding = kEncodings[data[0] >> 6];
    reading.forced = options.encoding;
    std::string widened(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::size_t firstLine = std::min(widened.find('\n'), widened.size());
    if (const std::size_t columns = widening(data[2], format, firstLine); columns > 0) {
        widened.insert(firstLine, std::string(columns, ','));
    }
    table = widened;
    harnessInput = {"fuzz_batch", "table", table, nullptr};

    std::vector<RowOutcome> outcomes;
    CsvReader reader = startCsv(table);
    BatchReading batch;
    startBatch(batch, reader, "fuzz", options);
    const BatchHeader* const header = &batch.header;
    for (RowOutcome row; nextRow(batch, row);) {
        require(!header->failure, "a row is read after a header that cannot be used");
        outcomes.push_back(row);
    }
    const int status = batch.status;
    for (const std::string& message : header->messages) {
        checkMessage(header->line, message);
    }
    if (header->failure) {
        require(status == kStatusUsage, "a header that cannot be used is not status 2");
        checkMessage(header->line, *header->failure);
        return 0;
    }
    int worst = 0;
    for (const RowOutcome& outcome : outcomes) {
        require(outcome.status == 0 || outcome.status == kStatusFailure || outcome.status == kStatusUsage ||
                    outcome.status == kStatusFault,
                "a row has a strange status");
        worst = worseStatus(worst, outcome.status);
        if (outcome.status != 0) {
            checkMessage(outcome.line, outcome.text);
        }
        for (const std::string& warning : outcome.warnings) {
            checkMessage(outcome.line, warning);
        }
    }
    require(status == worst, "the batch's status is not its worst row's");

    // The records after the header, read again in the dialect the batch found.
    reading.separator = header->separator;
    const std::vector<CsvRecord> records = readAllRecords(table, reading);
    for (const CsvRecord& record : records) {
        // (A widened header's record would take the run's whole time to write again.)
        if (!record.error && record.fields.size() <= kRoundTripFields) {
            checkRoundTrip(record, header->separator);
        }
    }
    std::vector<const CsvRecord*> rows;
    const CsvRecord* headerRecord = nullptr;
    for (const CsvRecord& record : records) {
        if (record.line == header->line) {
            headerRecord = &record;
        } else if (record.line > header->line && !blankRecord(record)) {
            rows.push_back(&record);
        }
    }
    require(outcomes.size() == rows.size(), "the batch reported another number of rows than the table has");
    require(headerRecord != nullptr, "the header's line starts no record");
    const OutputLayout layout = outputLayout(format, *header, {(data[2] & 0x20) != 0, false, "\n", false});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        require(outcomes[i].line == rows[i]->line, "a row was reported on another line than it starts on");
        require(outcomes[i].cells == rows[i]->fields, "a row's cells are not the record's");
        checkOutputRow(layout, outcomes[i]);
        if (outcomes[i].status != kStatusUsage && !outcomes[i].totals) {
            checkAgainstDialogue(*headerRecord, *rows[i], outcomes[i], header->style);
        }
    }
    return 0;
}
