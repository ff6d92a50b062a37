// The batch on tables as spreadsheets write them, the built program run on each: header names
// in the languages and abbreviations people use, units in headers and on the command line,
// encodings and line ends, the table's own dialect in the results, and what it says of what it
// cannot take. Each line is checked against the dialogue's for the same vehicle.
#include "support/command_line.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#ifdef VELMORA_POSIX_CHILD
#include <poll.h>
#include <pty.h>
#include <unistd.h>
#endif

namespace {

using namespace std::string_literals;

// The line of the dialogue for the keys, as the command line writes it.
std::string lineOf(std::string_view keys) { return platformLines(dialogueLines(keys)); }

struct Spelling {
    std::string_view header; // the table's header, then its one row
    std::string_view row;
    std::string_view keys;   // the same vehicle in the dialogue; empty: the header cannot be used
    std::string_view said;   // on standard error: a header error, or a warning when there are keys
};

TEST(BatchHeaders, EverySpellingAndUnitGivesTheCanonicalLineOrSaysWhatItCannotTake) {
    const std::vector<Spelling> cases{
        {"class,axles,weight", "f,6,50", "f6\r50\rn", ""},
        {"Class,No. of axles,Weight", "f,6,50", "f6\r50\rn", ""},
        {"Klasse;Anzahl Achsen;Gewicht (t)", "F;6;50,5", "f6\r50.5\rn", ""},
        {"Classe;N\xc2\xb0 d'essieux;Poids", "F;6;50", "f6\r50\rn", ""},
        {"Classe;Nombre d\xe2\x80\x99" "essieux;Poids", "F;6;50", "f6\r50\rn", ""},
        {"clase,ejes,peso", "f,6,50", "f6\r50\rn", ""},
        {"Klasse,Assen,Massa", "f,6,50", "f6\r50\rn", ""},
        {"Class,Axle count,Mass", "f,6,50", "f6\r50\rn", ""},
        {"class,axles,weight,Fl\xc3\xa4" "che (m\xc2\xb2),Cd", "l,4,100,10,0.8", "l4\r10\r0.8\r100\rn", ""},
        {"class,axles,weight,Frontal area in square meters,cw", "l,4,100,10,0.8", "l4\r10\r0.8\r100\rn", ""},
        {"class,weight,area,Drag coeff.", "hl,68,10,0.8", "hl4\r10\r0.8\r68\rn", ""},
        {"class,weight,L\xc3\xa4nge", "hp,50,25", "hp4\r50\r25\rn", ""},
        // Units: the cell's exact decimal scaled, then read as the dialogue reads the exact value.
        {"class,Weight (kg)", "f,52500", "f4\r52.5\rn", ""},
        {"class,weight kg", "f,52500", "f4\r52.5\rn", ""},
        {"class,Gewicht in kg", "f,52500", "f4\r52.5\rn", ""},
        {"class,Weight [kg],notes", "f,5.25e4,x", "f4\r52.5\rn", ""},
        {"class,Weight (lb)", "f,100000", "f4\r45.359237\rn", ""},
        {"class,Weight (short ton)", "f,50", "f4\r45.359237\rn", ""},
        {"class,Weight (long tons)", "f,50", "f4\r50.80234544\rn", ""},
        {"class,Weight in metric tons", "f,50", "f4\r50\rn", ""},
        {"class,weight,Length (ft)", "hp,50,82", "hp4\r50\r24.9936\rn", ""},
        {"class,weight,Frontal area (sq ft)", "l,100,107.6", "l4\r9.996367104\r1\r100\rn", ""},
        {"class,weight,area ft2", "l,100,107.6", "l4\r9.996367104\r1\r100\rn", ""},
        // A multiplier before the unit, and the units of the six languages.
        {"class,Weight (1000 kg)", "f,52.5", "f4\r52.5\rn", ""},
        {"class,Gewicht (x1000 kg)", "f,52.5", "f4\r52.5\rn", ""},
        {"class,\"Weight (1,000 lb)\"", "f,100", "f4\r45.359237\rn", ""},
        {"class,weight,L\xc3\xa4nge (Fu\xc3\x9f)", "hp,50,82", "hp4\r50\r24.9936\rn", ""},
        {"class,weight,Longueur en pieds", "hp,50,82", "hp4\r50\r24.9936\rn", ""},
        {"class,weight,Length (mm)", "hp,50,24993.6", "hp4\r50\r24.9936\rn", ""},
        {"class,Peso (kilogramos)", "f,52500", "f4\r52.5\rn", ""},
        // Notes after the unit's comma stay notes; brackets of what has no unit are notes.
        {"class,\"Weight (kg, loaded)\",Axles (pcs)", "f,52500,4", "f4\r52.5\rn", ""},
        {"\"Class (L, P, F, T, HL, HP)\",axles,weight", "f,4,50", "f4\r50\rn", ""},
        // What cannot be taken: the header names the unit and lists those known.
        {"class,Weight (kN)", "f,50", "", "\"kN\" is a unit of a force, not of the weight; its units are t, kg, "},
        {"class,Weight (ton)", "f,50", "", "may be a metric, a short (US) or a long (UK) ton"},
        {"class,weight,Area (ft)", "l,100,10", "", "\"ft\" is not a unit of the frontal area; its units are m\xc2\xb2 (m2, sq m), "},
        // What is not understood whole is never a note, nor the values in t.
        {"class,Weight (loaded)", "f,50", "", "the note \"loaded\" gives no unit"},
        {"class,Gewicht (Tsd. kg)", "f,50", "", "the unit \"Tsd. kg\" is not understood; the units of the weight are t, kg"},
        {"class,Poids (livres)", "f,50", "", "the unit \"livres\" may be"},
        {"class,Peso (tn)", "f,50", "", "the unit \"tn\" may be"},
        {"class,weight,Longitud (km)", "hp,50,0.025", "", "\"km\" is not one of the units of the length"},
        {"class,weight,Drag (kg)", "l,100,10", "", "the drag coefficient has no unit, and \"kg\" is one"},
        {"class,\"Weight (kg, lb)\"", "f,50", "", "more than one unit"},
        {"class,Weight (kg),Gewicht", "f,50,50", "", "names the column weight twice"},
        // A header near a column's name is told once, and a field without a column takes its
        // default with a warning that says so.
        {"class,weight,Axels", "f,50,6", "", "it may be the column \"Axels\": name it with --column axles=NAME"},
        {"class,weight", "f,50", "f4\r50\rn", "no axles column: the default, 4, is used for every row"},
    };
    for (const Spelling& c : cases) {
        SCOPED_TRACE(std::string(c.header));
        const std::string table = std::string(c.header) + "\n" + std::string(c.row) + "\n";
        const ProgramOutcome outcome = runArguments({"--batch", "-"}, table);
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        if (c.keys.empty()) {
            EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
            EXPECT_EQ(outcome.standardOutput, "") << describe(outcome);
            EXPECT_TRUE(outcome.standardError.starts_with(std::string(kPrefix) + "standard input:1: ")) << describe(outcome);
            EXPECT_EQ(lineCount(outcome.standardError), 1U) << describe(outcome);
        } else {
            EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
            EXPECT_EQ(outcome.standardOutput, lineOf(c.keys)) << describe(outcome);
            // (Warnings of fields without a column of their own aside.)
            EXPECT_EQ(withoutWarnings(outcome.standardError), "") << describe(outcome);
        }
        EXPECT_NE(outcome.standardError.find(c.said), std::string::npos) << describe(outcome);
    }
}

TEST(BatchHeaders, WithStrictANearNameIsAHeaderErrorAndADefaultIsToldOnce) {
    const ProgramOutcome strict = runArguments({"--batch", "-", "--strict"}, "class,weight,Wieght\nf,50,52\n");
    EXPECT_EQ(strict.exitStatus, 2) << describe(strict);
    EXPECT_EQ(strict.standardOutput, "") << describe(strict);
    EXPECT_EQ(strict.standardError, std::string(kPrefix) +
                                        "standard input:1: the column \"Wieght\" is none the batch reads (did you mean "
                                        "weight?) (--strict)" +
                                        std::string(kLineEnd))
        << describe(strict);
    const ProgramOutcome once = runArguments({"--batch", "-"}, "class,weight\nl,100\nf,50\np,50\n");
    EXPECT_EQ(once.exitStatus, 2) << describe(once); // a locomotive needs its area
    EXPECT_EQ(once.standardError, std::string(kPrefix) +
                                      "standard input:2: warning: no axles column: the default, 4, is used for every row "
                                      "that reads the axles" +
                                      std::string(kLineEnd) + std::string(kPrefix) +
                                      "standard input:2: no area column; class locomotive needs one" + std::string(kLineEnd))
        << describe(once);
}

TEST(BatchValues, AUnitOnTheCommandLineGivesTheLineOfTheSameValueInItsOwnUnit) {
    struct Case {
        std::vector<std::string> arguments;
        std::string_view keys;
    };
    const std::vector<Case> cases{
        {{"--class", "f", "--weight", "52500kg"}, "f4\r52.5\rn"},
        {{"--class", "f", "--weight", "52500 kg"}, "f4\r52.5\rn"},
        {{"--class", "f", "--weight", "50t"}, "f4\r50\rn"},
        {{"--class", "f", "--weight", "100000lbs"}, "f4\r45.359237\rn"},
        {{"--class", "f", "--weight", "50 short tons"}, "f4\r45.359237\rn"},
        {{"--class", "hp", "--weight", "50", "--length", "82ft"}, "hp4\r50\r24.9936\rn"},
        {{"--class", "hp", "--weight", "50", "--length", "25 m"}, "hp4\r50\r25\rn"},
        {{"--class", "l", "--area", "107.6sq ft", "--weight", "100"}, "l4\r9.996367104\r1\r100\rn"},
        {{"--class", "l", "--area", "10m\xc2\xb2", "--weight", "100"}, "l4\r10\r1\r100\rn"},
        {{"--class", "f", "--weight", "+INFkg"}, ""}, // still beyond reach
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        if (!passesAsBytes(c.arguments)) {
            continue;
        }
        const ProgramOutcome outcome = runArguments(c.arguments);
        EXPECT_EQ(outcome.exitStatus, c.keys.empty() ? 1 : 0) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, c.keys.empty() ? "" : lineOf(c.keys)) << describe(outcome);
    }
}

