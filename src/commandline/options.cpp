#include "commandline/options.h"

#include "commandline/columns.h"
#include "commandline/field_text.h"
#include "commandline/names.h"
#include "commandline/writers.h"
#include "runtime/output.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Every option, for a suggestion when one is mistyped.
constexpr std::array<std::string_view, 25> kOptionNames = {
    "--class",  "--axles",  "--weight", "--area",          "--drag",      "--length",   "--batch",
    "--format", "--output", "--strict", "--crlf",          "--decimal-comma", "--delimiter", "--encoding",
    "--plain-csv", "--curve", "--plot", "--row", "--help", "--version", "--decimal-point", "--explain",
    "--unit", "--column", "--default",
};

CLI::Option* addValueOption(CLI::App& app, const std::string& name, std::string& value) {
    // Given twice is an error; CLI11 keeps the last, and the count tells.
    return app.add_option(name, value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

constexpr std::array<std::string_view, 5> kEncodingNames = {"utf-8", "utf-16le", "utf-16be", "windows-1252", "latin-1"};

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

} // namespace

std::size_t timesGiven(const CLI::Option* option) { return option->count(); }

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
        std::transform(name.begin(), name.end(), name.begin(), lowerAscii);
        // (An option in another case is the option itself: nearestName looks for other names.)
        const bool otherCase = std::find(kOptionNames.begin(), kOptionNames.end(), name) != kOptionNames.end();
        text += otherCase ? " (did you mean " + name + "?)" : didYouMean(name, kOptionNames);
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
        return "--encoding: unknown encoding " + quotedValue(options.encodingText) +
               didYouMean(options.encodingText, kEncodingNames) + "; the encodings are " + listed(kEncodingNames);
    }
    if (options.format->count() > 0 && !formatNamed(options.formatText)) {
        return "--format: unknown format " + quotedValue(options.formatText) +
               didYouMean(options.formatText, kFormatNames) + "; the formats are " + listed(kFormatNames);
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
