// Fuzzes the CSV reader and the batch on an arbitrary table (the whole input is the file).
//
// The reader, record by record:
//   - records start on increasing lines, none past the last line of the text, and reading ends;
//   - a record read well, written again with every field quoted (each quote doubled, CRLF after
//     it), reads back as the same fields, and the next record starts on the line after its
//     line feeds.
// The batch:
//   - reports one outcome for each record after the header that is not a blank line, in order
//     and on the record's line (or one outcome on line 1 for a header it cannot use), and returns
//     the worst status of them;
//   - each message is one line: "velmora-friction: fuzz:<line>: " and no control byte before
//     its line feed;
//   - every row that gives a result line, is beyond reach or faults is run again through the
//     dialogue itself, headless, on the keys that describe the same vehicle (the class's menu
//     keys, each field's cell, or its preset for an empty one, each ended by Enter): the dialogue
//     must give the same line, no line, or stop at the same fault.
// Findings are crashes, sanitizer reports, a run past libFuzzer's -timeout and these checks.

#include "commandline/batch.h"
#include "commandline/csv.h"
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
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

std::string_view table; // the current input, for the failure report

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz_batch: %s", what);
    if (!detail.empty()) {
        std::fprintf(stderr, ": ");
        printKeys(stderr, detail);
    }
    std::fprintf(stderr, "\ntable: ");
    printKeys(stderr, table);
    std::fprintf(stderr, "\n");
    std::abort();
}

void require(bool condition, const char* what, std::string_view detail = {}) {
    if (!condition) {
        fail(what, detail);
    }
}

struct RunEnded {
    int status;
    std::string message;
};

[[noreturn]] void endRun(int status, const char* message) { throw RunEnded{status, message != nullptr ? message : ""}; }

std::vector<CsvRecord> readAllRecords(std::string_view text) {
    std::vector<CsvRecord> records;
    CsvReader reader = startCsv(text);
    CsvRecord record;
    const std::size_t lastLine = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // Every record takes at least one byte, so there are at most as many as bytes.
    while (readCsvRecord(reader, record)) {
        require(records.size() <= text.size(), "the reader does not end");
        require(records.empty() || record.line > records.back().line, "records do not start on increasing lines");
        require(record.line <= lastLine, "a record starts past the last line");
        records.push_back(record);
    }
    return records;
}

std::string quotedRecord(const std::vector<std::string>& fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        text += i == 0 ? "\"" : ",\"";
        for (const char c : fields[i]) {
            text += c == '"' ? "\"\"" : std::string(1, c);
        }
        text += '"';
    }
    return text + "\r\n";
}

void checkRoundTrip(const CsvRecord& record) {
    const std::string again = quotedRecord(record.fields);
    CsvReader reader = startCsv(again);
    CsvRecord read;
    require(readCsvRecord(reader, read), "a quoted record reads as nothing", again);
    require(!read.error, "a quoted record reads as malformed", again);
    require(read.fields == record.fields, "a quoted record reads back as other fields", again);
    std::size_t lineFeeds = 0;
    for (const std::string& field : record.fields) {
        lineFeeds += static_cast<std::size_t>(std::count(field.begin(), field.end(), '\n'));
    }
    require(reader.line == 2 + lineFeeds, "a quoted record ends on a wrong line", again);
    require(!readCsvRecord(reader, read), "a quoted record reads as two", again);
}

bool blankLine(const CsvRecord& record) {
    return !record.error && record.fields.size() == 1 && record.fields[0].empty();
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Where the header puts each name, by the batch's rules as documented: blanks around a name
// do not count, case does not matter.
std::optional<std::size_t> columnOf(const CsvRecord& header, std::string_view name) {
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        if (equalIgnoringCase(trimmed(header.fields[i]), name)) {
            return i;
        }
    }
    return std::nullopt;
}

// No class column, a known column named twice, or a malformed header row.
bool headerUnusable(const CsvRecord& header) {
    if (header.error || !columnOf(header, "class")) {
        return true;
    }
    std::vector<std::string_view> names{"class"};
    for (const VehicleField field : kVehicleFields) {
        names.push_back(fieldName(field));
    }
    for (const std::string_view name : names) {
        const auto count = std::count_if(header.fields.begin(), header.fields.end(),
                                         [&](const std::string& cell) { return equalIgnoringCase(trimmed(cell), name); });
        if (count > 1) {
            return true;
        }
    }
    return false;
}

