#include "commandline/runs.h"

#include "commandline/csv.h"
#include "commandline/output_file.h"
#include "commandline/rows.h"
#include "commandline/run_output.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The table's bytes, from a file or standard input ("-"). The first block is read before the
// batch starts, so that a file that cannot be read at all is a usage error; a later read
// error is kept for the end.
struct TableSource {
    std::FILE* file = nullptr;
    std::string first;
    std::size_t firstGiven = 0; // bytes of the first block handed on so far
    int readError = 0;
};

std::size_t readTable(TableSource& table, char* buffer, std::size_t size) {
    if (table.firstGiven < table.first.size()) {
        const std::size_t count = std::min(size, table.first.size() - table.firstGiven);
        std::memcpy(buffer, table.first.data() + table.firstGiven, count);
        table.firstGiven += count;
        return count;
    }
    const std::size_t got = std::fread(buffer, 1, size, table.file);
    if (got == 0 && std::ferror(table.file) != 0) {
        table.readError = errno;
    }
    return got;
}

// --batch with --row: the table read as the batch reads it, and only the row on line N written,
// as --class writes its vehicle; every other row is read and passed over in silence.
int runBatchRow(const Options& options, const BatchOptions& batchOptions, TableSource& table) {
    const std::size_t wanted = *rowNumber(options.rowText);
    const std::string& path = options.batchFile;
    const std::string sourceName = path == "-" ? "standard input" : messageText(path);
    CsvReader reader =
        startCsvStream([&table](char* buffer, std::size_t size) { return readTable(table, buffer, size); });
    BatchReading reading;
    startBatch(reading, reader, sourceName, batchOptions);
    for (const std::string& message : reading.header.messages) {
        writeMessage(message);
    }
    std::optional<RowOutcome> chosen;
    RowOutcome row;
    while (nextRow(reading, row)) {
        if (row.line == wanted) {
            chosen = row;
        }
    }
    if (table.file != stdin) {
        std::fclose(table.file);
    }
    if (reading.header.failure) {
        writeMessage(*reading.header.failure);
        return reading.status;
    }
    if (table.readError != 0) {
        return usageError("--batch: " + messageText(path) + ": " + std::strerror(table.readError));
    }
    if (!chosen) {
        return usageError("--row: line " + std::to_string(wanted) + " of " + sourceName + " starts no row of the table");
    }
    if (chosen->totals) {
        return usageError("--row: line " + std::to_string(wanted) + " of " + sourceName + " is a totals row, no vehicle");
    }
    for (const std::string& warning : chosen->warnings) {
        writeMessage(warning);
    }
    if (!chosen->computed) {
        writeMessage(chosen->text); // malformed, or a fault: the batch's message for it
        return chosen->status;
    }
    return writeVehicle(options,
                        {chosen->vehicleClass, chosen->inputs, chosen->model, chosen->status == 0, chosen->text},
                        chosen->text);
}

// Opens the table of --batch, checks the files that will be written against it, and reads its
// first block; the status of a usage error when any of that fails (the table closed again).
std::optional<int> openTable(const Options& options, TableSource& table) {
    const std::string& path = options.batchFile;
    table.file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    const auto cannotRead = [&] { return usageError("--batch: " + messageText(path) + ": " + std::strerror(errno)); };
    if (table.file == nullptr) {
        return cannotRead();
    }
    const auto closed = [&](int status) {
        if (table.file != stdin) {
            std::fclose(table.file);
        }
        return status;
    };
    if (const std::optional<std::string> refused = checkTargets(options, fileno(table.file))) {
        return closed(usageError(*refused));
    }
    table.first.resize(kStreamBlockSize);
    table.first.resize(std::fread(table.first.data(), 1, table.first.size(), table.file));
    if (std::ferror(table.file) != 0) {
        const int failure = errno;
        closed(0);
        errno = failure;
        return cannotRead();
    }
    return std::nullopt;
}

} // namespace

