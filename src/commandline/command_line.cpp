#include "commandline/command_line.h"

#include "commandline/batch.h"
#include "commandline/vehicle.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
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
    "                        [--drag CD] [--length M]\n"
    "       velmora-friction --batch FILE\n"
    "       velmora-friction --help | --version\n"
    "\n"
    "With no argument the dialogue runs. With --class, the result line of one\n"
    "vehicle goes to standard output; with --batch, one line for each vehicle of a\n"
    "CSV table (FILE - reads standard input).\n"
    "\n"
    "  --class CLASS   locomotive (L), passenger (P), freight (F), tofc (T),\n"
    "                  high-speed-locomotive (HL) or high-speed-passenger (HP),\n"
    "                  in any case\n"
    "  --axles N       number of axles; default 4\n"
    "  --weight T      weight in metric tons; always needed\n"
    "  --area M2       frontal area in square metres; needed by the two locomotive\n"
    "                  classes\n"
    "  --drag CD       drag coefficient of the two locomotive classes; default 1\n"
    "  --length M      length in metres; needed by high-speed-passenger\n"
    "  --batch FILE    a CSV table whose header row names its columns: class,\n"
    "                  axles, weight, area, drag, length, in any case and order;\n"
    "                  other columns are ignored\n"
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
    std::array<CLI::Option*, kVehicleFieldCount> fields{};
    std::string vehicleClassText;
    std::string batchFile;
    std::array<std::string, kVehicleFieldCount> fieldTexts;
};

std::string optionName(VehicleField field) { return "--" + std::string(fieldName(field)); }

CLI::Option* addValueOption(CLI::App& app, const std::string& name, std::string& value) {
    // Given twice is an error; CLI11 keeps the last, and the count tells.
    return app.add_option(name, value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void defineOptions(CLI::App& app, Options& options) {
    app.set_help_flag("-h,--help");
    app.set_version_flag("-V,--version", "velmora-friction " VELMORA_VERSION);
    options.vehicleClass = addValueOption(app, "--class", options.vehicleClassText);
    options.batch = addValueOption(app, "--batch", options.batchFile);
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
        return (first.starts_with('-') && !afterOptions ? "unknown option \"" : "unexpected argument \"") +
               messageText(first) + "\"";
    }
    // A value option short of its value can only be the last argument: CLI11 gives any later
    // one to it as its value.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && argc > 1) {
        const std::string_view last = argv[argc - 1];
        return messageText(last.substr(0, last.find('='))) + " needs a value";
    }
    return messageText(error.what()); // CLI11's own words may quote what was typed
}

// Standard output, where a text that cannot be written ends the program with status 1 and the
// message that says which text it was.
void writeOut(const char* text, std::size_t count, const char* lostMessage = kOutputLostMessage) {
    if (!writeStandardOutput(text, count)) {
        standardOutputLost(lostMessage);
    }
}

void writeBatchRow(const RowOutcome& row) {
    if (row.status == 0) {
        writeOut(row.text.data(), row.text.size());
    } else {
        writeStandardError(row.text.c_str());
    }
}

// The whole of a file, or of standard input for "-"; false with errno set when it cannot be read.
// (Standard input reads bytes as they are: the program sets it so on every platform.)
bool readWhole(const std::string& path, std::string& content) {
    std::FILE* const file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::array<char, 65536> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
        content.append(buffer.data(), got);
    }
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    if (file != stdin) {
        std::fclose(file);
    }
    errno = readError;
    return !failed;
}

int runBatchFile(const std::string& path) {
    std::string csv;
    if (!readWhole(path, csv)) {
        return usageError("--batch: " + messageText(path) + ": " + std::strerror(errno));
    }
    return runBatch(csv, path == "-" ? "standard input" : messageText(path), writeBatchRow);
}

// The one vehicle of --class and its field options.
int runVehicle(const Options& options) {
    const std::optional<VehicleClass> vehicleClass = classNamed(options.vehicleClassText);
    if (!vehicleClass) {
        return usageError("--class: unknown class \"" + messageText(options.vehicleClassText) +
                          "\"; the classes are locomotive, passenger, freight, tofc, high-speed-locomotive and "
                          "high-speed-passenger, or L, P, F, T, HL and HP");
    }
    const std::string classText = "--class " + std::string(className(*vehicleClass));
    for (const VehicleField field : kVehicleFields) {
        if (options.fields[static_cast<std::size_t>(field)]->count() > 0 && !classReads(*vehicleClass, field)) {
            return usageError(optionName(field) + ": " + classText + " does not read it");
        }
    }
    VehicleInputs inputs;
    std::optional<FaultKind> readFault;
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
        const NumberText number = readWholeNumber(text);
        if (!number.whole) {
            return usageError(optionName(field) + ": \"" + messageText(text) + "\" is not a number");
        }
        readFault = readFault ? readFault : number.fault;
        fieldOf(inputs, field) = number.value;
    }
    // Only a command line without mistakes gets as far as the fault stop.
    if (readFault) {
        floatingPointFault(*readFault);
    }
    const VehicleResult result = computeVehicle(*vehicleClass, inputs);
    if (result.fault) {
        floatingPointFault(*result.fault);
    }
    if (!result.line) {
        writeStandardError((std::string(kMessagePrefix) +
                            "this vehicle's resistance is beyond what the friction model can match\n")
                               .c_str());
        return kStatusBeyondReach;
    }
    writeOut(result.line->data(), result.line->size());
    return 0;
}

// Options that are each right but do not go together.
std::optional<std::string> misfit(const Options& options) {
    for (CLI::Option* option : {options.vehicleClass, options.batch}) {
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
    if (options.vehicleClass->count() == 0 && options.batch->count() == 0) {
        return "nothing to do: give --class or --batch (--help shows how)";
    }
    return std::nullopt;
}

} // namespace

int runCommandLine(int argc, const char* const* argv) {
#ifdef _WIN32
    // The help as Windows programs give it.
    if (argc == 2 && std::string_view(argv[1]) == "/?") {
        writeOut(kUsage, sizeof kUsage - 1, kHelpLostMessage);
        return 0;
    }
#endif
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
        return runBatchFile(options.batchFile);
    }
    return runVehicle(options);
}
