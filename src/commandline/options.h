// The command line's options as the parser leaves them (each value as typed), and what reads
// them: the parser, the mistakes of their words, and the values of --delimiter,
// --encoding, --unit, --column and --default.
#pragma once

#include "commandline/csv.h"
#include "commandline/table_reading.h"
#include "commandline/vehicle.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An option as the command line gave it: its name, and how often it was given.
struct OptionUse {
    std::string_view name;
    std::size_t count = 0;
};

// The options as the parser leaves them: each value as typed, or nothing. A value option given
// more than once keeps its last value (misfit tells that it was given twice); a flag keeps what
// its last value says (--strict=no is false, yet given).
struct Options {
    OptionUse vehicleClass{"--class"};
    OptionUse batch{"--batch"};
    OptionUse format{"--format"};
    OptionUse delimiter{"--delimiter"};
    OptionUse decimalComma{"--decimal-comma"};
    OptionUse output{"--output"};
    OptionUse strict{"--strict"};
    OptionUse crlf{"--crlf"};
    OptionUse encoding{"--encoding"};
    OptionUse plainCsv{"--plain-csv"};
    OptionUse curve{"--curve"};
    OptionUse plot{"--plot"};
    OptionUse row{"--row"};
    OptionUse decimalPoint{"--decimal-point"};
    OptionUse explain{"--explain"};
    OptionUse units{"--unit"};
    OptionUse columns{"--column"};
    OptionUse defaults{"--default"};
    std::array<OptionUse, kVehicleFieldCount> fields{{{"--axles"}, {"--weight"}, {"--area"}, {"--drag"}, {"--length"}}};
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

// How often the option was given (0: not at all).
std::size_t timesGiven(const OptionUse& option);

// "--weight".
std::string optionName(VehicleField field);

// The line number of --row: a whole number from 1, in digits alone.
std::optional<std::size_t> rowNumber(std::string_view text);

// The arguments before "--", where options are.
std::vector<std::string_view> optionArguments(int argc, const char* const* argv);

// -h, --help, -V and --version take no value: the message when one has one.
std::optional<std::string> flagWithValue(int argc, const char* const* argv);

// The command line read into the options: to run with them, to show the help or the version,
// or a mistake in the program's words.
struct ParsedCommandLine {
    enum class Verdict { Run, Help, Version, Mistake };
    Verdict verdict = Verdict::Run;
    std::string mistake;
};
ParsedCommandLine parseOptions(int argc, const char* const* argv, Options& options);

// The separator --delimiter names, as the UTF-8 of its character; the encoding --encoding names.
std::optional<std::string> delimiterNamed(std::string_view text);
std::optional<TextEncoding> encodingNamed(std::string_view text);

// --unit, --column and --default into the batch's options, or the message of the first mistake.
std::optional<std::string> fieldOptions(const Options& options, BatchOptions& batch);

// Options that are each right but do not go together: the message, or nothing.
std::optional<std::string> misfit(const Options& options);