std::string_view menuKeys(VehicleClass vehicleClass) {
    constexpr std::array<std::string_view, kVehicleClassCount> keys = {"l", "p", "f", "t", "hl", "hp"};
    return keys[static_cast<std::size_t>(vehicleClass)];
}

// The key script that describes the row's vehicle to the dialogue.
std::string keysFor(const CsvRecord& header, const CsvRecord& row) {
    const std::size_t classColumn = *columnOf(header, "class");
    const std::optional<VehicleClass> vehicleClass = classNamed(trimmed(row.fields[classColumn]));
    require(vehicleClass.has_value(), "a row with no class got no message for it");
    std::string keys(menuKeys(*vehicleClass));
    for (const VehicleField field : fieldsRead(*vehicleClass)) {
        const std::optional<std::size_t> column = columnOf(header, fieldName(field));
        const std::string_view cell = column ? trimmed(row.fields[*column]) : std::string_view{};
        if (cell.empty()) {
            require(fieldPreset(field).has_value(), "an empty cell of a field with no preset was taken");
            std::array<char, 32> preset{};
            std::snprintf(preset.data(), preset.size(), "%.9g", static_cast<double>(*fieldPreset(field)));
            keys += preset.data();
        } else {
            keys += cell;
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

void checkAgainstDialogue(const CsvRecord& header, const CsvRecord& row, const RowOutcome& outcome) {
    const std::string keys = keysFor(header, row);
    const DialogueEnd dialogue = runDialogueOn(keys);
    switch (outcome.status) {
    case 0:
        require(!dialogue.faultMessage && !dialogue.beyondReach, "the dialogue faults where the batch gives a line",
                keys);
        require(dialogue.lines == asWritten(outcome.text), "the dialogue gives another line than the batch", keys);
        break;
    case kStatusBeyondReach:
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

void checkMessage(const RowOutcome& outcome) {
    const std::string start = std::string(kMessagePrefix) + "fuzz:" + std::to_string(outcome.line) + ": ";
    require(outcome.text.starts_with(start), "a message does not name its row", outcome.text);
    require(outcome.text.ends_with("\n"), "a message does not end its line", outcome.text);
    for (std::size_t i = 0; i + 1 < outcome.text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(outcome.text[i]);
        require(byte >= 0x20 && byte != 0x7F, "a message holds a control byte", outcome.text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (keyFd < 0) {
        keyFd = memoryFile("fuzz-keys");
        outputFd = memoryFile("fuzz-standard-output");
        setEndHook(endRun);
    }
    table = std::string_view(reinterpret_cast<const char*>(data), size);

    const std::vector<CsvRecord> records = readAllRecords(table);
    for (const CsvRecord& record : records) {
        if (!record.error) {
            checkRoundTrip(record);
        }
    }

    std::vector<RowOutcome> outcomes;
    const int status = runBatch(table, "fuzz", [&](const RowOutcome& row) { outcomes.push_back(row); });
    int worst = 0;
    for (const RowOutcome& outcome : outcomes) {
        require(outcome.status == 0 || outcome.status == kStatusBeyondReach || outcome.status == kStatusUsage ||
                    outcome.status == kStatusFault,
                "a row has a strange status");
        worst = worseStatus(worst, outcome.status);
        if (outcome.status != 0) {
            checkMessage(outcome);
        }
    }
    require(status == worst, "the batch's status is not its worst row's");

    // A header the batch cannot use is reported on line 1 and ends it.
    if (records.empty() || headerUnusable(records[0])) {
        require(outcomes.size() == 1 && outcomes[0].status == kStatusUsage && outcomes[0].line == 1,
                "a header that cannot be used did not end the batch");
        return 0;
    }
    std::vector<const CsvRecord*> rows;
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (!blankLine(records[i])) {
            rows.push_back(&records[i]);
        }
    }
    require(outcomes.size() == rows.size(), "the batch reported another number of rows than the table has");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        require(outcomes[i].line == rows[i]->line, "a row was reported on another line than it starts on");
        if (outcomes[i].status != kStatusUsage) {
            checkAgainstDialogue(records[0], *rows[i], outcomes[i]);
        }
    }
    return 0;
}
