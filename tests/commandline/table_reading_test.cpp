// How the batch reads a table, the built program run on each: the decimal mark found from the
// table's own numbers, digits grouped in thousands, the fields of columns it does not know,
// the options that state what the table does not say, totals rows, and --explain. Each line is
// checked against the dialogue's for the same vehicle.
#include "support/command_line.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

std::string lineOf(std::string_view keys) { return platformLines(dialogueLines(keys)); }

struct TableCase {
    std::string_view name;
    std::string table;
    std::vector<std::string> options;
    std::string keys; // the dialogue's keys for each row's line, one after another; empty: refused
    std::string said; // a part of standard error, for a refused table or row
    int status = -1;  // -1: 2 when refused, 0 otherwise
};

void expectTables(const std::vector<TableCase>& cases) {
    for (const TableCase& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        std::vector<std::string> arguments{"--batch", "-"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        if (!passesAsBytes(arguments)) {
            continue;
        }
        const ProgramOutcome outcome = runArguments(arguments, c.table);
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        if (c.keys.empty()) {
            EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
            EXPECT_EQ(outcome.standardOutput, "") << describe(outcome);
        } else {
            EXPECT_EQ(outcome.exitStatus, c.status == -1 ? 0 : c.status) << describe(outcome);
            std::string lines;
            for (std::size_t at = 0; at < c.keys.size();) {
                const std::size_t end = c.keys.find('n', at); // each vehicle's keys end in n
                lines += lineOf(c.keys.substr(at, end + 1 - at));
                at = end + 1;
            }
            EXPECT_EQ(outcome.standardOutput, lines) << describe(outcome);
        }
        EXPECT_NE(outcome.standardError.find(c.said), std::string::npos) << describe(outcome);
    }
}

// A semicolon or tab table's numbers tell its decimal mark where one can be nothing else; with it
// settled, the other mark groups thousands. A table whose numbers do not tell refuses a number
// that could be read both ways, naming both readings and the options.
TEST(TableReading, TheDecimalMarkComesFromTheTablesOwnNumbers) {
    expectTables({
        {"points settled by 47.5", "class;axles;weight\nf;4;47.5\nf;4;47.125\n", {}, "f4\r47.5\rnf4\r47.125\rn", ""},
        {"points in a tab table", "class\taxles\tweight\nf\t4\t12.5\nf\t4\t47.125\n", {}, "f4\r12.5\rnf4\r47.125\rn", ""},
        {"a point after three digits alone", "class;axles;weight\nf;4;47.125\n", {}, "",
         "\"47.125\" may be 47125, with a point between thousands, or 47.125, with a decimal point"},
        {"a comma after three digits alone", "class;axles;weight\nf;4;47,125\n", {}, "", "--decimal-point or --decimal-comma"},
        {"--decimal-point says which", "class;axles;weight\nf;4;47.125\n", {"--decimal-point"}, "f4\r47.125\rn", ""},
        {"--decimal-comma says the other", "class;axles;Weight (kg)\nf;4;47.125\n", {"--decimal-comma"}, "f4\r47.125\rn", ""},
        {"commas settled by 1,5: a point groups", "class;axles;Weight (kg)\nf;4;52.500\nf;4;1,5\n", {},
         "f4\r52.5\rnf4\r0.0015\rn", ""},
        {"points settled, a comma groups", "class,axles,weight\nf,4,\"1,234.5\"\nf,4,12.5\n", {},
         "f4\r1234.5\rnf4\r12.5\rn", "above 1000 t"},
        {"a comma-separated table's points need nothing", "class,axles,weight\nf,4,47.125\n", {}, "f4\r47.125\rn", ""},
        {"both marks shown: each read as only it can be", "class;axles;weight\nf;4;47.5\nf;4;12,5\n", {},
         "f4\r47.5\rnf4\r12.5\rn", ""},
        {"both marks shown: an ambiguous one refused", "class;axles;weight\nf;4;47.5\nf;4;12,5\nf;4;12,500\n", {},
         "f4\r47.5\rnf4\r12.5\rn", "\"12,500\" may be 12500", 2},
        {"two commas group nothing", "class;axles;weight\nf;4;1,050,5\n", {}, "", "digits grouped in thousands?"},
        // Thousands are one to three digits before the first mark: "1234.567" groups nothing, and
        // with decimal commas its point is no decimal mark either.
        {"four digits before a point group nothing", "class;axles;weight\nf;4;1,5\nf;4;1234.567\n", {"--decimal-comma"},
         "f4\r1.5\rn", "\"1234.567\" is not a number (a decimal point, where the table's numbers have a decimal comma)", 2},
    });
}

TEST(TableReading, DigitsGroupedByABlankOrAnApostropheAreReadExactly) {
    expectTables({
        {"a no-break space", "class;axles;Weight (kg)\nf;4;88\xC2\xA0" "000\n", {}, "f4\r88\rn", ""},
        {"a narrow no-break space", "class;axles;Weight (kg)\nf;4;88\xE2\x80\xAF" "000\n", {}, "f4\r88\rn", ""},
        {"a blank, with a decimal comma", "class;axles;Weight (kg)\nf;4;\"1 088 000,5\"\n", {}, "f4\r1088.0005\rn", ""},
        {"an apostrophe, with a decimal point", "class,axles,Weight (kg)\nf,4,1'234.5\n", {}, "f4\r1.2345\rn", ""},
        {"a group of two", "class;axles;Weight (kg)\nf;4;88\xC2\xA0" "00\n", {}, "", "(digits grouped in thousands?"},
        {"two kinds of blank", "class;axles;Weight (kg)\nf;4;1\xC2\xA0" "088 000\n", {}, "", "(digits grouped in thousands?"},
    });
}

// What the batch does not understand it does not fill in: a field the rows read, with a column
// that may be it, stops the batch before any row until an option says what it is.
TEST(TableReading, AFieldWithAColumnItMayBeStopsTheBatchUntilAnOptionSaysWhich) {
    const std::string spanish = "Clase;N.\xC2\xBA de ejes;Peso\nf;6;50\nf;2;50\n";
    expectTables({
        {"a column of numbers the batch does not know", spanish, {}, "",
         "the rows read the number of axles, and no column is the axles; it may be the column \"N.\xC2\xBA de ejes\": name "
         "it with --column axles=NAME, or give the value of every row with --default axles=4"},
        {"--column names it", spanish, {"--column", "axles=N.\xC2\xBA de ejes"}, "f6\r50\rnf2\r50\rn", ""},
        {"--column by another spelling of the field", spanish, {"--column", "Achsen=n.º de ejes"}, "f6\r50\rnf2\r50\rn", ""},
        {"--default gives every row its value", spanish, {"--default", "axles=4"}, "f4\r50\rnf4\r50\rn", ""},
        {"a name near the field's", "class,weight,Axels\nf,50,6\n", {}, "", "it may be the column \"Axels\""},
        {"only text beside: the preset, with a warning naming the columns", "class,weight,Name\nf,50,Big one\n", {},
         "f4\r50\rn", "no axles column: the default, 4, is used for every row that reads the axles (kept as other columns: \"Name\""},
        {"--column of one column for two fields", "class,Gewicht\nf,50\n",
         {"--column", "weight=Gewicht", "--column", "axles=Gewicht"}, "",
         "--column axles and --column weight name one column, \"Gewicht\""},
        {"--column of a name that is no column", "class,weight\nf,50\n", {"--column", "axles=Ejes"}, "",
         "--column axles: the header has no column \"Ejes\""},
        {"--column of a name with a unit it cannot read", "class;Masse brute (kg)\nf;50000\n", {"--column", "weight=Masse brute (kg)"},
         "", "give it with --unit weight=UNIT"},
        {"... and with --unit", "class;Masse brute (kg)\nf;50000\n",
         {"--column", "weight=Masse brute (kg)", "--unit", "weight=kg"}, "f4\r50\rn", ""},
        {"--unit over the header's own", "class,Weight (t)\nf,50000\n", {"--unit", "weight=kg"}, "f4\r50\rn", ""},
        {"--default of a field a cell leaves empty", "class,weight,length\nhp,50,\nhp,50,30\n", {"--default", "length=25"},
         "hp4\r50\r25\rnhp4\r50\r30\rn", ""},
        {"--default with a unit", "class,axles\nf,4\n", {"--default", "weight=50000kg"}, "f4\r50\rn", ""},
    });
}

TEST(TableReading, OptionsThatStateTheTableAreCheckedBeforeAnyRow) {
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    };
    const std::vector<Case> cases{
        {{"--batch", "-", "--unit", "weight"}, "--unit: \"weight\" is no FIELD=UNIT"},
        {{"--batch", "-", "--unit", "wieght=kg"}, "--unit: unknown field \"wieght\" (did you mean weight?)"},
        {{"--batch", "-", "--unit", "weight=kN"}, "\"kN\" is a unit of a force, not of the weight"},
        {{"--batch", "-", "--unit", "axles=kg"}, "the number of axles has no unit"},
        {{"--batch", "-", "--unit", "weight=kg", "--unit", "Gewicht=t"}, "--unit weight is given more than once"},
        {{"--batch", "-", "--default", "axles=four"}, "--default axles: \"four\" is not a number"},
        {{"--batch", "-", "--column", "drag="}, "--column drag: the name is empty"},
        {{"--class", "f", "--weight", "50", "--unit", "weight=kg"}, "--unit needs --batch"},
        {{"--batch", "-", "--decimal-comma", "--decimal-point"}, "cannot be used together"},
        {{"--batch", "-", "--explain", "--format", "csv"}, "--format cannot be used with --explain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const ProgramOutcome outcome = runArguments(c.arguments, "class,weight\nf,50\n");
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        EXPECT_NE(outcome.standardError.find(c.said), std::string::npos) << describe(outcome);
    }
}

// A separator that a value may hold would cut values in two: "f0500" is no weight of 5.
TEST(TableReading, ASeparatorThatAValueMayHoldIsRefused) {
    struct Case {
        std::vector<std::string> options;
        std::string table;
        std::string said;
    };
    const std::vector<Case> cases{
        {{"--delimiter", "0"}, "class0weight\nf0500\n", "a digit is part of numbers"},
        {{"--delimiter", "e"}, "classeweight\nfe50\n", "a letter"},
        {{"--delimiter", "."}, "class.weight\nf.50\n", "a point or a sign"},
        {{"--delimiter", "-"}, "class-weight\nf-50\n", "a point or a sign"},
        {{"--delimiter", "'"}, "class'weight\nf'50\n", "a blank or an apostrophe"},
        {{"--delimiter", "comma", "--decimal-comma"}, "class,weight\nf,50\n", "the comma is the decimal mark"},
        {{}, "sep=0\nclass0weight\nf0500\n", "the first line names the separator \"0\": a digit is part of numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        std::vector<std::string> arguments{"--batch", "-"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramOutcome outcome = runArguments(arguments, c.table);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, "") << describe(outcome);
        EXPECT_NE(outcome.standardError.find(c.said), std::string::npos) << describe(outcome);
    }
}

// The sums a spreadsheet keeps under a fleet are passed over with a note; any other row without
// a class is malformed, saying the class is missing.
TEST(TableReading, ATotalsRowIsPassedOverWithANote) {
    const std::string table = "Name;Klasse;Achsen;Gewicht\nA;f;4;50\nSumme;;4;50\n;;;\nB;p;4;50\n";
    const ProgramOutcome lines = runArguments({"--batch", "-"}, table);
    EXPECT_EQ(lines.exitStatus, 0) << describe(lines);
    EXPECT_EQ(lines.standardOutput, lineOf("f4\r50\rn") + lineOf("p4\r50\rn")) << describe(lines);
    EXPECT_EQ(lines.standardError, std::string(kPrefix) + "standard input:3: note: a totals row, passed over" +
                                       std::string(kLineEnd))
        << describe(lines);
    const ProgramOutcome csv = runArguments({"--batch", "-", "--format", "csv"}, table);
    EXPECT_EQ(csv.exitStatus, 0) << describe(csv);
    EXPECT_NE(csv.standardOutput.find("Summe;;4;50;;;;;;;totals;a totals row, passed over"), std::string::npos)
        << describe(csv);

    for (const std::string_view row : {"Summe;;4;viel\n", "Notes;;;\n", "A;;4;50\n"}) {
        SCOPED_TRACE(std::string(row));
        const ProgramOutcome other = runArguments({"--batch", "-"}, "Name;Klasse;Achsen;Gewicht\n" + std::string(row));
        EXPECT_EQ(other.exitStatus, 2) << describe(other);
    }
    const ProgramOutcome missing = runArguments({"--batch", "-"}, "Name;Klasse;Achsen;Gewicht\nA;;4;50\n");
    EXPECT_NE(missing.standardError.find("class: missing"), std::string::npos) << describe(missing);
}

// Each spelling of a class is looked up once and then found by its bytes: a table of more
// spellings than are kept (every case of "freight") still finds each by its own, and an empty
// class is still none.
TEST(TableReading, EverySpellingOfAClassIsFoundByItsOwnBytes) {
    std::string table = "class,axles,weight\n";
    std::string lines;
    for (unsigned variant = 0; variant < 256; ++variant) {
        std::string spelling = "freight";
        for (std::size_t letter = 0; letter < spelling.size(); ++letter) {
            if ((variant >> letter & 1U) != 0) {
                spelling[letter] = static_cast<char>(spelling[letter] - 'a' + 'A');
            }
        }
        table += spelling + ",4,50\n";
        lines += lineOf("f4\r50\rn");
    }
    table += ",4,50\n";
    const TableFile file(table);
    const ProgramOutcome outcome = runArguments({"--batch", file.path()});
    EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput, lines) << describe(outcome);
    EXPECT_NE(outcome.standardError.find(":258: class: missing"), std::string::npos) << describe(outcome);
}

// A message names the row a spreadsheet shows where it is not the line: a note with a line end
// makes one record of two lines.
TEST(TableReading, AMessageNamesTheSpreadsheetsRowBesideTheLine) {
    const ProgramOutcome outcome =
        runArguments({"--batch", "-"}, "class,axles,weight,notes\nf,4,50,\"two\nlines\"\nf,4,5O,\nf,4,50,\n");
    EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
    EXPECT_EQ(outcome.standardError,
              std::string(kPrefix) + "standard input:4 (row 3): weight: \"5O\" is not a number" + std::string(kLineEnd))
        << describe(outcome);
}

// JSON keeps no empty cell of a column without a name: a header of many empty names would
// otherwise repeat them in every row.
TEST(TableReading, JsonLeavesOutTheEmptyCellsOfColumnsWithoutAName) {
    const ProgramOutcome outcome = runArguments({"--batch", "-", "--format", "json"}, "class,weight,,,\nf,50,,x,\n");
    EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
    EXPECT_NE(outcome.standardOutput.find("\"cells\":{\"class\":\"f\",\"weight\":\"50\",\"column 4\":\"x\"}"),
              std::string::npos)
        << describe(outcome);
}

TEST(TableReading, ExplainShowsTheReadingAndComputesNothing) {
    const std::string table = "\xEF\xBB\xBF" "Name;Klasse;Gewicht (kg);Bemerkung;friction_a\r\nA;f;47,5;x;\r\nB;l;50;;\r\n";
    const ProgramOutcome outcome = runArguments({"--batch", "-", "--explain", "--default", "area=10"}, table);
    EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
    for (std::string said : {
             "  encoding: UTF-8 (its byte-order mark)\n",
             "  separator: a semicolon (the one that gives the header a class column)\n",
             "  line ends: CR LF\n",
             "  decimal mark: a comma, from the table's numbers (line 2, weight: \"47,5\")\n",
             "    1 \"Name\": kept as another column\n",
             "    2 \"Klasse\": the class\n",
             "    3 \"Gewicht (kg)\": weight, in kg\n",
             "    5 \"friction_a\": a result of an earlier run, left out and written anew\n",
             "    axles: the class menu's preset, 4\n",
             "    area: 10 (--default)\n",
             "    drag: the class menu's preset, 1\n",
         }) {
        said.replace(said.size() - 1, 1, kLineEnd); // (each ends in the platform's line end)
        EXPECT_NE(outcome.standardOutput.find(said), std::string::npos) << said << describe(outcome);
    }
    EXPECT_EQ(outcome.standardOutput.find("N/m/s"), std::string::npos) << describe(outcome);

    const ProgramOutcome refused = runArguments({"--batch", "-", "--explain"}, "Name;Weight (kN)\nA;50\n");
    EXPECT_EQ(refused.exitStatus, 2) << describe(refused);
    EXPECT_NE(refused.standardOutput.find("the table cannot be used"), std::string::npos) << describe(refused);
}

TEST(TableReading, TheCommandLineGivesTheBatchsHintsForAValue) {
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
    };
    const std::vector<Case> cases{
        {{"fleet.csv"}, "unexpected argument \"fleet.csv\" (did you mean --batch fleet.csv?)"},
        {{"--Weight", "50", "--class", "f"}, "unknown option \"--Weight\" (did you mean --weight?)"},
        {{"--class", "f", "--weight", "50,5"}, "\"50,5\" is not a number (a decimal comma? write 50.5)"},
        {{"--class", "f", "--weight", "52,500"}, "(a comma between thousands, or a decimal comma? write 52500 or 52.500)"},
        {{"--class", "f", "--weight", "1,052,500"}, "(digits grouped in thousands?"},
        {{"--class", "f", "--weight", "50 MT"}, "(\"MT\" is no unit the batch knows; the units of the weight are t, kg"},
        {{"--class", "f", "--axles", "4 Stk", "--weight", "50"}, "(\"Stk\" is no unit the batch knows; the number of axles has no unit)"},
        {{"--class", "f", "--weight", "50L"}, "\"L\" is a unit of a volume (litres), not of the weight"},
        {{"--class", "f", "--weight", "50%"}, "\"%\" is a unit of a share (per cent), not of the weight"},
        {{"--class", "f", "--weight", "5e"}, "--weight: \"5e\" is not a number" + std::string(kLineEnd)},
        {{"--class", "f", "--weight", "5.e"}, "--weight: \"5.e\" is not a number" + std::string(kLineEnd)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const ProgramOutcome outcome = runArguments(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        EXPECT_NE(outcome.standardError.find(c.said), std::string::npos) << describe(outcome);
    }
}

// The same fleet as LibreOffice and Gnumeric save it, each in seven locales and three
// separators (tests/data/exports/export.sh made them): every export gives, byte for byte, the
// lines of the same vehicles typed into the dialogue, its totals row passed over.
TEST(TableReading, RealExportsGiveTheLinesOfTheirVehicles) {
    const std::string lines = lineOf("l4\r10.5\r0.8\r100\rn") + lineOf("f4\r52.5\rn") + lineOf("p4\r47.125\rn") +
                              lineOf("t4\r30\rn") + lineOf("hl4\r9.75\r0.65\r68\rn") + lineOf("hp4\r50\r25.125\rn") +
                              lineOf("f6\r1088.0005\rn") + lineOf("l2\r8\r1.2\r88\rn");
    std::vector<std::string> exports{"libreoffice-de-DE-semicolon-utf-16.csv", "libreoffice-de-DE-semicolon-windows-1252.csv"};
    for (const std::string_view maker : {"libreoffice", "gnumeric"}) {
        for (const std::string_view locale : {"en-US", "de-DE", "de-CH", "fr-FR", "nl-NL", "es-ES", "it-IT"}) {
            for (const std::string_view separator : {"comma", "semicolon", "tab"}) {
                exports.push_back(std::string(maker) + "-" + std::string(locale) + "-" + std::string(separator) + ".csv");
            }
        }
    }
    for (const std::string& name : exports) {
        SCOPED_TRACE(name);
        std::ifstream file(VELMORA_TEST_DATA "/exports/" + name, std::ios::binary);
        ASSERT_TRUE(file.good());
        const std::string table{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        const ProgramOutcome outcome = runArguments({"--batch", "-"}, table);
        EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, lines) << describe(outcome);
        EXPECT_NE(outcome.standardError.find(":10: note: a totals row, passed over"), std::string::npos) << describe(outcome);
    }
}

} // namespace