// --explain: how the table is read, on standard output; no row is computed. The status is the
// header's: 0, or 2 when the table cannot be used.
int explainTable(const Options& options, const BatchOptions& batchOptions) {
    const std::string& path = options.batchFile;
    TableSource table;
    if (const std::optional<int> failed = openTable(options, table)) {
        return *failed;
    }
    CsvReader reader =
        startCsvStream([&table](char* buffer, std::size_t size) { return readTable(table, buffer, size); });
    if (batchOptions.encoding) {
        forceEncoding(reader, *batchOptions.encoding);
    }
    const std::string sourceName = path == "-" ? "standard input" : messageText(path);
    BatchHeader header;
    readTableHeader(reader, sourceName, batchOptions, header);
    if (table.file != stdin) {
        std::fclose(table.file);
    }
    for (const std::string& message : header.messages) {
        writeMessage(message);
    }
    writeResults(explainedReading(header, sourceName, batchOptions));
    if (header.failure) {
        writeMessage(*header.failure);
        return kStatusUsage;
    }
    return 0;
}

int runBatchFile(const Options& options, const BatchOptions& batchOptions, OutputFormat format) {
    const std::string& path = options.batchFile;
    TableSource table;
    if (const std::optional<int> failed = openTable(options, table)) {
        return *failed;
    }
    if (timesGiven(options.row) > 0) {
        return runBatchRow(options, batchOptions, table);
    }
    if (timesGiven(options.output) > 0 && !startOutputFile(options.outputFile)) {
        if (table.file != stdin) {
            std::fclose(table.file);
        }
        return usageError("--output: " + messageText(options.outputFile) + ": " + std::strerror(errno));
    }
    setStandardOutputBlocks(true);
    // The batch's lines carry their own line ends (a csv's its table's), and its cells theirs.
    setStandardOutputLineEnds(LineEnds::LineFeed);
    CsvReader reader =
        startCsvStream([&table](char* buffer, std::size_t size) { return readTable(table, buffer, size); });
    OutputLayout layout;
    std::string rowText; // each row's output, in the same room
    const std::string sourceName = path == "-" ? "standard input" : messageText(path);
    // Controls in a cell would act on a terminal; to a file or a pipe the cells go as they came.
    const bool visibleControls = timesGiven(options.output) == 0 && standardOutputIsTerminal();
    BatchReading reading;
    startBatch(reading, reader, sourceName, batchOptions);
    for (const std::string& message : reading.header.messages) {
        writeMessage(message);
    }
    if (reading.header.failure) {
        writeMessage(*reading.header.failure); // and nothing else: the table is no table
        if (table.file != stdin) {
            std::fclose(table.file);
        }
        abandonOutputFile(); // a run that ends at the file itself replaces nothing
        setStandardOutputBlocks(false);
        return reading.status;
    }
    layout = outputLayout(format, reading.header,
                          {options.plainCsvGiven, visibleControls, lineEnd(), lineEnds() == LineEnds::CarriageReturnLineFeed});
    writeResults(formatHeader(layout));
    RowOutcome row;
    while (nextRow(reading, row)) {
        for (const std::string& warning : row.warnings) {
            writeMessage(warning);
        }
        if (row.status != 0) {
            writeMessage(row.text); // (a totals row's note is among its warnings)
        }
        formatRow(layout, row, rowText);
        writeResults(rowText);
    }
    int status = reading.status;
    if (table.file != stdin) {
        std::fclose(table.file);
    }
    // The last block, and lines one at a time again for whatever is written after.
    if (!outputFileStarted() && !flushStandardOutput()) {
        standardOutputLost();
    }
    setStandardOutputBlocks(false);
    if (table.readError != 0) {
        abandonOutputFile();
        return usageError("--batch: " + messageText(path) + ": " + std::strerror(table.readError));
    }
    if (outputFileStarted() && !finishOutputFile()) {
        status = kStatusFailure;
        writeMessage(std::string(kMessagePrefix) + "--output: " + messageText(options.outputFile) + ": " +
                     std::strerror(errno) + "\n");
    }
    return status;
}
