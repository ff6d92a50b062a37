#include "commandline/options.h"

#include "commandline/columns.h"
#include "commandline/field_text.h"
#include "commandline/names.h"
#include "commandline/writers.h"
#include "runtime/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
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

// How an option takes its value: help and version, a flag, one value (given twice is an error:
// the last is kept, and the count tells), or one value each time it is given.
enum class Takes { Help, Version, Flag, Value, Values };

// An option of the command line, and where its values go.
struct Definition {
    std::string_view name;
    char letter = 0; // -h, -V
    Takes takes = Takes::Value;
    OptionUse* use = nullptr;
    std::string* value = nullptr;
    bool* flag = nullptr;
    std::vector<std::string>* values = nullptr;
};

// In the order their values are judged once all are read: a version asked for is answered before
// any flag's value is; of two flags with a wrong value, the first here is named.
std::vector<Definition> definitions(Options& options) {
    std::vector<Definition> all = {
        {.name = "--help", .letter = 'h', .takes = Takes::Help},
        {.name = "--version", .letter = 'V', .takes = Takes::Version},
        {.name = "--class", .use = &options.vehicleClass, .value = &options.vehicleClassText},
        {.name = "--batch", .use = &options.batch, .value = &options.batchFile},
        {.name = "--format", .use = &options.format, .value = &options.formatText},
        {.name = "--delimiter", .use = &options.delimiter, .value = &options.delimiterText},
        {.name = "--output", .use = &options.output, .value = &options.outputFile},
        {.name = "--encoding", .use = &options.encoding, .value = &options.encodingText},
        {.name = "--plot", .use = &options.plot, .value = &options.plotFile},
        {.name = "--row", .use = &options.row, .value = &options.rowText},
        {.name = "--decimal-comma", .takes = Takes::Flag, .use = &options.decimalComma,
         .flag = &options.decimalCommaGiven},
        {.name = "--strict", .takes = Takes::Flag, .use = &options.strict, .flag = &options.strictGiven},
        {.name = "--crlf", .takes = Takes::Flag, .use = &options.crlf, .flag = &options.crlfGiven},
        {.name = "--plain-csv", .takes = Takes::Flag, .use = &options.plainCsv, .flag = &options.plainCsvGiven},
        {.name = "--curve", .takes = Takes::Flag, .use = &options.curve, .flag = &options.curveGiven},
        {.name = "--decimal-point", .takes = Takes::Flag, .use = &options.decimalPoint,
         .flag = &options.decimalPointGiven},
        {.name = "--explain", .takes = Takes::Flag, .use = &options.explain, .flag = &options.explainGiven},
        {.name = "--unit", .takes = Takes::Values, .use = &options.units, .values = &options.unitTexts},
        {.name = "--column", .takes = Takes::Values, .use = &options.columns, .values = &options.columnTexts},
        {.name = "--default", .takes = Takes::Values, .use = &options.defaults, .values = &options.defaultTexts},
    };
    for (std::size_t i = 0; i < kVehicleFieldCount; ++i) {
        all.push_back({.name = options.fields[i].name, .use = &options.fields[i], .value = &options.fieldTexts[i]});
    }
    return all;
}

// What a flag's value says (--strict=no): true or false in words or a letter, in any case, or a
// whole number as strtoll reads one (blanks before it, anything after it), true above 0 (beyond 64
// bits, true unless the text starts with a minus); nothing when it is none of these.
std::optional<bool> flagValue(const std::string& text) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
    if (lower.size() == 1) {
        const char c = lower[0];
        if ((c >= '1' && c <= '9') || c == 't' || c == 'y' || c == '+') {
            return true;
        }
        if (c == '0' || c == 'f' || c == 'n' || c == '-') {
            return false;
        }
        return std::nullopt;
    }
    if (lower == "true" || lower == "on" || lower == "yes" || lower == "enable") {
        return true;
    }
    if (lower == "false" || lower == "off" || lower == "no" || lower == "disable") {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(lower.c_str(), &end, 10);
    if (end == lower.c_str()) {
        return std::nullopt;
    }
    if (errno == ERANGE) {
        return text[0] != '-';
    }
    return number > 0;
}

// A character that may start an option's name after "--", "-" or "/" ("---x" and "- x" are
// arguments).
bool nameStart(char c) { return c != '-' && c != '!' && c != ' ' && c != '\n'; }

