// The command line's options as the parser leaves them (each value as typed), and what reads
// them: their definitions, the mistakes of their words, and the values of --delimiter,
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

namespace CLI {
class App;
class Option;
class ParseError;
} // namespace CLI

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

// How often the option was given (0: not at all).
std::size_t timesGiven(const CLI::Option* option);

// "--weight".
std::string optionName(VehicleField field);

// The line number of --row: a whole number from 1, in digits alone.
std::optional<std::size_t> rowNumber(std::string_view text);

void defineOptions(CLI::App& app, Options& options);

// The arguments before "--", where options are.
std::vector<std::string_view> optionArguments(int argc, const char* const* argv);

// -h, --help, -V and --version take no value: the message when one has one.
std::optional<std::string> flagWithValue(int argc, const char* const* argv);

// The parser's verdict in the program's words.
std::string describeParseError(const CLI::App& app, const CLI::ParseError& error, int argc, const char* const* argv);

// The separator --delimiter names, as the UTF-8 of its character; the encoding --encoding names.
std::optional<std::string> delimiterNamed(std::string_view text);
std::optional<TextEncoding> encodingNamed(std::string_view text);

// --unit, --column and --default into the batch's options, or the message of the first mistake.
std::optional<std::string> fieldOptions(const Options& options, BatchOptions& batch);

// Options that are each right but do not go together: the message, or nothing.
std::optional<std::string> misfit(const Options& options);
