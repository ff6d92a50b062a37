#include "commandline/command_line.h"

#include "commandline/batch.h"
#include "commandline/columns.h"
#include "commandline/field_text.h"
#include "commandline/fit.h"
#include "commandline/names.h"
#include "commandline/output_file.h"
#include "commandline/vehicle.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION must give the program's version"
#endif

namespace {

// Every line fits a terminal of 80 columns.
constexpr char kUsage[] =
    "Usage: velmora-friction\n"
    "       velmora-friction --class CLASS [--axles N] [--weight T] [--area M2]\n"
    "                        [--drag CD] [--length M] [--curve] [--plot FILE.svg]\n"
    "                        [--output FILE] [--strict] [--crlf]\n"
    "       velmora-friction --batch FILE [--format F] [--delimiter X]\n"
    "                        [--decimal-comma | --decimal-point] [--encoding E]\n"
    "                        [--unit FIELD=UNIT] [--column FIELD=NAME]\n"
    "                        [--default FIELD=VALUE] [--plain-csv] [--explain]\n"
    "                        [--output FILE] [--strict] [--crlf]\n"
    "       velmora-friction --batch FILE --row N [--curve] [--plot FILE.svg] ...\n"
    "       velmora-friction --help | --version\n"
    "\n"
    "With no argument the dialogue runs. With --class, the result line of one\n"
    "vehicle goes to standard output; with --batch, one line for each vehicle of a\n"
    "CSV table (FILE - reads standard input).\n"
    "\n"
    "  --class CLASS   locomotive (L), passenger (P), freight (F), tofc (T),\n"
    "                  high-speed-locomotive (HL) or high-speed-passenger (HP),\n"
    "                  in any case, or the class menu's words (\"Freight car\")\n"
    "  --axles N       number of axles; default 4\n"
    "  --weight T      weight in metric tons, or with a unit after it (t, kg, lb,\n"
    "                  short ton, long ton and others: 52500kg); always needed\n"
    "  --area M2       frontal area in square metres, or with m2 or sq ft after\n"
    "                  it; needed by the two locomotive classes\n"
    "  --drag CD       drag coefficient of the two locomotive classes; default 1\n"
    "  --length M      length in metres, or with m or ft after it (82ft); needed\n"
    "                  by high-speed-passenger\n"
    "  --curve         instead of the line, a CSV table of the vehicle's resistance\n"
    "                  and its friction line's, in kN, at every mph to 1.2 times\n"
    "                  the reference speed, and their difference in per cent\n"
    "  --plot FILE.svg both as a picture (SVG) in FILE.svg, besides the line\n"
    "  --batch FILE    a CSV table whose header row names its columns: class,\n"
    "                  axles, weight, area, drag, length, in any case and order,\n"
    "                  in English, German, French, Dutch, Spanish or Italian, a\n"
    "                  unit in brackets (\"Weight (kg)\"); other columns are kept\n"
    "  --format F      line (the default); csv, tsv or json (JSON Lines): a row for\n"
    "                  every input row, its cells, friction values, status, message\n"
    "  --delimiter X   the table's separator: a character, tab, comma or semicolon\n"
    "  --decimal-comma a comma in a value is its decimal point, a point groups\n"
    "                  thousands (found from the table's numbers otherwise)\n"
    "  --decimal-point a point in a value is its decimal point, a comma groups\n"
    "                  thousands\n"
    "  --unit FIELD=UNIT  the unit of a field's values, over what the header says\n"
    "                  (--unit weight=kg, --unit length=ft); may repeat\n"
    "  --column FIELD=NAME  the header's column NAME is the field's\n"
    "                  (--column drag=\"Coef. de arrastre\"); may repeat\n"
    "  --default FIELD=VALUE  the value of every row with no column or an empty\n"
    "                  cell for the field (--default axles=4); may repeat\n"
    "  --explain       how the table is read (its encoding, separator, decimal\n"
    "                  mark, header, each column's field and unit); no row computed\n"
    "  --encoding E    the table's: utf-8, utf-16le, utf-16be, windows-1252 or\n"
    "                  latin-1 (found from the table otherwise)\n"
    "  --row N         only the row on line N of the table, written as --class\n"
    "                  writes its vehicle (with --curve and --plot too)\n"
    "  --plain-csv     csv with commas, points and no byte-order mark, whatever\n"
    "                  the table has (csv is in the table's own dialect otherwise)\n"
    "  --output FILE   the results to FILE, replaced once they are all done\n"
    "  --strict        a value beyond what vehicles have is an error, not a warning\n"
    "  --crlf          lines end in CR LF on any platform\n"
    "  -h, --help      this text\n"
    "  -V, --version   the program's name and version\n"
    "  --              the end of the options\n"
    "\n"
    "An option the class does not read is an error. Exit status: 0 done; 1 a vehicle\n"
    "beyond what the friction model can match, or output that could not be written;\n"
    "2 a usage error or a malformed row; 3 a floating-point fault; 4 out of memory.\n";

constexpr char kVersion[] = "velmora-friction " VELMORA_VERSION "\n";

constexpr char kHelpLostMessage[] = "velmora-friction: the help could not be written to standard output\n";
constexpr char kVersionLostMessage[] = "velmora-friction: the version could not be written to standard output\n";

// The options as CLI11 leaves them: each value as typed, or nothing.
struct Options {
    CLI::Option* vehicleClass = nullptr;
    CLI::Option* batch = nullptr;
    CLI::Option* format = nullptr;
    CLI::Option* delimiter = nullptr;
    CLI::Option* decimalComma = nullptr;
    CLI::Option* output = nullptr;
    CLI::Option* strict = nullptr;
    CLI::Option* crlf = nullptr;
    CLI::Option* encoding = nullptr;
    CLI::Option* plainCsv = nullptr;
    CLI::Option* curve = nullptr;
    CLI::Option* plot = nullptr;
    CLI::Option* row = nullptr;
    CLI::Option* decimalPoint = nullptr;
    CLI::Option* explain = nullptr;
    CLI::Option* units = nullptr;
    CLI::Option* columns = nullptr;
    CLI::Option* defaults = nullptr;
    std::array<CLI::Option*, kVehicleFieldCount> fields{};
    std::string vehicleClassText;
    std::string batchFile;
    std::string formatText;
    std::string delimiterText;
    std::string encodingText;
    std::string outputFile;
    std::string plotFile;
    std::string rowText;
    bool decimalCommaGiven = false;
    bool strictGiven = false;
    bool crlfGiven = false;
    bool plainCsvGiven = false;
    bool curveGiven = false;
    bool decimalPointGiven = false;
    bool explainGiven = false;
    std::vector<std::string> unitTexts;
    std::vector<std::string> columnTexts;
    std::vector<std::string> defaultTexts;
    std::array<std::string, kVehicleFieldCount> fieldTexts;
};

// Every option, for a suggestion when one is mistyped.
constexpr std::array<std::string_view, 25> kOptionNames = {
    "--class",  "--axles",  "--weight", "--area",          "--drag",      "--length",   "--batch",
    "--format", "--output", "--strict", "--crlf",          "--decimal-comma", "--delimiter", "--encoding",
    "--plain-csv", "--curve", "--plot", "--row", "--help", "--version", "--decimal-point", "--explain",
    "--unit", "--column", "--default",
};

std::string outputFailure; // the message a write to the results' file that fails ends the program with

std::string optionName(VehicleField field) { return "--" + std::string(fieldName(field)); }

// The line number of --row: a whole number from 1, in digits alone.
std::optional<std::size_t> rowNumber(std::string_view text) {
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || number == 0) {
        return std::nullopt;
    }
    return number;
}