// Arguments that no option took: a table named alone, a word, an unknown option; after "--", any
// argument (the first "--" is among them).
std::string unexpected(const std::vector<std::string>& extras) {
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

std::size_t timesGiven(const OptionUse& option) { return option.count; }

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

// The arguments before "--", where options are.
std::vector<std::string_view> optionArguments(int argc, const char* const* argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

// -h, --help, -V and --version take no value: the parser would let "--help=x" and "-Vjunk" pass
// as the flag.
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

// Options and their values as the arguments give them, one after another: "--class F",
// "--class=F", a value whatever it looks like ("--class --batch" is the class "--batch"), "--" the
// end of the options; on Windows also "/class F", "/class:F" and "/h". Then the flags' values
// judged, the version, the help, and last what no option took.
ParsedCommandLine parseOptions(int argc, const char* const* argv, Options& options) {
    using Verdict = ParsedCommandLine::Verdict;
    const std::vector<Definition> all = definitions(options);
    std::vector<std::vector<std::string>> given(all.size()); // each option's values, as given
    const auto named = [&](std::string_view name, char letter) { // all.size() for none
        std::size_t i = 0;
        while (i < all.size() && all[i].name != name && (letter == 0 || all[i].letter != letter)) {
            ++i;
        }
        return i;
    };
    // The arguments to read, the next one last: "-hx" is -h, then "-x" read as an argument.
    std::vector<std::string> ahead;
    for (int i = argc - 1; i > 0; --i) {
        ahead.emplace_back(argv[i]);
    }
    std::vector<std::string> extras;
    bool afterOptions = false;
    while (!ahead.empty()) {
        std::string argument = std::move(ahead.back());
        ahead.pop_back();
        if (afterOptions || argument == "--") {
            afterOptions = true;
            extras.push_back(std::move(argument));
            continue;
        }
        std::size_t option = all.size();
        std::string value;
        std::string letters;
        if (argument.size() > 2 && argument.starts_with("--") && nameStart(argument[2])) {
            const std::size_t equals = argument.find('=');
            option = named(std::string_view(argument).substr(0, equals), 0);
            value = equals == std::string::npos ? std::string() : argument.substr(equals + 1);
        } else if (argument.size() > 1 && argument[0] == '-' && nameStart(argument[1])) {
            option = named({}, argument[1]);
            letters = argument.substr(2);
#ifdef _WIN32
        } else if (argument.size() > 1 && argument[0] == '/' && nameStart(argument[1])) {
            const std::size_t colon = argument.find(':');
            const std::string name = argument.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
            option = named("--" + name, name.size() == 1 ? name[0] : 0);
            value = colon == std::string::npos ? std::string() : argument.substr(colon + 1);
#endif
        }
        if (option == all.size()) {
            extras.push_back(std::move(argument));
        } else if (all[option].takes == Takes::Value || all[option].takes == Takes::Values) {
            if (value.empty()) {
                if (ahead.empty()) {
                    // Short of its value, the option can only be the last argument.
                    const std::string_view last = argv[argc - 1];
                    return {Verdict::Mistake, messageText(last.substr(0, last.find('='))) + " needs a value"};
                }
                value = std::move(ahead.back());
                ahead.pop_back();
            }
            given[option].push_back(std::move(value));
        } else {
            given[option].push_back(value.empty() || value == "{}" ? "true" : std::move(value));
            if (!letters.empty()) {
                ahead.push_back("-" + letters);
            }
        }
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Definition& option = all[i];
        if (given[i].empty()) {
            continue;
        }
        std::optional<bool> flag;
        if (option.takes == Takes::Version || option.takes == Takes::Flag) {
            flag = flagValue(given[i].back());
            if (!flag) {
                std::string text = "Could not convert: " + std::string(option.name) + " = ";
                for (std::size_t j = 0; j < given[i].size(); ++j) {
                    text += (j > 0 ? "," : "") + given[i][j];
                }
                return {Verdict::Mistake, messageText(text)};
            }
            if (option.takes == Takes::Version && *flag) {
                return {Verdict::Version, {}};
            }
        }
        if (option.use != nullptr) {
            option.use->count = given[i].size();
        }
        if (option.flag != nullptr) {
            *option.flag = *flag;
        } else if (option.value != nullptr) {
            *option.value = given[i].back();
        } else if (option.values != nullptr) {
            *option.values = std::move(given[i]);
        }
    }
    if (!given.front().empty()) {
        return {Verdict::Help, {}};
    }
    if (extras.size() > (afterOptions ? 1U : 0U)) {
        return {Verdict::Mistake, unexpected(extras)};
    }
    return {};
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
    for (const OptionUse* option : {&options.vehicleClass, &options.batch, &options.format, &options.delimiter,
                                    &options.output, &options.encoding, &options.plot, &options.row}) {
        if (option->count > 1) {
            return std::string(option->name) + " is given more than once";
        }
    }
    for (const VehicleField field : kVehicleFields) {
        if (options.fields[static_cast<std::size_t>(field)].count > 1) {
            return optionName(field) + " is given more than once";
        }
    }
    if (options.vehicleClass.count > 0 && options.batch.count > 0) {
        return "--class and --batch cannot be used together";
    }
    for (const VehicleField field : kVehicleFields) {
        if (options.fields[static_cast<std::size_t>(field)].count > 0) {
            if (options.batch.count > 0) {
                return optionName(field) + " cannot be used with --batch: the table gives the fields";
            }
            if (options.vehicleClass.count == 0) {
                return optionName(field) + " needs --class";
            }
        }
    }
    if (options.decimalComma.count > 0 && options.decimalPoint.count > 0) {
        return "--decimal-comma and --decimal-point cannot be used together";
    }
    for (const OptionUse* option : {&options.format, &options.delimiter, &options.decimalComma, &options.encoding,
                                    &options.plainCsv, &options.decimalPoint, &options.explain, &options.units,
                                    &options.columns, &options.defaults}) {
        if (option->count > 0 && options.batch.count == 0) {
            return std::string(option->name) + " needs --batch";
        }
    }
    for (const OptionUse* option : {&options.curve, &options.plot}) {
        if (option->count > 0 && options.vehicleClass.count == 0 && options.row.count == 0) {
            return std::string(option->name) + " needs --class, or --batch with --row";
        }
    }
    if (options.row.count > 0) {
        if (options.batch.count == 0) {
            return "--row needs --batch";
        }
        if (!rowNumber(options.rowText)) {
            return "--row: " + quotedValue(options.rowText) + " is no line number: give a whole number from 1";
        }
        for (const OptionUse* option : {&options.format, &options.plainCsv}) {
            if (option->count > 0) {
                return std::string(option->name) + " cannot be used with --row: the row is written as --class writes it";
            }
        }
    }
    if (options.explain.count > 0) {
        for (const OptionUse* option :
             {&options.row, &options.format, &options.plainCsv, &options.output, &options.curve, &options.plot}) {
            if (option->count > 0) {
                return std::string(option->name) + " cannot be used with --explain: it computes nothing";
            }
        }
    }
    if (options.plainCsv.count > 0 && formatNamed(options.formatText) != OutputFormat::Csv) {
        return "--plain-csv needs --format csv";
    }
    if (options.encoding.count > 0 && !encodingNamed(options.encodingText)) {
        if (encodingNamed(options.encodingText + "le")) { // "utf-16": which one, a byte-order mark tells
            return "--encoding: " + quotedValue(options.encodingText) +
                   " needs its byte order, utf-16le or utf-16be (a table with a byte-order mark needs no --encoding)";
        }
        return "--encoding: unknown encoding " + quotedValue(options.encodingText) +
               didYouMean(options.encodingText, kEncodingNames) + "; the encodings are " + listed(kEncodingNames);
    }
    if (options.format.count > 0 && !formatNamed(options.formatText)) {
        return "--format: unknown format " + quotedValue(options.formatText) +
               didYouMean(options.formatText, kFormatNames) + "; the formats are " + listed(kFormatNames);
    }
    if (const std::optional<std::string> separator = options.delimiter.count > 0 ? delimiterNamed(options.delimiterText) : std::nullopt) {
        if (const std::optional<std::string> refused = separatorRefused(*separator, options.decimalCommaGiven)) {
            return "--delimiter: " + quotedValue(*separator) + " cannot separate cells: " + *refused;
        }
    }
    if (options.delimiter.count > 0 && !delimiterNamed(options.delimiterText)) {
        const std::string_view given = options.delimiterText;
        if (given == "\"" || given == "\r" || given == "\n") {
            return "--delimiter: a quote, a carriage return or a line feed cannot separate cells";
        }
        return "--delimiter: " + quotedValue(given) +
               " is no separator: give one character, or tab, comma or semicolon";
    }
    if (options.output.count > 0 && options.outputFile.empty()) {
        return "--output: the file name is empty";
    }
    if (options.plot.count > 0 && options.plotFile.empty()) {
        return "--plot: the file name is empty";
    }
    if (options.vehicleClass.count == 0 && options.batch.count == 0) {
        return "nothing to do: give --class or --batch (--help shows how)";
    }
    return std::nullopt;
}
