/*
 * Turns the program's arguments into one action and the exit status that goes with it. Control
 * runs straight down, and each step either returns a status or lets the next one start: line ends
 * first, then the checks and the parsing of the arguments, then the check of the parsed options
 * together, and last the work itself. Parsing fills one Options, which the later steps read; for a
 * batch, part of it is carried over into a BatchOptions. The help and version texts are constants
 * here, while the calculation and the table are left to the functions called at the end.
 */
#include "commandline/command_line.h"

#include "commandline/options.h"
#include "commandline/rows.h"
#include "commandline/run_output.h"
#include "commandline/runs.h"
#include "commandline/writers.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include <optional>
#include <string>
#include <string_view>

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

// The three pieces are joined into one literal at compile time, so VELMORA_VERSION must be defined
// as a quoted string; a bare 1.2 would not compile here.
constexpr char kVersion[] = "velmora-friction " VELMORA_VERSION "\n";

constexpr char kHelpLostMessage[] = "velmora-friction: the help could not be written to standard output\n";
constexpr char kVersionLostMessage[] = "velmora-friction: the version could not be written to standard output\n";

} // namespace

// The order of the steps decides which answer wins when several would fit: a problem from
// flagWithValue comes before a request for help, and misfit sees only options that parsed. A
// status other than 0 comes from the function called, never from a number written here.
int runCommandLine(int argc, const char* const* argv) {
    // The command line's texts end in the platform's line end unless --crlf asks for CR LF;
    // it is looked for before anything is parsed, so that every message has it.
    setLineEnds(LineEnds::Platform);
    for (const std::string_view argument : optionArguments(argc, argv)) {
        // Only the exact text counts, and giving it twice changes nothing.
        if (argument == "--crlf") {
            setLineEnds(LineEnds::CarriageReturnLineFeed);
        }
    }
#ifdef _WIN32
    // The help as Windows programs give it.
    if (argc == 2 && std::string_view(argv[1]) == "/?") {
        // sizeof counts the literal's closing NUL, so 1 is taken off to keep that byte out of the
        // output. This holds only while kUsage is an array: for a pointer, sizeof would give the
        // pointer's size.
        writeResults(kUsage, sizeof kUsage - 1, kHelpLostMessage);
        return 0;
    }
#endif
    // Works on the raw arguments, before parseOptions, so a problem found here is a usage error
    // even when --help is also given.
    if (const std::optional<std::string> problem = flagWithValue(argc, argv)) {
        return usageError(*problem);
    }
    Options options;
    // Declared in the switch itself, parsed lives until the closing brace, so its mistake text can
    // still be read in the cases. There is no default label: a verdict added without a case would
    // pass the switch and be treated as Run.
    switch (const ParsedCommandLine parsed = parseOptions(argc, argv, options); parsed.verdict) {
    case ParsedCommandLine::Verdict::Help:
        writeResults(kUsage, sizeof kUsage - 1, kHelpLostMessage);
        return 0;
    case ParsedCommandLine::Verdict::Version:
        writeResults(kVersion, sizeof kVersion - 1, kVersionLostMessage);
        return 0;
    case ParsedCommandLine::Verdict::Mistake:
        return usageError(parsed.mistake);
    // The one verdict that goes on; from here on options is taken as filled.
    case ParsedCommandLine::Verdict::Run:
        break;
    }
    if (const std::optional<std::string> problem = misfit(options)) {
        return usageError(*problem);
    }
    // Whether an option was given is asked by its count, apart from its text, so an empty text is
    // not mistaken for an option left out.
    if (timesGiven(options.batch) > 0) {
        BatchOptions batchOptions;
        // With neither flag, decimalMark keeps the default of BatchOptions. If both were set at
        // this point, the comma would win.
        if (options.decimalCommaGiven || options.decimalPointGiven) {
            batchOptions.decimalMark = options.decimalCommaGiven ? DecimalMark::Comma : DecimalMark::Point;
        }
        // Comes before either call that takes up the table, so a problem in these options ends the
        // run with a usage error and no results begun.
        if (const std::optional<std::string> problem = fieldOptions(options, batchOptions)) {
            return usageError(*problem);
        }
        batchOptions.strict = options.strictGiven;
        if (timesGiven(options.delimiter) > 0) {
            batchOptions.separator = delimiterNamed(options.delimiterText);
        }
        if (timesGiven(options.encoding) > 0) {
            batchOptions.encoding = encodingNamed(options.encodingText);
        }
        // Placed after the decimal mark, separator and encoding are set, so the explanation gets
        // the same settings as a real run. It returns before the format is looked up, so --format
        // has no part in it here.
        if (options.explainGiven) {
            return explainTable(options, batchOptions);
        }
        // The result of formatNamed is dereferenced unchecked, so an unknown name must have been
        // refused before this line. Without --format the lookup is skipped and the format is Line.
        const OutputFormat format = timesGiven(options.format) > 0 ? *formatNamed(options.formatText) : OutputFormat::Line;
        return runBatchFile(options, batchOptions, format);
    }
    // Reached only without --batch. A single row picked with --row therefore does not come this
    // way but through runBatchFile.
    return runVehicle(options);
}