TEST(BatchValues, ACellThatIsNoNumberSaysWhatItMayHaveMeant) {
    struct Case {
        std::string table;
        std::string said;
    };
    // Rows enough that a later one is beyond those read with the header, which show no decimal
    // mark: the table's numbers settle none, and a comma-separated table reads no comma.
    std::string plainRows;
    for (int i = 0; i < 15000; ++i) {
        plainRows += "f,50\n";
    }
    const std::vector<Case> cases{
        {"class,weight\n" + plainRows + "f,\"42,5\"\n",
         "weight: \"42,5\" is not a number (a decimal comma? --decimal-comma reads it as 42.5)"},
        {"class,weight\nf,52500 kg\n", "weight: \"52500 kg\" is not a number (a unit goes in the header, as in \"weight (kg)\", or in --unit weight=kg)"},
        {"class,weight,length\nhp,50,82 feet\n", "length: \"82 feet\" is not a number (a unit goes in the header, as in \"length (feet)\", or in --unit length=feet)"},
        {"class,weight,area\nl,50,10 m\n", "area: \"10 m\" is not a number (\"m\" is not a unit of the frontal area"},
        {"class,axles,weight\nf,4 kg,50\n", "axles: \"4 kg\" is not a number (the number of axles has no unit)"},
        // Digits grouped in thousands, as spreadsheets show them: never read as another number.
        {"class;weight\nf;1.05,5\n", "weight: \"1.05,5\" is not a number (digits grouped in thousands?"},
        {"class;axles;Weight (kg)\nf;4;52.500\n", "weight: \"52.500\" may be 52500, with a point between thousands, "
                                                  "or 52.500, with a decimal point"},
        {"class,weight\n" + plainRows + "f,\"52,500\"\n", "(a comma between thousands, or a decimal comma? write the number "
                                                        "without a thousands separator; --decimal-comma reads it as 52.500)"},
        {"class,weight\nf,\"1,052,500\"\n", "(digits grouped in thousands? write the number without a thousands"},
        {"class;weight\nf;=52,5*1000\n", "(a formula: save the table with the values of its formulas)"},
        {"class;weight\nf;52,5 t\n", "(a unit goes in the header, as in \"weight (t)\", or in --unit weight=t)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.table.substr(0, 200)));
        const TableFile file(c.table); // (more than a pipe holds, for the rows beyond those read with the header)
        const ProgramOutcome outcome = runArguments({"--batch", file.path(), "--format", "csv"});
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        EXPECT_NE(outcome.standardError.find(c.said), std::string::npos) << describe(outcome);
    }
}

// The text as UTF-16 (ASCII and Latin-1 letters only), little or big endian, with its mark or not.
std::string utf16(std::string_view latin1, bool littleEndian, bool mark) {
    std::string bytes = mark ? (littleEndian ? "\xFF\xFE" : "\xFE\xFF") : "";
    for (const char c : latin1) {
        bytes += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return bytes;
}

// A byte of Latin-1 text as UTF-8.
std::string utf8FromLatin1(std::string_view latin1) {
    std::string text;
    for (const char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

TEST(BatchEncodings, EveryEncodingAndLineEndGivesTheSameLinesAndNames) {
    // A name in Latin-1 letters: G-u-umlaut-terwagen.
    const std::string_view latin1 = "Name\tClass\tWeight\r\nG\xfcterwagen\tF\t50,5\r\nCoach\tP\t45\r\n";
    const std::string lines = lineOf("f4\r50.5\rn") + lineOf("p4\r45\rn");
    const std::string name = "G\xc3\xbcterwagen";
    struct Case {
        std::string_view name;
        std::string table;
        std::vector<std::string> options{};
        std::string_view said{}; // a note on standard error
    };
    const std::string utf8 = utf8FromLatin1(latin1);
    const auto withEnds = [&](std::string_view end) {
        std::string text;
        for (std::size_t at = 0; at < utf8.size();) {
            const std::size_t next = utf8.find("\r\n", at);
            text += utf8.substr(at, next - at) + std::string(end);
            at = next + 2;
        }
        return text;
    };
    const std::vector<Case> cases{
        {"UTF-8, CR LF", utf8},
        {"UTF-8 with its mark, LF", "\xEF\xBB\xBF" + withEnds("\n")},
        {"UTF-8, CR alone (an old Macintosh export)", withEnds("\r")},
        {"UTF-16 LE with its mark", utf16(latin1, true, true)},
        {"UTF-16 BE with its mark", utf16(latin1, false, true)},
        {"UTF-16 LE without a mark (Gnumeric's Unicode text)", utf16(latin1, true, false)},
        {"UTF-16 BE without a mark", utf16(latin1, false, false)},
        {"Windows-1252, found", std::string(latin1), {}, "the table is not UTF-8: it is read as Windows-1252"},
        {"Windows-1252 found after a block of ASCII", "Name\tClass\tWeight\r\n" + std::string(70000, ' ') + "\r\n" +
                                                        std::string(latin1.substr(latin1.find('\n') + 1)),
         {}, "the table is not UTF-8: it is read as Windows-1252"},
        {"Latin-1, given", std::string(latin1), {"--encoding", "latin-1"}},
        {"Windows-1252, given", std::string(latin1), {"--encoding", "CP1252"}},
        {"UTF-16 LE, given", utf16(latin1, true, false), {"--encoding", "utf-16le"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TableFile file(c.table); // (more than a pipe holds, for the first case of a late byte)
        std::vector<std::string> arguments{"--batch", file.path()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramOutcome outcome = runArguments(arguments);
        EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, lines) << describe(outcome);
        EXPECT_EQ(withoutWarnings(outcome.standardError).empty(), c.said.empty()) << describe(outcome);
        EXPECT_NE(outcome.standardError.find(c.said), std::string::npos) << describe(outcome);
        arguments.insert(arguments.end(), {"--format", "json"});
        const ProgramOutcome json = runArguments(arguments);
        EXPECT_NE(json.standardOutput.find("\"cells\":{\"Name\":\"" + name + "\""), std::string::npos) << describe(json);
    }
}

TEST(BatchDialects, AGermanExportComesBackInItsOwnDialectWithTheCanonicalValues) {
    // As LibreOffice or Excel save it with German settings, and a byte-order mark.
    const std::string table = "\xEF\xBB\xBFName;Klasse;Anzahl Achsen;Gewicht (kg);L\xC3\xA4nge (m)\r\n"
                              "G\xC3\xBCterwagen;Freight car;4;52500;\r\n"
                              "Steuerwagen;HP;4;50000,5;25,5\r\n";
    const ProgramOutcome german = runArguments({"--batch", "-", "--format", "csv"}, table);
    const ProgramOutcome canonical =
        runArguments({"--batch", "-", "--format", "csv"}, "class,axles,weight,length\nf,4,52.5,\nhp,4,50.0005,25.5\n");
    ASSERT_EQ(german.exitStatus, 0) << describe(german);
    ASSERT_EQ(canonical.exitStatus, 0) << describe(canonical);
    EXPECT_EQ(german.standardError, "") << describe(german);
    // The same five values and line, with the German decimal comma in the values, semicolons,
    // the mark and CR LF.
    const std::string lineOne = lineOf("f4\r52.5\rn");
    const std::string lineTwo = lineOf("hp4\r50.0005\r25.5\rn");
    const std::string strip = std::string(kLineEnd);
    EXPECT_TRUE(german.standardOutput.starts_with("\xEF\xBB\xBFName;Klasse;Anzahl Achsen;Gewicht (kg);L\xC3\xA4nge (m);"
                                                  "friction_a;friction_0;friction_mph;friction_t;friction_exponent;"
                                                  "friction_line;status;message\r\n"))
        << describe(german);
    EXPECT_NE(german.standardOutput.find("G\xC3\xBCterwagen;Freight car;4;52500;;714;0;1;3,09;1,8;" +
                                         lineOne.substr(0, lineOne.size() - strip.size()) + ";ok;\r\n"),
              std::string::npos)
        << describe(german);
    EXPECT_NE(german.standardOutput.find("Steuerwagen;HP;4;50000,5;25,5;510;0;1;1,35;1,86;" +
                                         lineTwo.substr(0, lineTwo.size() - strip.size()) + ";ok;\r\n"),
              std::string::npos)
        << describe(german);
    EXPECT_NE(canonical.standardOutput.find(",714,0,1,3.09,1.8,"), std::string::npos) << describe(canonical);
    EXPECT_NE(canonical.standardOutput.find(",510,0,1,1.35,1.86,"), std::string::npos) << describe(canonical);
    // Plain when asked: commas, points, no mark, the platform's line ends.
    const ProgramOutcome plain = runArguments({"--batch", "-", "--format", "csv", "--plain-csv"}, table);
    EXPECT_TRUE(plain.standardOutput.starts_with("Name,Klasse,Anzahl Achsen,Gewicht (kg),L\xC3\xA4nge (m),friction_a,"))
        << describe(plain);
    EXPECT_NE(plain.standardOutput.find("Steuerwagen,HP,4,\"50000,5\",\"25,5\",510,0,1,1.35,1.86,"), std::string::npos)
        << describe(plain);
}

TEST(BatchDialects, AQuotedSepLineCountsAndAnySeparatorWorks) {
    const std::string lines = lineOf("f4\r50.5\rn");
    struct Case {
        std::string_view name;
        std::string table;
        std::vector<std::string> options{};
    };
    const std::vector<Case> cases{
        {"sep=; typed into the first cell", "\"sep=;\";;\r\nclass;axles;weight\r\nf;4;50,5\r\n"},
        {"sep=| unquoted", "sep=|\nclass|axles|weight\nf|4|50.5\n"},
        {"a separator beyond ASCII, in UTF-8", "class\xC2\xA7" "axles\xC2\xA7weight\nf\xC2\xA7" "4\xC2\xA7" "50.5\n",
         {"--delimiter", "\xC2\xA7"}},
        {"the byte 0xA7 as separator of a Windows-1252 table", "class\xA7" "axles\xA7weight\nf\xA7" "4\xA7" "50.5\n",
         {"--delimiter", "\xA7", "--encoding", "windows-1252"}},
        {"the byte 0xA4 as separator of a Latin-1 table", "class\xA4" "axles\xA4" "weight\nf\xA4" "4\xA4" "50.5\n",
         {"--delimiter", "\xA4", "--encoding", "latin-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"--batch", "-"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        if (!passesAsBytes(arguments)) {
            continue;
        }
        const ProgramOutcome outcome = runArguments(arguments, c.table);
        EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, lines) << describe(outcome);
    }
}

TEST(BatchDialects, TheValuesTakeTheDecimalMarkTheTablesNumbersAreWrittenWith) {
    struct Case {
        std::string_view name;
        std::string table;
        std::vector<std::string> options;
        std::string_view values; // friction_a to friction_exponent, in the table's separator
    };
    const std::vector<Case> cases{
        {"semicolons, no decimals: a comma", "class;axles;weight\nf;4;50\n", {}, "695;0;1;3,07;1,8"},
        {"semicolons, a decimal point in a weight", "class;axles;weight\nf;4;50\nf;4;50.5\n", {}, "695;0;1;3.07;1.8"},
        {"tabs, no decimals: a point", "class\taxles\tweight\nf\t4\t50\n", {}, "695\t0\t1\t3.07\t1.8"},
        {"tabs, a decimal comma in a weight", "class\taxles\tweight\nf\t4\t50\nf\t4\t50,5\n", {}, "695\t0\t1\t3,07\t1,8"},
        {"tabs, decimal commas asked for", "class\taxles\tweight\nf\t4\t50\n", {"--decimal-comma", "--delimiter", "TAB"},
         "695\t0\t1\t3,07\t1,8"},
        {"commas: a point", "class,axles,weight\nf,4,50\n", {}, "695,0,1,3.07,1.8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"--batch", "-", "--format", "csv"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramOutcome outcome = runArguments(arguments, c.table);
        EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
        EXPECT_NE(outcome.standardOutput.find(c.values), std::string::npos) << describe(outcome);
    }
}

TEST(BatchFormats, AMalformedRowKeepsItsCellsInEveryFormat) {
    // Text after a closing quote: the cell is the quoted text and what follows it.
    const std::string_view table = "name,class,weight,notes\nbox 7,f,50,\"say \"\"hi\"\"\" there\n";
    const ProgramOutcome csv = runArguments({"--batch", "-", "--format", "csv"}, table);
    EXPECT_NE(csv.standardOutput.find("box 7,f,50,\"say \"\"hi\"\" there\",,,,,,,malformed,"), std::string::npos)
        << describe(csv);
    const ProgramOutcome tsv = runArguments({"--batch", "-", "--format", "tsv"}, table);
    EXPECT_NE(tsv.standardOutput.find("box 7\tf\t50\tsay \"hi\" there\t"), std::string::npos) << describe(tsv);
    const ProgramOutcome json = runArguments({"--batch", "-", "--format", "json"}, table);
    EXPECT_NE(json.standardOutput.find("\"cells\":{\"name\":\"box 7\",\"class\":\"f\",\"weight\":\"50\",\"notes\":\"say "
                                       "\\\"hi\\\" there\"}"),
              std::string::npos)
        << describe(json);
    // A quote inside a cell that does not start with one is text, as spreadsheets read it.
    const ProgramOutcome bare = runArguments({"--batch", "-", "--format", "csv"}, "name;class;weight\nLok \"Big\" 10;f;50\n");
    EXPECT_EQ(bare.exitStatus, 0) << describe(bare);
    EXPECT_NE(bare.standardOutput.find("\n\"Lok \"\"Big\"\" 10\";f;50;695;"), std::string::npos) << describe(bare);
}

TEST(BatchFormats, AFileOrAPipeGetsTheCellsAsTheyCameAndJsonEscapesEveryControl) {
    // ESC, BEL, DEL and U+0085 in a name; a formula as it came.
    const std::string_view table = "name,class,weight\n\"\x1b]2;x\x07\x7f\xc2\x85\",f,50\n=HYPERLINK(1),f,50\n";
    const ProgramOutcome csv = runArguments({"--batch", "-", "--format", "csv"}, table);
    EXPECT_NE(csv.standardOutput.find("\n\x1b]2;x\x07\x7f\xc2\x85,f,50,"), std::string::npos) << describe(csv);
    EXPECT_NE(csv.standardOutput.find("\n=HYPERLINK(1),f,50,"), std::string::npos) << describe(csv);
    const ProgramOutcome json = runArguments({"--batch", "-", "--format", "json"}, table);
    EXPECT_NE(json.standardOutput.find("\"name\":\"\\u001b]2;x\\u0007\\u007f\\u0085\""), std::string::npos)
        << describe(json);
}

TEST(BatchFormats, ACellKeepsItsOwnLineEndsWhateverTheTablesAre) {
    // Spreadsheets write LF inside a cell, whatever their records end in.
    for (const std::string_view end : {"\r\n", "\r", "\n"}) {
        SCOPED_TRACE(printable(end));
        const std::string e(end);
        const std::string table = "name,class,weight" + e + "\"x\ny\",f,50" + e + "\"p\r\nq\",f,50" + e;
        const ProgramOutcome csv = runArguments({"--batch", "-", "--format", "csv"}, table);
        EXPECT_EQ(csv.exitStatus, 0) << describe(csv);
        EXPECT_NE(csv.standardOutput.find(e + "\"x\ny\",f,50,695,"), std::string::npos) << describe(csv);
        EXPECT_NE(csv.standardOutput.find(e + "\"p\r\nq\",f,50,695,"), std::string::npos) << describe(csv);
        EXPECT_TRUE(csv.standardOutput.ends_with(",ok," + e)) << describe(csv);
    }
}

#ifdef VELMORA_POSIX_CHILD // a pty as standard output
// What the program writes to a terminal of its own for standard output.
std::string onTerminal(const std::vector<std::string>& arguments, std::string_view table) {
    int master = -1;
    int slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ProgramRun run(table, {.arguments = arguments, .standardOutputFd = slave});
    close(slave);
    std::string shown;
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 5000) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break; // the program has closed its end
        }
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    const ProgramOutcome outcome = run.finish();
    EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
    close(master);
    return shown;
}

TEST(BatchFormats, ATerminalSeesEveryControlOfACellEscaped) {
    const std::string_view table = "name,class,weight\n\"\x1b[2J\x07\x7f\xc2\x9b\xe2\x80\xae\tx\",f,50\n";
    // (The terminal's own line discipline turns each LF into CR LF.)
    const std::string csv = onTerminal({"--batch", "-", "--format", "csv"}, table);
    EXPECT_NE(csv.find("\r\n\\x1b[2J\\x07\\x7f\\x9b\\u202e\\x09x,f,50,695,"), std::string::npos) << printable(csv);
    const std::string tsv = onTerminal({"--batch", "-", "--format", "tsv"}, table);
    EXPECT_NE(tsv.find("\r\n\\x1b[2J\\x07\\x7f\\x9b\\u202e\\tx\tf\t50\t695\t"), std::string::npos) << printable(tsv);
    const std::string json = onTerminal({"--batch", "-", "--format", "json"}, table);
    EXPECT_NE(json.find("\"name\":\"\\u001b[2J\\u0007\\u007f\\u009b\\u202e\\u0009x\""), std::string::npos) << printable(json);
    for (const std::string* shown : {&csv, &tsv, &json}) {
        EXPECT_EQ(shown->find('\x1b'), std::string::npos) << printable(*shown);
    }
}
#endif

// The cost of a row is its own cells', whatever the header's width: a header of half a million
// empty names and ten thousand short rows, or a hundred thousand names in JSON. (Either took
// minutes when each row went over every column of the header; the run's limit is ten seconds.)
TEST(BatchCost, AWideHeaderCostsEachRowNothing) {
    std::string wide = "class,axles,weight" + std::string(500000, ',') + "\n";
    for (int i = 0; i < 10000; ++i) {
        wide += "f,4,50\n";
    }
    const TableFile wideTable(wide);
    const ProgramOutcome lines = runArguments({"--batch", wideTable.path()});
    EXPECT_EQ(lines.exitStatus, 0) << describe(lines).substr(0, 400);
    EXPECT_EQ(lineCount(lines.standardOutput), 10000U);
    EXPECT_FALSE(lines.timedOut);

    std::string named = "class,axles,weight";
    for (int i = 0; i < 100000; ++i) {
        named += ",n" + std::to_string(i % 1000); // repeated names, each key made unique
    }
    named += "\nf,4,50\nf,4,50\n";
    const TableFile namedTable(named);
    const ProgramOutcome json = runArguments({"--batch", namedTable.path(), "--format", "json"});
    EXPECT_EQ(json.exitStatus, 0) << describe(json).substr(0, 400);
    EXPECT_EQ(lineCount(json.standardOutput), 2U);
    EXPECT_NE(json.standardOutput.find("\"n999 (column 100003)\":\"\""), std::string::npos);
    EXPECT_FALSE(json.timedOut);
}

} // namespace