CLI::Option* addValueOption(CLI::App& app, const std::string& name, std::string& value) {
    // Given twice is an error; CLI11 keeps the last, and the count tells.
    return app.add_option(name, value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void defineOptions(CLI::App& app, Options& options) {
    app.set_help_flag("-h,--help");
    app.set_version_flag("-V,--version", "velmora-friction " VELMORA_VERSION);
    options.vehicleClass = addValueOption(app, "--class", options.vehicleClassText);
    options.batch = addValueOption(app, "--batch", options.batchFile);
    options.format = addValueOption(app, "--format", options.formatText);
    options.delimiter = addValueOption(app, "--delimiter", options.delimiterText);
    options.output = addValueOption(app, "--output", options.outputFile);
    options.encoding = addValueOption(app, "--encoding", options.encodingText);
    options.plot = addValueOption(app, "--plot", options.plotFile);
    options.row = addValueOption(app, "--row", options.rowText);
    options.decimalComma = app.add_flag("--decimal-comma", options.decimalCommaGiven);
    options.strict = app.add_flag("--strict", options.strictGiven);
    options.crlf = app.add_flag("--crlf", options.crlfGiven);
    options.plainCsv = app.add_flag("--plain-csv", options.plainCsvGiven);
    options.curve = app.add_flag("--curve", options.curveGiven);
    options.decimalPoint = app.add_flag("--decimal-point", options.decimalPointGiven);
    options.explain = app.add_flag("--explain", options.explainGiven);
    // FIELD=VALUE options, each field at most once.
    options.units = app.add_option("--unit", options.unitTexts)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    options.columns = app.add_option("--column", options.columnTexts)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    options.defaults = app.add_option("--default", options.defaultTexts)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    for (CLI::Option* many : {options.units, options.columns, options.defaults}) {
        many->allow_extra_args(false); // one value a time: --unit weight=kg --unit length=ft
    }
    for (CLI::Option* flag : {options.decimalComma, options.strict, options.crlf, options.plainCsv, options.curve,
                              options.decimalPoint, options.explain}) {
        flag->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
    for (const VehicleField field : kVehicleFields) {
        const auto index = static_cast<std::size_t>(field);
        options.fields[index] = addValueOption(app, optionName(field), options.fieldTexts[index]);
    }
}

// The message and the way to the help, as one message.
int usageError(const std::string& what) {
    writeStandardError(std::string(kMessagePrefix) + what +
                       "\nTry 'velmora-friction --help' for more information.\n");
    return kStatusUsage;
}

// The arguments before "--", where options are.
std::vector<std::string_view> optionArguments(int argc, const char* const* argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

// -h, --help, -V and --version take no value: CLI11 would let "--help=x" and "-Vjunk" pass as
// the flag.
std::optional<std::string> flagWithValue(int argc, const char* const* argv) {
    for (const std::string_view argument : optionArguments(argc, argv)) {
        for (const std::string_view flag : {"--help", "--version", "-h", "-V"}) {
            const bool joined = flag.starts_with("--") ? argument.starts_with(std::string(flag) + "=")
                                                      : argument.starts_with(flag) && argument.size() > flag.size();
            if (joined) {
                return std::string(flag) + " takes no value: \"" + messageText(argument) + "\"";
            }
        }
    }
    return std::nullopt;
}

// CLI11's verdict in the program's words.
std::string describeParseError(const CLI::App& app, const CLI::ParseError& error, int argc,
                               const char* const* argv) {
    const std::vector<std::string> extras = app.remaining();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extras.empty()) {
        // After "--" every argument is an argument, whatever it looks like.
        const bool afterOptions = extras.front() == "--" && extras.size() > 1;
        const std::string& first = afterOptions ? extras[1] : extras.front();
        if (!first.starts_with('-') || afterOptions) {
            // A table named alone, as one would open it: the way to give it.
            const auto readable = [](const std::string& path) {
                std::FILE* file = std::fopen(path.c_str(), "rb");
                if (file != nullptr) {
                    std::fclose(file);
                }
                return file != nullptr;
            };
            const bool table = !first.empty() && (first.ends_with(".csv") || first.ends_with(".CSV") ||
                                                  first.ends_with(".tsv") || first.ends_with(".txt") || readable(first));
            return "unexpected argument " + quotedValue(first) +
                   (table && !afterOptions ? " (did you mean --batch " + messageText(first) + "?)" : std::string());
        }
        std::string text = "unknown option " + quotedValue(first);
        std::string name(std::string_view(first).substr(0, first.find('=')));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (const std::optional<std::string_view> nearest =
                std::find(kOptionNames.begin(), kOptionNames.end(), name) != kOptionNames.end()
                    ? std::optional<std::string_view>(*std::find(kOptionNames.begin(), kOptionNames.end(), name))
                    : nearestName(name, kOptionNames)) {
            text += " (did you mean " + std::string(*nearest) + "?)";
        }
        return text + "; the options are " + listed(kOptionNames);
    }
    // A value option short of its value can only be the last argument: CLI11 gives any later
    // one to it as its value.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && argc > 1) {
        const std::string_view last = argv[argc - 1];
        return messageText(last.substr(0, last.find('='))) + " needs a value";
    }
    return messageText(error.what()); // CLI11's own words may quote what was typed
}

// Standard output (or the results' file), where a text that cannot be written ends the program
// with status 1 and the message that says which text it was.
void writeOut(const char* text, std::size_t count, const char* lostMessage = kOutputLostMessage) {
    if (writeStandardOutput(text, count)) {
        return;
    }
    if (!outputFileStarted()) {
        standardOutputLost(lostMessage);
    }
    outputFailure = std::string(kMessagePrefix) + "--output: " + messageText(outputFileName()) + ": " +
                    std::strerror(errno) + "\n";
    setExitMessage(outputFailure.c_str());
    endProgram(kStatusFailure);
}

void writeOut(const std::string& text) { writeOut(text.data(), text.size()); }

void writeMessage(const std::string& text) { writeStandardError(text); }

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

// The separator --delimiter names, as the UTF-8 of its character: one character, or a name. A
// single byte that is no UTF-8 is a Windows-1252 character (what a terminal in that encoding
// sends for "§"), as the table's bytes would be read.
std::optional<std::string> delimiterNamed(std::string_view text) {
    if (equalIgnoringCase(text, "tab") || text == "\\t" || text == "\t") {
        return "\t";
    }
    if (equalIgnoringCase(text, "comma")) {
        return ",";
    }
    if (equalIgnoringCase(text, "semicolon")) {
        return ";";
    }
    if (text.empty() || text == "\"" || text == "\r" || text == "\n") {
        return std::nullopt;
    }
    if (utf8Length(text, 0) == text.size()) {
        return std::string(text);
    }
    if (text.size() == 1) {
        return utf8FromSingleBytes(text, TextEncoding::Windows1252);
    }
    return std::nullopt;
}

// The encoding --encoding names, in any case, with or without its hyphens.
std::optional<TextEncoding> encodingNamed(std::string_view text) {
    std::string key;
    for (const char c : text) {
        if (c != '-' && c != '_' && c != ' ') {
            key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    struct Name {
        std::string_view key;
        TextEncoding encoding;
    };
    constexpr Name kNames[] = {
        {"utf8", TextEncoding::Utf8},          {"utf16le", TextEncoding::Utf16LittleEndian},
        {"utf16be", TextEncoding::Utf16BigEndian}, {"windows1252", TextEncoding::Windows1252},
        {"cp1252", TextEncoding::Windows1252}, {"latin1", TextEncoding::Latin1},
        {"iso88591", TextEncoding::Latin1},
    };
    for (const Name& name : kNames) {
        if (key == name.key) {
            return name.encoding;
        }
    }
    return std::nullopt;
}

constexpr std::array<std::string_view, 5> kEncodingNames = {"utf-8", "utf-16le", "utf-16be", "windows-1252", "latin-1"};

// The files --output and --plot name, checked before anything is written: each can take what
// it is given, and they are not one file.
std::optional<std::string> checkTargets(const Options& options, int inputFd) {
    const bool output = options.output->count() > 0;
    const bool plot = options.plot->count() > 0;
    if (output) {
        if (std::optional<std::string> refused = checkOutputTarget(options.outputFile, inputFd)) {
            return refused;
        }
    }
    if (plot) {
        if (std::optional<std::string> refused = checkOutputTarget(options.plotFile, inputFd, "--plot")) {
            return refused;
        }
    }
    if (output && plot && sameFile(options.outputFile, options.plotFile)) {
        return "--plot: " + messageText(options.plotFile) + " is the file of --output too";
    }
    return std::nullopt;
}

// The whole text into the file of the option, which takes the place of the old one only once
// all of it is written: 0, or the status of its failure with the message written.
int writeWholeFile(std::string_view option, const std::string& path, const std::string& text) {
    const auto failure = [&] {
        return std::string(kMessagePrefix) + std::string(option) + ": " + messageText(path) + ": " +
               std::strerror(errno) + "\n";
    };
    if (!startOutputFile(path)) {
        return usageError(std::string(option) + ": " + messageText(path) + ": " + std::strerror(errno));
    }
    if (!writeStandardOutput(text.data(), text.size())) {
        const std::string message = failure();
        abandonOutputFile();
        writeMessage(message);
        return kStatusFailure;
    }
    if (!finishOutputFile()) {
        writeMessage(failure());
        return kStatusFailure;
    }
    return 0;
}

// One vehicle's result, of --class or of --batch with --row: its line (or with --curve its table)
// to standard output or the file of --output, with --plot its picture; the status. beyondReach:
// the message for a vehicle beyond the model's reach.
int writeVehicle(const Options& options, const FitVehicle& fit, const std::string& beyondReach) {
    const bool written = options.curveGiven || fit.reached; // a line, or the fit's table
    const bool toOutput = options.output->count() > 0 && written;
    const bool plot = options.plot->count() > 0;
    const auto failure = [](std::string_view option, const std::string& path) {
        return std::string(kMessagePrefix) + std::string(option) + ": " + messageText(path) + ": " + std::strerror(errno) +
               "\n";
    };
    int status = 0;
    if (plot && toOutput) {
        // Two files: both are written whole before either replaces its old one, and neither is
        // replaced when either cannot be written.
        if (!startOutputFile(options.outputFile)) {
            return usageError("--output: " + messageText(options.outputFile) + ": " + std::strerror(errno));
        }
        if (!prepareCompanionFile(options.plotFile, fitPicture(fit))) {
            const std::string message = failure("--plot", options.plotFile);
            abandonOutputFile();
            writeMessage(message);
            return kStatusFailure;
        }
        const std::string text = options.curveGiven ? fitTable(fit) : std::string(fit.line);
        if (!writeStandardOutput(text.data(), text.size())) {
            const std::string message = failure("--output", options.outputFile);
            abandonOutputFile();
            writeMessage(message);
            return kStatusFailure;
        }
        std::string failedName;
        if (!finishOutputFile(&failedName)) {
            writeMessage(failure(failedName == options.plotFile ? "--plot" : "--output", failedName));
            return kStatusFailure;
        }
    } else {
        // The picture first: it is drawn beyond the model's reach too, where no line is.
        if (plot) {
            if (const int plotted = writeWholeFile("--plot", options.plotFile, fitPicture(fit)); plotted != 0) {
                return plotted;
            }
        }
        if (written) {
            const std::string text = options.curveGiven ? fitTable(fit) : std::string(fit.line);
            if (toOutput) {
                status = writeWholeFile("--output", options.outputFile, text);
            } else {
                writeOut(text);
            }
        }
    }
    if (!fit.reached) {
        writeMessage(beyondReach);
        return kStatusBeyondReach;
    }
    return status;
}

// --batch with --row: the table read as the batch reads it, and only the row on line N written,
// as --class writes its vehicle; every other row is read and passed over in silence.
int runBatchRow(const Options& options, const BatchOptions& batchOptions, TableSource& table) {
    const std::size_t wanted = *rowNumber(options.rowText);
    const std::string& path = options.batchFile;
    const std::string sourceName = path == "-" ? "standard input" : messageText(path);
    CsvReader reader =
        startCsvStream([&table](char* buffer, std::size_t size) { return readTable(table, buffer, size); });
    bool usable = false;
    std::optional<RowOutcome> chosen;
    const int status = runBatch(
        reader, sourceName, batchOptions,
        [&](const BatchHeader& header) {
            for (const std::string& message : header.messages) {
                writeMessage(message);
            }
            if (header.failure) {
                writeMessage(*header.failure);
                return;
            }
            usable = true;
        },
        [&](const RowOutcome& row) {
            if (row.line == wanted) {
                chosen = row;
            }
        });
    if (table.file != stdin) {
        std::fclose(table.file);
    }
    if (!usable) {
        return status;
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
    writeOut(explainedReading(header, sourceName, batchOptions));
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
    if (options.row->count() > 0) {
        return runBatchRow(options, batchOptions, table);
    }
    if (options.output->count() > 0 && !startOutputFile(options.outputFile)) {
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
    bool usable = false;
    const std::string sourceName = path == "-" ? "standard input" : messageText(path);
    // Controls in a cell would act on a terminal; to a file or a pipe the cells go as they came.
    const bool visibleControls = options.output->count() == 0 && standardOutputIsTerminal();
    int status = runBatch(
        reader, sourceName, batchOptions,
        [&](const BatchHeader& header) {
            for (const std::string& message : header.messages) {
                writeMessage(message);
            }
            if (header.failure) {
                writeMessage(*header.failure); // and nothing else: the table is no table
                return;
            }
            usable = true;
            layout = outputLayout(format, header,
                                  {options.plainCsvGiven, visibleControls, lineEnd(),
                                   lineEnds() == LineEnds::CarriageReturnLineFeed});
            writeOut(formatHeader(layout));
        },
        [&](const RowOutcome& row) {
            for (const std::string& warning : row.warnings) {
                writeMessage(warning);
            }
            if (row.status != 0) {
                writeMessage(row.text); // (a totals row's note is among its warnings)
            }
            formatRow(layout, row, rowText);
            writeOut(rowText);
        });
    if (table.file != stdin) {
        std::fclose(table.file);
    }
    if (!usable) {
        abandonOutputFile(); // a run that ends at the file itself replaces nothing
        setStandardOutputBlocks(false);
        return status;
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

// A field's value as an option gives it: a number with its decimal point, perhaps a unit after
// it ("52500kg", "82 ft"); the number, the unit (null: the calculator's own), or why not.
struct OptionValue {
    NumberText number;
    const Unit* unit = nullptr;
    std::optional<std::string> problem;
};

OptionValue readOptionValue(VehicleField field, std::string_view text) {
    OptionValue read;
    const ValueText value = splitUnit(text);
    const std::optional<Quantity> quantity = quantityOf(field);
    std::string_view numberText = text;
    if (!value.unitText.empty()) {
        if (value.unit.kind != UnitKind::Known || !quantity || value.unit.unit->quantity != *quantity) {
            read.problem = quotedValue(text) + ": " + unitMismatch(fieldWords(field), quantity, value.unit, value.unitText);
            return read;
        }
        // (The calculator's own unit, "50t", reads the number as it is.)
        read.unit = calculatorsOwn(*value.unit.unit) ? nullptr : value.unit.unit;
        numberText = value.number;
    }
    FieldNumber number = readFieldNumber(field, numberText, {DecimalMark::Point, false}, read.unit, ValueSource::Option);
    read.number = number.number;
    read.problem = std::move(number.problem);
    return read;
}

// FIELD=TEXT of --unit, --column and --default: the field by any name a header gives it, and the
// text; or why not.
struct FieldAssignment {
    VehicleField field = VehicleField::Axles;
    std::string text;
};

std::optional<std::string> fieldAssignment(std::string_view option, std::string_view given, FieldAssignment& assignment) {
    const std::size_t equals = given.find('=');
    const std::string_view what = option == "--column" ? "NAME" : option == "--unit" ? "UNIT" : "VALUE";
    if (equals == std::string_view::npos) {
        return std::string(option) + ": " + quotedValue(given) + " is no FIELD=" + std::string(what) + " (as in " +
               (option == "--column" ? "drag=\"Coef. de arrastre\"" : option == "--unit" ? "weight=kg" : "axles=4") + ")";
    }
    const std::string_view name = trimmedCell(given.substr(0, equals));
    const ColumnName column = columnNameOf(name);
    if (column.kind != ColumnKind::Field) {
        std::array<std::string_view, kVehicleFieldCount> names{};
        std::transform(kVehicleFields.begin(), kVehicleFields.end(), names.begin(), fieldName);
        std::string text = std::string(option) + ": unknown field " + quotedValue(name);
        if (column.nearColumn && *column.nearColumn != "class") {
            text += " (did you mean " + std::string(*column.nearColumn) + "?)";
        }
        return text + "; the fields are " + listed(names);
    }
    assignment.field = column.field;
    assignment.text.assign(given.substr(equals + 1));
    if (trimmedCell(assignment.text).empty()) {
        return std::string(option) + " " + std::string(fieldName(column.field)) + ": the " +
               (what == "NAME" ? "name" : what == "UNIT" ? "unit" : "value") + " is empty";
    }
    return std::nullopt;
}

// --unit, --column and --default into the batch's options.
std::optional<std::string> fieldOptions(const Options& options, BatchOptions& batch) {
    const auto each = [&](std::string_view option, const std::vector<std::string>& texts,
                          const auto& take) -> std::optional<std::string> {
        std::array<bool, kVehicleFieldCount> given{};
        for (const std::string& text : texts) {
            FieldAssignment assignment;
            if (std::optional<std::string> problem = fieldAssignment(option, text, assignment)) {
                return problem;
            }
            const auto index = static_cast<std::size_t>(assignment.field);
            const std::string named = std::string(option) + " " + std::string(fieldName(assignment.field));
            if (given[index]) {
                return named + " is given more than once";
            }
            given[index] = true;
            if (std::optional<std::string> problem = take(assignment, index, named)) {
                return problem;
            }
        }
        return std::nullopt;
    };
    if (std::optional<std::string> problem = each("--unit", options.unitTexts, [&](const FieldAssignment& a, std::size_t index, const std::string& named) -> std::optional<std::string> {
            const std::optional<Quantity> quantity = quantityOf(a.field);
            if (!quantity) {
                return named + ": " + std::string(fieldWords(a.field)) + " has no unit";
            }
            // Every spelling a header takes, a multiplier too ("1000 kg").
            const UnitReading unit = readUnitText(a.text, *quantity, fieldWords(a.field));
            if (unit.unit == nullptr) {
                return named + ": " + (unit.noUnit ? quotedValue(a.text) + " is no unit; the units of " +
                                                         std::string(fieldWords(a.field)) + " are " + unitsOf(*quantity)
                                                   : *unit.problem);
            }
            batch.units[index] = unit.unit == &ownUnit(*quantity) ? nullptr : unit.unit;
            return std::nullopt;
        })) {
        return problem;
    }
    if (std::optional<std::string> problem = each("--column", options.columnTexts, [&](const FieldAssignment& a, std::size_t index, const std::string&) -> std::optional<std::string> {
            batch.columnNames[index] = a.text;
            return std::nullopt;
        })) {
        return problem;
    }
    return each("--default", options.defaultTexts, [&](const FieldAssignment& a, std::size_t index, const std::string& named) -> std::optional<std::string> {
        const OptionValue value = readOptionValue(a.field, a.text);
        if (value.problem) {
            return named + ": " + *value.problem;
        }
        if (!value.number.fault) {
            if (const std::optional<std::string> range = rangeWarning(a.field, value.number.value, value.unit != nullptr);
                range && options.strictGiven) {
                return named + ": " + quotedValue(a.text) + " is " + *range + " (--strict)";
            }
        }
        batch.defaults[index] = FieldDefault{a.text, value.number, value.unit != nullptr};
        return std::nullopt;
    });
}

// The one vehicle of --class and its field options.
int runVehicle(const Options& options) {
    const std::optional<VehicleClass> vehicleClass = classNamed(options.vehicleClassText);
    if (!vehicleClass) {
        return usageError("--class: " + classProblem(options.vehicleClassText));
    }
    const std::string classText = "--class " + std::string(className(*vehicleClass));
    for (const VehicleField field : kVehicleFields) {
        if (options.fields[static_cast<std::size_t>(field)]->count() > 0 && !classReads(*vehicleClass, field)) {
            return usageError(optionName(field) + ": " + classText + " does not read it");
        }
    }
    VehicleInputs inputs;
    std::optional<FaultKind> readFault;
    std::vector<std::string> warnings;
    for (const VehicleField field : fieldsRead(*vehicleClass)) {
        const auto index = static_cast<std::size_t>(field);
        if (options.fields[index]->count() == 0) {
            if (!fieldPreset(field)) {
                return usageError(classText + " needs " + optionName(field));
            }
            fieldOf(inputs, field) = *fieldPreset(field);
            continue;
        }
        const std::string& text = options.fieldTexts[index];
        if (text.empty()) {
            return usageError(optionName(field) + ": the value is empty");
        }
        const OptionValue value = readOptionValue(field, text);
        if (value.problem) {
            return usageError(optionName(field) + ": " + *value.problem);
        }
        const NumberText& number = value.number;
        const Unit* const unit = value.unit;
        if (const std::optional<std::string> problem =
                number.fault ? std::nullopt : rangeWarning(field, number.value, unit != nullptr)) {
            const std::string what = optionName(field) + ": " + quotedValue(text) + " is " + *problem;
            if (options.strictGiven) {
                return usageError(what + " (--strict)");
            }
            warnings.push_back(std::string(kMessagePrefix) + "warning: " + what + "\n");
        }
        readFault = readFault ? readFault : number.fault;
        fieldOf(inputs, field) = number.value;
    }
    for (const std::string& warning : warnings) {
        writeMessage(warning);
    }
    // Only a command line without mistakes gets as far as the fault stop.
    if (const std::optional<std::string> refused = checkTargets(options, -1)) {
        return usageError(*refused);
    }
    if (readFault) {
        floatingPointFault(*readFault);
    }
    const VehicleLine vehicle = computeVehicleLine(*vehicleClass, inputs);
    if (vehicle.fault) {
        floatingPointFault(*vehicle.fault);
    }
    return writeVehicle(options, {*vehicleClass, inputs, vehicle.model, vehicle.reached, vehicle.line()},
                        std::string(kMessagePrefix) +
                            "this vehicle's resistance is beyond what the friction model can match\n");
}

// Options that are each right but do not go together.
std::optional<std::string> misfit(const Options& options) {
    for (CLI::Option* option :
         {options.vehicleClass, options.batch, options.format, options.delimiter, options.output, options.encoding,
          options.plot, options.row}) {
        if (option->count() > 1) {
            return option->get_name() + " is given more than once";
        }
    }
    for (const VehicleField field : kVehicleFields) {
        if (options.fields[static_cast<std::size_t>(field)]->count() > 1) {
            return optionName(field) + " is given more than once";
        }
    }
    if (options.vehicleClass->count() > 0 && options.batch->count() > 0) {
        return "--class and --batch cannot be used together";
    }
    for (const VehicleField field : kVehicleFields) {
        if (options.fields[static_cast<std::size_t>(field)]->count() > 0) {
            if (options.batch->count() > 0) {
                return optionName(field) + " cannot be used with --batch: the table gives the fields";
            }
            if (options.vehicleClass->count() == 0) {
                return optionName(field) + " needs --class";
            }
        }
    }
    if (options.decimalComma->count() > 0 && options.decimalPoint->count() > 0) {
        return "--decimal-comma and --decimal-point cannot be used together";
    }
    for (CLI::Option* option : {options.format, options.delimiter, options.decimalComma, options.encoding, options.plainCsv,
                                options.decimalPoint, options.explain, options.units, options.columns, options.defaults}) {
        if (option->count() > 0 && options.batch->count() == 0) {
            return option->get_name() + " needs --batch";
        }
    }
    for (CLI::Option* option : {options.curve, options.plot}) {
        if (option->count() > 0 && options.vehicleClass->count() == 0 && options.row->count() == 0) {
            return option->get_name() + " needs --class, or --batch with --row";
        }
    }
    if (options.row->count() > 0) {
        if (options.batch->count() == 0) {
            return "--row needs --batch";
        }
        if (!rowNumber(options.rowText)) {
            return "--row: " + quotedValue(options.rowText) + " is no line number: give a whole number from 1";
        }
        for (CLI::Option* option : {options.format, options.plainCsv}) {
            if (option->count() > 0) {
                return option->get_name() + " cannot be used with --row: the row is written as --class writes it";
            }
        }
    }
    if (options.explain->count() > 0) {
        for (CLI::Option* option : {options.row, options.format, options.plainCsv, options.output, options.curve, options.plot}) {
            if (option->count() > 0) {
                return option->get_name() + " cannot be used with --explain: it computes nothing";
            }
        }
    }
    if (options.plainCsv->count() > 0 && formatNamed(options.formatText) != OutputFormat::Csv) {
        return "--plain-csv needs --format csv";
    }
    if (options.encoding->count() > 0 && !encodingNamed(options.encodingText)) {
        if (encodingNamed(options.encodingText + "le")) { // "utf-16": which one, a byte-order mark tells
            return "--encoding: " + quotedValue(options.encodingText) +
                   " needs its byte order, utf-16le or utf-16be (a table with a byte-order mark needs no --encoding)";
        }
        std::string text = "--encoding: unknown encoding " + quotedValue(options.encodingText);
        if (const std::optional<std::string_view> nearest = nearestName(options.encodingText, kEncodingNames)) {
            text += " (did you mean " + std::string(*nearest) + "?)";
        }
        return text + "; the encodings are " + listed(kEncodingNames);
    }
    if (options.format->count() > 0 && !formatNamed(options.formatText)) {
        std::string text = "--format: unknown format " + quotedValue(options.formatText);
        if (const std::optional<std::string_view> nearest = nearestName(options.formatText, kFormatNames)) {
            text += " (did you mean " + std::string(*nearest) + "?)";
        }
        return text + "; the formats are " + listed(kFormatNames);
    }
    if (const std::optional<std::string> separator = options.delimiter->count() > 0 ? delimiterNamed(options.delimiterText) : std::nullopt) {
        if (const std::optional<std::string> refused = separatorRefused(*separator, options.decimalCommaGiven)) {
            return "--delimiter: " + quotedValue(*separator) + " cannot separate cells: " + *refused;
        }
    }
    if (options.delimiter->count() > 0 && !delimiterNamed(options.delimiterText)) {
        const std::string_view given = options.delimiterText;
        if (given == "\"" || given == "\r" || given == "\n") {
            return "--delimiter: a quote, a carriage return or a line feed cannot separate cells";
        }
        return "--delimiter: " + quotedValue(given) +
               " is no separator: give one character, or tab, comma or semicolon";
    }
    if (options.output->count() > 0 && options.outputFile.empty()) {
        return "--output: the file name is empty";
    }
    if (options.plot->count() > 0 && options.plotFile.empty()) {
        return "--plot: the file name is empty";
    }
    if (options.vehicleClass->count() == 0 && options.batch->count() == 0) {
        return "nothing to do: give --class or --batch (--help shows how)";
    }
    return std::nullopt;
}

} // namespace

int runCommandLine(int argc, const char* const* argv) {
    // The command line's texts end in the platform's line end unless --crlf asks for CR LF;
    // it is looked for before anything is parsed, so that every message has it.
    setLineEnds(LineEnds::Platform);
    for (const std::string_view argument : optionArguments(argc, argv)) {
        if (argument == "--crlf") {
            setLineEnds(LineEnds::CarriageReturnLineFeed);
        }
    }
#ifdef _WIN32
    // The help as Windows programs give it.
    if (argc == 2 && std::string_view(argv[1]) == "/?") {
        writeOut(kUsage, sizeof kUsage - 1, kHelpLostMessage);
        return 0;
    }
#endif
    // The two questions asked most by scripts, alone: answered before the options are defined,
    // with the texts the parser's answer gives, without the cost of building it (most of the
    // program's start-up).
    if (argc == 2) {
        const std::string_view only(argv[1]);
        if (only == "-h" || only == "--help") {
            writeOut(kUsage, sizeof kUsage - 1, kHelpLostMessage);
            return 0;
        }
        if (only == "-V" || only == "--version") {
            writeOut(kVersion, sizeof kVersion - 1, kVersionLostMessage);
            return 0;
        }
    }
    if (const std::optional<std::string> problem = flagWithValue(argc, argv)) {
        return usageError(*problem);
    }
    CLI::App app{"", "velmora-friction"};
    Options options;
    defineOptions(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        writeOut(kUsage, sizeof kUsage - 1, kHelpLostMessage);
        return 0;
    } catch (const CLI::CallForVersion&) {
        writeOut(kVersion, sizeof kVersion - 1, kVersionLostMessage);
        return 0;
    } catch (const CLI::ParseError& error) {
        return usageError(describeParseError(app, error, argc, argv));
    }
    if (const std::optional<std::string> problem = misfit(options)) {
        return usageError(*problem);
    }
    if (options.batch->count() > 0) {
        BatchOptions batchOptions;
        if (options.decimalCommaGiven || options.decimalPointGiven) {
            batchOptions.decimalMark = options.decimalCommaGiven ? DecimalMark::Comma : DecimalMark::Point;
        }
        if (const std::optional<std::string> problem = fieldOptions(options, batchOptions)) {
            return usageError(*problem);
        }
        batchOptions.strict = options.strictGiven;
        if (options.delimiter->count() > 0) {
            batchOptions.separator = delimiterNamed(options.delimiterText);
        }
        if (options.encoding->count() > 0) {
            batchOptions.encoding = encodingNamed(options.encodingText);
        }
        if (options.explainGiven) {
            return explainTable(options, batchOptions);
        }
        const OutputFormat format = options.format->count() > 0 ? *formatNamed(options.formatText) : OutputFormat::Line;
        return runBatchFile(options, batchOptions, format);
    }
    return runVehicle(options);
}
