// The built program run with arguments: one vehicle from options, the batch over a CSV table,
// usage errors, help and version. Every result line is checked against the line the dialogue
// writes for the same vehicle from a key script, in the same test.
#include "commandline/csv.h" // kStreamBlockSize
#include "support/command_line.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif
#ifdef VELMORA_POSIX_CHILD
#include <poll.h>
#include <pty.h>
#include <termios.h>
#endif

namespace {

using namespace std::string_literals;

// One MiB is 1048576 bytes. The record limit is tested with a cell ten bytes longer than this, so
// the cell alone passes the limit whatever the other columns of the row add. The braces make the
// shift happen in std::size_t, not in int.
constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// The CR LF is written out here, not taken from kLineEnd, because the dialogue's line ends are CR
// LF on every platform. The second line's own text ends in "\r\n", and its "\n" becomes "\r\n" on
// the way out, which gives "\r\r\n". The s suffix makes the first operand a std::string, so that
// the + that follow join strings.
std::string faultMessage(std::string_view kind) {
    return "Floating point error: "s + std::string(kind) + ".\r\nAbnormal program termination\r\r\n";
}

// The same fault stop outside the dialogue, in the platform's line ends.
std::string commandLineFaultMessage(std::string_view kind) {
    // floatingPointFault gives its second line a carriage return of its own only while the line
    // ends in force are the dialogue's, so no doubled "\r" is expected here. For "Domain" on POSIX
    // this is "Floating point error: Domain.\nAbnormal program termination\n".
    return "Floating point error: "s + std::string(kind) + "." + std::string(kLineEnd) + "Abnormal program termination" +
           std::string(kLineEnd);
}

// One vehicle told in two ways, so that the dialogue can serve as the reference for the command
// line. Where an option is left out, the keys still spell out its default, because the dialogue
// asks for it. The keys are a view of a string literal, which outlives the test's tables.
struct SameVehicle {
    std::vector<std::string> arguments;
    std::string_view keys; // the dialogue's keys for the same vehicle
};

// The program is run twice for each vehicle, once from keys and once from arguments, and the two
// lines are compared. No friction values are written down here, so a change that moves both ways
// alike passes; the README example below pins one line by its text.
TEST(CommandLineVehicle, GivesTheLineTheDialogueGivesForTheSameVehicle) {
    // The keys follow the dialogue's order of questions, not the options'. For a locomotive it is
    // class, axles, area, drag, weight: "l4\r10\r1\r100\rn" is 4 axles, area 10, drag 1, weight
    // 100. For a high speed passenger car the length comes after the weight. A new case must spell
    // out the defaults of 4 axles and drag 1 in its keys.
    const std::vector<SameVehicle> cases{
        {{"--class", "freight", "--axles", "4", "--weight", "50"}, "f4\r50\rn"},
        {{"--class", "F", "--weight", "50"}, "f4\r50\rn"}, // 4 axles by default
        {{"--weight", "50", "--class", "f"}, "f4\r50\rn"}, // any order
        {{"--class=f", "--weight=-2.5e3"}, "f4\r-2.5e3\rn"},
        {{"--class", "f", "--weight", "050.000"}, "f4\r050.000\rn"},
        {{"--class", "f", "--weight", "3.14159265358979323846264338327950288"},
         "f4\r3.14159265358979323846264338327950288\rn"}, // more digits than the reader keeps
        {{"--class", "PasSenger", "--axles", "6", "--weight", "50"}, "p6\r50\rn"},
        {{"--class", "p", "--weight", "50"}, "p4\r50\rn"},
        {{"--class", "TOFC", "--weight", "30"}, "t4\r30\rn"},
        {{"--class", "t", "--axles", "0", "--weight", "-0.1"}, "t0\r-0.1\rn"},
        {{"--class", "locomotive", "--area", "10", "--weight", "100"}, "l4\r10\r1\r100\rn"}, // drag 1
        {{"--class", "L", "--axles", "4", "--area", "10", "--drag", "-1", "--weight", "100"}, "l4\r10\r-1\r100\rn"},
        {{"--class", "locomotive", "--axles", "0", "--area", "0", "--drag", "0", "--weight", "0"}, "l0\r0\r0\r0\rn"},
        {{"--class", "High-Speed-Locomotive", "--area", "10", "--weight", "68"}, "hl4\r10\r1\r68\rn"},
        {{"--class", "hL", "--area", "10", "--drag", "0.8", "--weight", "68"}, "hl4\r10\r0.8\r68\rn"},
        {{"--class", "high-speed-passenger", "--weight", "50", "--length", "25"}, "hp4\r50\r25\rn"},
        {{"--class", "HP", "--weight", "1.5", "--length", "25"}, "hp4\r1.5\r25\rn"}, // a = 364.5, a tie
        {{"--class", "f", "--weight", " 50"}, "f4\r 50\rn"},                         // blanks before a number
        {{"--class", "f", "--weight", "50 "}, "f4\r50\rn"},                          // and after it alike
        {{"--class", "f", "--weight", "\t50\t"}, "f4\r50\rn"},
        {{"--class", "Freight car", "--weight", "50"}, "f4\r50\rn"},                // the class menu's words
        {{"--class", "trailer on flat car", "--weight", "30"}, "t4\r30\rn"},
        {{"--class", "High speed locomotive", "--area", "10", "--weight", "68"}, "hl4\r10\r1\r68\rn"},
    };
    for (const SameVehicle& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const std::string line = dialogueLines(c.keys);
        // Without this check a dialogue that gave nothing would be compared with a command line
        // that gave nothing, and the case would pass. It is an ASSERT because the comparisons
        // after it mean nothing without a reference line.
        ASSERT_EQ(lineCount(line), 1U) << "the dialogue gave no single line: \"" << printable(line) << "\"";
        const ProgramOutcome outcome = runArguments(c.arguments);
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
        // The dialogue ends its line in CR LF on every platform, while the command line uses the
        // platform's own end, so the reference is converted before the two are compared. The rest
        // of the line must agree byte for byte.
        EXPECT_EQ(outcome.standardOutput, platformLines(line)) << describe(outcome);
        // Several cases are outside the usual ranges on purpose, such as a weight of -2.5e3, 0
        // axles or a drag of -1, and the command line warns of those. The warnings are taken out
        // first; whatever remains would be an unexpected message.
        EXPECT_EQ(withoutWarnings(outcome.standardError), "") << describe(outcome);
    }
}

TEST(CommandLineVehicle, TheReadmeExampleGivesItsLine) {
    const ProgramOutcome outcome = runArguments({"--class", "freight", "--axles", "4", "--weight", "50"});
    // The expected line is fixed text, so this test notices a change in the calculation or the
    // column layout that the comparison with the dialogue cannot, since there both sides come from
    // the same program. A deliberate change of the output has to be made here too.
    EXPECT_EQ(outcome.standardOutput, " 695N/m/s          0            1mph          3.07N/m/s     1.8"s + std::string(kLineEnd))
        << describe(outcome);
}

TEST(CommandLineVehicle, AVehicleBeyondReachGetsAMessageAndStatusOne) {
    // The written exponent decides between infinity and a fault. 0.2e4933 and 2e4932 are the same
    // number, yet the first is read as infinity and ends here with status 1, while the second is
    // an Overflow fault with status 3 in the test below. 1e4932 still fits the extended range and
    // fails later, for want of a match.
    const std::vector<SameVehicle> cases{
        {{"--class", "freight", "--weight", "50000000"}, "f4\r50000000\rn"},
        {{"--class", "f", "--weight", "+INF"}, "f4\r+INF\rn"},
        {{"--class", "f", "--weight", "1e4933"}, "f4\r1e4933\rn"}, // infinity, not a fault
        // Beyond the extended range, but typed with an exponent above 4932: infinity too.
        {{"--class", "f", "--weight", "0.2e4933"}, "f4\r0.2e4933\rn"},
        {{"--class", "f", "--weight", "1e4932"}, "f4\r1e4932\rn"}, // within it, beyond the single range
    };
    for (const SameVehicle& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        // The dialogue has to refuse the vehicle as well. If it gave a line, the case would be
        // wrongly chosen, and the status and message expected of the command line would have no
        // basis.
        ASSERT_EQ(dialogueLines(c.keys, 1), "") << "the dialogue gave a line";
        const ProgramOutcome outcome = runArguments(c.arguments);
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 1) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, "") << describe(outcome);
        const std::string message = withoutWarnings(outcome.standardError);
        EXPECT_TRUE(message.starts_with(kPrefix)) << describe(outcome);
        EXPECT_NE(message.find("beyond"), std::string::npos) << describe(outcome);
        // One line exactly: the message stands alone, without the second line that points to the
        // help after a usage error. Warnings are removed before the count, since a weight of
        // 50000000 brings one of its own.
        EXPECT_EQ(lineCount(message), 1U) << describe(outcome);
    }
}

// The dialogue must stop with the same kind of fault before the command line is looked at. The two
// messages are then checked against different texts, because the dialogue's has CR LF and the
// doubled carriage return, and the command line's has the platform's line ends.
TEST(CommandLineVehicle, AFaultIsTheDialoguesFaultStop) {
    struct Case {
        std::vector<std::string> arguments;
        std::string_view keys; // the same vehicle in the dialogue, which must stop the same way
        std::string_view kind;
    };
    // These key scripts have no closing "n", since the fault ends the dialogue before it could be
    // read. Where reading the number is itself the fault, the keys stop there: "f2e4932\r" ends at
    // the axles and never reaches the weight. 20e4931 has an exponent within the range, but its
    // value is 2e4932, so it overflows too.
    const std::vector<Case> cases{
        {{"--class", "p", "--weight", "+NAN"}, "p4\r+NAN\r", "Domain"},
        {{"--class", "l", "--area", "10", "--weight", "6e37"}, "l4\r10\r1\r6e37\r", "Overflow"},
        {{"--class", "t", "--weight", "2e4932"}, "t4\r2e4932\r", "Overflow"},
        {{"--class", "t", "--weight", "20e4931"}, "t4\r20e4931\r", "Overflow"}, // the value, not the exponent
        {{"--class", "f", "--axles", "2e4932", "--weight", "50"}, "f2e4932\r", "Overflow"},
        {{"--class", "l", "--area", "+INF", "--drag", "0", "--weight", "100"}, "l4\r+INF\r0\r100\r", "Domain"},
        {{"--class", "hl", "--area", "+INF", "--drag", "0", "--weight", "68"}, "hl4\r+INF\r0\r68\r", "Domain"},
        {{"--class", "hp", "--axles", "-INF", "--weight", "+INF", "--length", "1"}, "hp-INF\r+INF\r1\r", "Domain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const ProgramOutcome dialogue = runProgram(c.keys);
        ASSERT_TRUE(dialogue.exited && dialogue.exitStatus == 3) << describe(dialogue);
        ASSERT_EQ(dialogue.standardError, faultMessage(c.kind)) << describe(dialogue);
        const ProgramOutcome outcome = runArguments(c.arguments);
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 3) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, "") << describe(outcome);
        EXPECT_EQ(withoutWarnings(outcome.standardError), commandLineFaultMessage(c.kind)) << describe(outcome);
    }
}

// A usage error is status 2, nothing on standard output, and two lines on standard error. The case
// gives a piece of text that must occur somewhere in the message, mostly the option at fault, so
// that rewording the rest of a message does not break the test.
TEST(CommandLineUsage, EachMistakeIsStatusTwoWithAMessageNamingIt) {
    struct Case {
        std::vector<std::string> arguments;
        std::string_view named; // what the message must name
    };
    // In "5O" the second character is the letter O, not a zero, so the value is no number. The
    // same typing mistake stands for a malformed weight throughout these tests. Cases with
    // "--batch", "-" get no input, since the mistake is to be found in the options themselves.
    const std::vector<Case> cases{
        {{"--class", "freight"}, "--weight"},
        {{"--class", "freight", "--axles", "4"}, "--weight"},
        {{"--class", "locomotive", "--weight", "100"}, "--area"},
        {{"--class", "HL", "--drag", "1", "--weight", "68"}, "--area"},
        {{"--class", "hp", "--weight", "50"}, "--length"},
        {{"--class", "freight", "--weight", "50", "--area", "10"}, "--area"},
        {{"--class", "p", "--weight", "50", "--drag", "1"}, "--drag"},
        {{"--class", "t", "--weight", "50", "--length", "20"}, "--length"},
        {{"--class", "l", "--area", "10", "--weight", "100", "--length", "20"}, "--length"},
        {{"--class", "hp", "--weight", "50", "--length", "25", "--area", "10"}, "--area"},
        {{"--class", "H", "--weight", "50"}, "--class"}, // the menu's H alone is no class
        {{"--class", "freigth", "--weight", "50"}, "freigth"},
        {{"--class", "", "--weight", "50"}, "--class"},
        {{"--class", "f", "--weight", "2,5"}, "--weight"},
        {{"--class", "f", "--weight", "5O"}, "--weight"},
        {{"--class", "f", "--weight", ""}, "--weight"},
        {{"--class", "f", "--weight="}, "--weight"},
        {{"--class", "f", "--weight", "+IN"}, "--weight"},
        {{"--class", "f", "--weight", "-"}, "--weight"},
        {{"--class", "f", "--weight", "."}, "--weight"},
        {{"--class", "f", "--weight", "0x10"}, "--weight"},
        {{"--class", "f", "--axles", "four", "--weight", "50"}, "--axles"},
        {{"--class", "f", "--weight"}, "--weight"}, // the value missing at the end
        {{"--class", "l", "--area", "10", "--drag", "1.0.0", "--weight", "1"}, "--drag"},
        {{"--class", "hp", "--weight", "50", "--length", "25kg"}, "--length"}, // no unit of a length
        {{"--class", "f", "--weight", "50kN"}, "\"kN\" is a unit of a force, not of the weight; its units are t, kg"},
        {{"--class", "f", "--weight", "50 ton"}, "a short (US) or a long (UK) ton"},
        {{"--class", "f", "--axles", "4kg", "--weight", "50"}, "the number of axles has no unit, and \"kg\" is one"},
        {{"--class", "l", "--area", "10ft", "--weight", "100"}, "\"ft\" is not a unit of the frontal area"},
        {{"--batch", "-", "--encoding", "utf-7"}, "unknown encoding \"utf-7\""},
        {{"--batch", "-", "--encoding", "utf8", "--encoding", "latin1"}, "--encoding is given more than once"},
        {{"--class", "f", "--weight", "50", "--encoding", "utf-8"}, "--encoding needs --batch"},
        {{"--batch", "-", "--plain-csv"}, "--plain-csv needs --format csv"},
        {{"--batch", "-", "--format", "tsv", "--plain-csv"}, "--plain-csv needs --format csv"},
        {{"--batch", "-", "--delimiter", "ab"}, "\"ab\" is no separator"},
        {{"--batch", "-", "--delimiter", "\""}, "a quote, a carriage return or a line feed cannot separate cells"},
        {{"--batch", "-", "--encoding", "UTF16"}, "needs its byte order, utf-16le or utf-16be"},
        {{"--batch", "-", "--plot", "fit.svg"}, "--plot needs --class"},
        {{"--curve"}, "--curve needs --class"},
        {{"--class", "f", "--weight", "50", "--row", "2"}, "--row needs --batch"},
        {{"--batch", "-", "--row", "0"}, "--row: \"0\" is no line number"},
        {{"--batch", "-", "--row", "+2"}, "--row: \"+2\" is no line number"},
        {{"--batch", "-", "--row", "2", "--format", "csv"}, "--format cannot be used with --row"},
        {{"--class", "f", "--weight", "50", "--plot", ""}, "--plot: the file name is empty"},
        {{"--class", "f", "--weight", "50", "--plot", "a.svg", "--plot", "b.svg"}, "--plot is given more than once"},
        {{"--class", "f", "--weight", "50", "--plot", "same.txt", "--output", "./same.txt"}, "is the file of --output too"},
        // A usage error comes before a fault in the same command line.
        {{"--class", "f", "--axles", "2e4932", "--weight", "5O"}, "--weight"},
        {{"--colour"}, "--colour"},
        {{"-x"}, "-x"},
        {{"--class", "f", "--weight", "50", "extra"}, "extra"},
        {{"--class", "f", "--class", "p", "--weight", "50"}, "--class"},
        {{"--class", "f", "--weight", "50", "--weight", "60"}, "--weight"},
        {{"--batch", "/nonexistent/fleet.csv"}, "/nonexistent/fleet.csv"},
        {{"--batch", "/"}, "/"}, // a directory
        {{"--batch"}, "--batch"},
        {{"--class", "f", "--weight", "50", "--batch", "-"}, "--batch"},
        {{"--batch", "-", "--weight", "50"}, "--weight"},
        {{"--weight", "50"}, "--class"},
        {{"--"}, "--class"},
        // "--" ends the options: what follows is an argument, whatever it looks like.
        {{"--", "--class", "F"}, "unexpected argument \"--class\""},
        {{"--class", "f", "--weight", "50", "--", "-x"}, "unexpected argument \"-x\""},
        // The flags take no value, joined or not.
        {{"--help=x"}, "--help"},
        {{"--version=1"}, "--version"},
        {{"--version="}, "--version"},
        {{"-Vjunk"}, "-V"},
        {{"-hx"}, "-h"},
        {{"--class", "f", "--weight", "50", "-Vx"}, "-V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const ProgramOutcome outcome = runArguments(c.arguments);
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        // Nothing may reach standard output before the whole command line has been accepted; a
        // caller that keeps only standard output then never stores part of a result from a refused
        // command.
        EXPECT_EQ(outcome.standardOutput, "") << describe(outcome);
        EXPECT_TRUE(outcome.standardError.starts_with(kPrefix)) << describe(outcome);
        EXPECT_NE(outcome.standardError.find(c.named), std::string::npos) << describe(outcome);
        // The message on one line, then the way to the help.
        EXPECT_EQ(lineCount(outcome.standardError), 2U) << describe(outcome);
        // ends_with also fixes the order: first the message with its line end, then the pointer to
        // the help as the very last text. Together with the count of two lines it leaves no room
        // for a third line between them.
        EXPECT_TRUE(outcome.standardError.ends_with(std::string(kLineEnd) + kTryHelp)) << describe(outcome);
    }
}

// The pointer to the help belongs to mistakes in the command line only. A vehicle beyond reach and
// a fault come from values that were understood, so reading the help would not help the user.
TEST(CommandLineUsage, WhatIsNotAUsageErrorHasNoWayToTheHelp) {
    const std::vector<std::vector<std::string>> commandLines{
        {"--class", "f", "--weight", "50000000"}, // beyond reach
        {"--class", "p", "--weight", "+NAN"},     // the fault stop
    };
    for (const std::vector<std::string>& arguments : commandLines) {
        SCOPED_TRACE(joined(arguments));
        const ProgramOutcome outcome = runArguments(arguments);
        // Some message must be there first; on an empty standard error the search for "Try '"
        // below would find nothing and the test would pass without having checked a thing.
        EXPECT_NE(outcome.standardError, "") << describe(outcome);
        EXPECT_EQ(outcome.standardError.find("Try '"), std::string::npos) << describe(outcome);
    }
    // A malformed row shares status 2 with the usage errors, so the status alone cannot decide
    // whether the pointer to the help is written. Here the command line is right and the table is
    // wrong.
    const ProgramOutcome batch = runArguments({"--batch", "-"}, "class,weight\nf,5O\n");
    EXPECT_EQ(batch.exitStatus, 2) << describe(batch); // a malformed row: the table is at fault
    EXPECT_EQ(batch.standardError.find("Try '"), std::string::npos) << describe(batch);
}

TEST(CommandLineHelp, HelpAndVersionGoToStandardOutputWithStatusZero) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string_view> shown; // all of them on standard output
    };
    // Only fragments are looked for, so the help can be reworded or laid out anew without a change
    // here, as long as the usage line and these options with their value names stay.
    const std::string_view usage[] = {"Usage: velmora-friction", "--class CLASS", "--batch FILE", "--weight T",
                                      "--area M2", "--drag CD", "--length M", "--axles N"};
    const std::vector<std::string_view> usageLines(std::begin(usage), std::end(usage));
    // The version is expected as a complete line with its number, so this literal has to be
    // changed along with the program's version. The last check of the test uses it for equality,
    // which also rules out further text around the line that the search in the loop would let
    // pass.
    const std::string version = "velmora-friction 1.2.0"s + std::string(kLineEnd);
    const std::vector<Case> cases{
        {{"--help"}, usageLines},
        {{"-h"}, usageLines},
        {{"--class", "f", "--help"}, usageLines}, // help wins over what is incomplete
        {{"--version"}, {version}},
        {{"-V"}, {version}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const ProgramOutcome outcome = runArguments(c.arguments);
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
        EXPECT_EQ(outcome.standardError, "") << describe(outcome);
        for (const std::string_view text : c.shown) {
            EXPECT_NE(outcome.standardOutput.find(text), std::string::npos) << text << "; " << describe(outcome);
        }
    }
    EXPECT_EQ(runArguments({"--version"}).standardOutput, version);
}

// The help is cut at the platform's line end and each piece is measured. The limit is 79
// characters, one less than the 80 columns of the name, so the last column stays free.
TEST(CommandLineHelp, EveryLineOfTheHelpFitsEightyColumns) {
    const std::string help = runArguments({"--help"}).standardOutput;
    ASSERT_NE(help.find("Usage:"), std::string::npos) << printable(help);
    std::size_t lines = 0;
    for (std::size_t start = 0; start < help.size(); ++lines) {
        const std::size_t end = help.find(kLineEnd, start);
        // This has to stop the test at once. With end at npos the next start would wrap round:
        // with a line end of one byte, npos + 1 is 0, and the loop would begin again at the first
        // line for ever.
        ASSERT_NE(end, std::string::npos) << "the help's last line has no line end";
        EXPECT_LE(end - start, 79U) << printable(help.substr(start, end - start));
        start = end + kLineEnd.size();
    }
    // The loop accepts a help of a single short line, so a lower bound on the number of lines
    // makes sure that a real help text was measured.
    EXPECT_GT(lines, 10U);
}

#ifdef _WIN32
// On Windows the slash form is an option. Its output is compared with that of --help as a whole,
// so the two ways to the help cannot drift apart.
TEST(CommandLineHelp, SlashQuestionMarkShowsTheHelpOnWindows) {
    const ProgramOutcome outcome = runArguments({"/?"});
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput, runArguments({"--help"}).standardOutput);
    EXPECT_EQ(outcome.standardError, "");
}
#else
// Outside Windows a leading slash starts a path, so "/?" is read as a positional argument. The
// command line takes none, hence the usage error that quotes it.
TEST(CommandLineHelp, SlashQuestionMarkIsAnArgumentElsewhere) {
    const ProgramOutcome outcome = runArguments({"/?"});
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 2) << describe(outcome);
    EXPECT_NE(outcome.standardError.find("unexpected argument \"/?\""), std::string::npos) << describe(outcome);
}
#endif

// An option that needs a value takes the next argument without looking at it, even "--weight" or
// "--". A mistake of this kind therefore shows up as a bad value and not as a missing one. An "="
// with nothing after it counts as no value, and the next argument is taken in the same way.
TEST(CommandLineOptions, AValueIsTheNextArgumentWhateverItLooksLike) {
    const ProgramOutcome plain = runArguments({"--class", "f", "--weight", "50"});
    ASSERT_EQ(plain.exitStatus, 0) << describe(plain);
    // "--weight=" gives no value, so the next argument is the value.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--class=", "f", "--weight", "50"}, {"--class", "f", "--weight=", "50"}, {"--class=f", "--weight=50"}}) {
        SCOPED_TRACE(joined(arguments));
        const ProgramOutcome outcome = runArguments(arguments);
        EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, plain.standardOutput) << describe(outcome);
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string_view message;
    };
    // In the first case "--weight" is used up as the class, so the message is about an unknown
    // class and not about a missing weight. In the fourth, the missing value is noticed while the
    // arguments are still being read, which is before --help is acted on.
    const std::vector<Case> cases{
        {{"--class", "--weight"}, "--class: unknown class \"--weight\""},
        {{"--class", "--", "--weight", "50"}, "--class: unknown class \"--\""}, // "--" taken as the value ends nothing
        {{"--weight", "50", "--class="}, "--class needs a value"},
        {{"--help", "--class"}, "--class needs a value"}, // found while reading, before the help
        {{"--class", "--", "-h-class"}, "-h-class needs a value"}, // -h, then --class short of its value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const ProgramOutcome outcome = runArguments(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        // The message is compared from its first character, prefix included, so the error named
        // must be the first one reported. A search anywhere in the text would not show which of
        // two mistakes came first.
        EXPECT_TRUE(outcome.standardError.starts_with(std::string(kPrefix) + std::string(c.message))) << describe(outcome);
    }
}

// The weight of 5000 t makes the flag visible from outside. With --strict on, the warning becomes
// an error and the status is 2; with it off, the vehicle is computed with status 0 and the warning
// remains. The lists are spellings of on and of off.
TEST(CommandLineOptions, AFlagIsOnOrOffAsItsValueSays) {
    // --strict makes the warning of a weight above 1000 t an error.
    const std::vector<std::string_view> on{"--strict", "--strict=", "--strict={}", "--strict=true", "--strict=ON",
                                           "--strict=Yes", "--strict=enable", "--strict=t", "--strict=Y", "--strict=+",
                                           "--strict=1", "--strict=7", "--strict=12abc", "--strict= 3",
                                           "--strict=99999999999999999999", "--strict=x --strict"};
    // A value that begins as a number counts by that number: above 0 is on, 0 or less is off. So
    // "12abc" is on, while "0x10" is off, as the number read stops at the x and is 0. When the
    // flag is given more than once the last one decides, which is why "--strict --strict=no" is
    // here.
    const std::vector<std::string_view> off{"--strict=false", "--strict=Off", "--strict=NO", "--strict=disable",
                                            "--strict=f", "--strict=n", "--strict=-", "--strict=0", "--strict=-3",
                                            "--strict=0x10", "--strict=-99999999999999999999", "--strict --strict=no"};
    // One string can hold several flags; they are cut where a blank is followed by two dashes.
    // "--strict=x --strict" is cut at position 10 into "--strict=x" and "--strict". "--strict= 3"
    // stays whole, because its blank has no dashes after it. When nothing more is found, min turns
    // npos into the end of the string, and start then passes it and ends the loop.
    const auto run = [](std::string_view flags) {
        std::vector<std::string> arguments{"--class", "f", "--weight", "5000"};
        for (std::size_t start = 0; start < flags.size();) {
            const std::size_t end = std::min(flags.find(" --", start), flags.size());
            arguments.emplace_back(flags.substr(start, end - start));
            start = end + 1;
        }
        return runArguments(arguments);
    };
    for (const std::string_view flags : on) {
        SCOPED_TRACE(flags);
        const ProgramOutcome outcome = run(flags);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        EXPECT_NE(outcome.standardError.find("above 1000 t (in kilograms? the weight is in metric tons) (--strict)"),
                  std::string::npos)
            << describe(outcome);
    }
    for (const std::string_view flags : off) {
        SCOPED_TRACE(flags);
        const ProgramOutcome outcome = run(flags);
        EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
        // The flag being off must not silence the warning. Checking that it is still there also
        // shows that the weight was one that --strict would have refused, so status 0 really comes
        // from the flag.
        EXPECT_TRUE(outcome.standardError.starts_with(std::string(kPrefix) + "warning: --weight")) << describe(outcome);
    }
    struct Case {
        std::vector<std::string> arguments;
        std::string_view message;
    };
    // A value that is neither a known word nor a number is an error that shows what was given.
    // With several, the message lists them all, joined by commas, and a bare --strict counts as
    // "true": "--strict --strict=2x --strict=x" gives "true,2x,x". There the last value, x, cannot
    // be converted, though the ones before it could.
    const std::vector<Case> cases{
        {{"--class", "f", "--weight", "50", "--strict=maybe"}, "Could not convert: --strict = maybe"},
        {{"--class", "f", "--weight", "50", "--strict", "--curve=Nope"}, "Could not convert: --curve = Nope"},
        {{"--class", "f", "--weight", "50", "--strict", "--strict=2x", "--strict=x"},
         "Could not convert: --strict = true,2x,x"},
        // Before the help, and in the options' order, not the arguments'.
        {{"--help", "--crlf=x", "--strict=z"}, "Could not convert: --strict = z"},
        {{"--decimal-comma=no", "--class", "f", "--weight", "50"}, "--decimal-comma needs --batch"}, // off, yet given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const ProgramOutcome outcome = runArguments(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        // The complete standard error is compared, so nothing else may be written: no warning
        // about the weight, and no second message for another flag that could not be converted.
        EXPECT_EQ(outcome.standardError, std::string(kPrefix) + std::string(c.message) + std::string(kLineEnd) + kTryHelp)
            << describe(outcome);
    }
}

// These cases fix which answer wins when several are possible. The version comes first, even
// before a flag value that cannot be converted, as "--strict=x -V" shows. The help comes after
// such a value, as the case of "--help --crlf=x" above shows, but before unknown options and stray
// arguments.
TEST(CommandLineOptions, TheVersionThenTheHelpComeBeforeWhatIsLeftOver) {
    const std::string help = runArguments({"--help"}).standardOutput;
    const std::string version = runArguments({"--version"}).standardOutput;
    // The two texts are the reference for all the cases below. If a run failed and left them
    // empty, an equally empty output would compare as equal, so both are checked for their typical
    // words first.
    ASSERT_NE(help.find("Usage:"), std::string::npos);
    ASSERT_NE(version.find("velmora-friction "), std::string::npos);
    struct Case {
        std::vector<std::string> arguments;
        // A reference to one of the two strings above, not a copy of it. They are declared before
        // the table of cases and so outlive it; a case must not be given a temporary here.
        const std::string& shown;
    };
    // "--version=1" and "-Vx" on their own are usage errors in the test of mistakes above. Here
    // they follow "--class --", where the two dashes are the class's value and end nothing, and
    // the version is shown.
    const std::vector<Case> cases{
        {{"--help", "--colour"}, help},
        {{"extra", "-h"}, help},
        {{"--class", "--", "-hx"}, help}, // "--" is the class, then -h and -x
        {{"--help", "--version"}, version},
        {{"--strict=x", "-V"}, version},
        {{"--class", "--", "--version=1"}, version},
        {{"--class", "--", "-Vx"}, version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const ProgramOutcome outcome = runArguments(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, c.shown) << describe(outcome);
        EXPECT_EQ(outcome.standardError, "") << describe(outcome);
    }
    // A version flag whose value says off asks for nothing.
    const ProgramOutcome off = runArguments({"--class", "--", "--version=0"});
    EXPECT_EQ(off.exitStatus, 2) << describe(off);
    EXPECT_NE(off.standardError.find("unknown class \"--\""), std::string::npos) << describe(off);
}

// The first "--" vanishes: with nothing after it, the result is that of the same command without
// it. Once it has been seen, a second "--" is an ordinary argument, and being the first stray one
// it is named in the message, not the "x" behind it.
TEST(CommandLineOptions, OnlyTheFirstDoubleDashEndsTheOptions) {
    const ProgramOutcome plain = runArguments({"--class", "f", "--weight", "50"});
    const ProgramOutcome ended = runArguments({"--class", "f", "--weight", "50", "--"});
    EXPECT_EQ(ended.exitStatus, 0) << describe(ended);
    EXPECT_EQ(ended.standardOutput, plain.standardOutput) << describe(ended);
    const ProgramOutcome twice = runArguments({"--class", "f", "--weight", "50", "--", "--", "x"});
    EXPECT_EQ(twice.exitStatus, 2) << describe(twice);
    EXPECT_EQ(twice.standardError, std::string(kPrefix) + "unexpected argument \"--\"" + std::string(kLineEnd) + kTryHelp)
        << describe(twice);
}

#ifdef _WIN32
// Slash options take their value after a colon or as the next argument, and can be mixed with the
// dashed ones. All the spellings must give the output of the plain command. "/V:0" stands for a
// version flag that is switched off, so the vehicle is still computed.
TEST(CommandLineOptions, WindowsStyleOptionsAreOptionsOnWindows) {
    const ProgramOutcome plain = runArguments({"--class", "f", "--weight", "50", "--strict"});
    ASSERT_EQ(plain.exitStatus, 0) << describe(plain);
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"/class:f", "/weight", "50", "/strict"}, {"/class", "f", "/weight:50", "/strict:yes"},
             {"/V:0", "--class", "f", "--weight=50", "/strict"}}) {
        SCOPED_TRACE(joined(arguments));
        const ProgramOutcome outcome = runArguments(arguments);
        EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, plain.standardOutput) << describe(outcome);
    }
    EXPECT_EQ(runArguments({"/h", "--class"}).exitStatus, 2); // still short of its value
    EXPECT_EQ(runArguments({"/help:x", "extra"}).standardOutput, runArguments({"--help"}).standardOutput);
    EXPECT_EQ(runArguments({"/V", "--strict=x"}).standardOutput, runArguments({"--version"}).standardOutput);
    const ProgramOutcome wrong = runArguments({"/strict:maybe"});
    EXPECT_EQ(wrong.standardError,
              std::string(kPrefix) + "Could not convert: --strict = maybe" + std::string(kLineEnd) + kTryHelp)
        << describe(wrong);
    // A slash word that names no option is left as a positional argument, so the message quotes it
    // as typed, with its slash and its colon, and does not speak of an unknown option.
    const ProgramOutcome unknown = runArguments({"--class", "f", "--weight", "50", "/colour:red"});
    EXPECT_NE(unknown.standardError.find("unexpected argument \"/colour:red\""), std::string::npos) << describe(unknown);
}
#endif

#ifndef _WIN32 // /dev/full
// Writing to /dev/full fails with "no space left on device", which makes a full disk easy to
// stage. The batch is tested as well as the single vehicle, since a batch gathers its lines into
// blocks and may meet the failure only when it writes them out at the end.
TEST(CommandLineOutput, ALineThatCannotBeWrittenIsStatusOneWithTheMessage) {
    const std::vector<std::vector<std::string>> commandLines{
        {"--class", "freight", "--weight", "50"},
        {"--batch", "-"},
    };
    for (const std::vector<std::string>& arguments : commandLines) {
        SCOPED_TRACE(joined(arguments));
        // O_CLOEXEC keeps this descriptor from staying open in the program under its old number;
        // the program is to have the device as its standard output only. The test closes its own
        // copy as soon as the program has been started.
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        ProgramRun run("class,axles,weight\nf,4,50\n", {.arguments = arguments, .standardOutputFd = full});
        close(full);
        const ProgramOutcome outcome = run.finish();
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 1) << describe(outcome);
        // The message is the one without a reason after it. "File too large" is added only when
        // the write failed with EFBIG, which a size limit gives and /dev/full does not.
        EXPECT_EQ(outcome.standardError,
                  "velmora-friction: the result line could not be written to standard output"s + std::string(kLineEnd))
            << describe(outcome);
    }
}

// standardOutputLost speaks of the result line unless it is given another message. For the help
// and the version that would mislead, so each must name what was really lost. The comparison is
// with the whole of standard error.
TEST(CommandLineOutput, HelpOrVersionThatCannotBeWrittenIsStatusOneNamingIt) {
    struct Case {
        std::vector<std::string> arguments;
        std::string_view message;
    };
    const Case cases[] = {
        {{"--help"}, "velmora-friction: the help could not be written to standard output"},
        {{"-h"}, "velmora-friction: the help could not be written to standard output"},
        {{"--version"}, "velmora-friction: the version could not be written to standard output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        ProgramRun run("", {.arguments = c.arguments, .standardOutputFd = full});
        close(full);
        const ProgramOutcome outcome = run.finish();
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 1) << describe(outcome);
        EXPECT_EQ(outcome.standardError, std::string(c.message) + std::string(kLineEnd)) << describe(outcome);
    }
}
#endif


// Every class, quoted fields (a comma, a quote and a line end inside), columns in another order
// and case, columns of no meaning here, empty cells, a cell of a field its class does not read,
// a byte-order mark, CRLF and LF, a blank line, and rows that get no line.
constexpr std::string_view kFleet =
    "\xEF\xBB\xBF"
    "Name,WEIGHT,Class,axles,Area,drag,length,notes\r\n"                            // line 1
    "\"Big, old loco\",100,locomotive,4,10,,,\"the \"\"classic\"\"\"\r\n"           // 2
    "\"second loco\",100,L,4,10,-1,,\r\n"                                           // 3
    "car,50,passenger,,,,,\"two\r\nlines\"\r\n"                                     // 4, 5
    "freight,50,\"freight\",4,junk,,,area is not read\n"                            // 6
    "tofc,30,t,0,,,,\r\n"                                                           // 7
    "\r\n"                                                                          // 8: blank
    "hsl,68,High-Speed-Locomotive,4,10,1,,\r\n"                                     // 9
    "hsp,50,hp,, , ,25,\r\n"                                                        // 10
    "bad,5O,f,4,,,,\r\n"                                                            // 11: malformed
    "heavy,50000000,f,4,,,,\r\n"                                                    // 12: beyond reach
    "nan,+NAN,p,4,,,,\r\n"                                                          // 13: Domain
    "big a,6e37,l,4,10,1,,\r\n"                                                     // 14: Overflow
    "last,50,hp,4,,,25,\r\n";                                                       // 15

// The same vehicles as key scripts, in order.
constexpr std::string_view kFleetKeys[] = {
    "l4\r10\r1\r100\rn", "l4\r10\r-1\r100\rn", "p4\r50\rn", "f4\r50\rn",
    "t0\r30\rn",         "hl4\r10\r1\r68\rn",  "hp4\r50\r25\rn", "hp4\r50\r25\rn",
};

// The messages, with the warnings of values beyond what rail vehicles have before each row's.
std::string fleetMessages(std::string_view source) {
    // Each message starts with the program's prefix, the table's name and the line in the file.
    // The name is the path as given, or "standard input" for "-", which is the only difference
    // between the two runs that use these messages.
    const std::string at = std::string(kPrefix) + std::string(source) + ":";
    const std::string end(kLineEnd);
    // (From line 5 on, the spreadsheet's row is one less: row 3 has two lines.)
    return at + "3: warning: drag: \"-1\" is at or below 0" + end +                                    //
           at + "7 (row 6): warning: axles: \"0\" is not a whole number from 1 to 24" + end +          //
           at + "11 (row 10): weight: \"5O\" is not a number" + end +                                   //
           at + "12 (row 11): warning: weight: \"50000000\" is above 1000 t" + end +                    //
           at + "12 (row 11): this vehicle's resistance is beyond what the friction model can match" + end + //
           at + "13 (row 12): Floating point error: Domain." + end +                                     //
           at + "14 (row 13): warning: weight: \"6e37\" is above 1000 t" + end +                        //
           at + "14 (row 13): Floating point error: Overflow." + end;
}

TEST(CommandLineBatch, EveryRowGetsTheDialoguesLineOrAMessageNamingIt) {
    std::string lines;
    for (const std::string_view keys : kFleetKeys) {
        const std::string line = dialogueLines(keys);
        ASSERT_EQ(lineCount(line), 1U) << printable(keys);
        lines += platformLines(line);
    }
    const TableFile file(kFleet);
    const ProgramOutcome fromFile = runArguments({"--batch", file.path()});
    EXPECT_TRUE(fromFile.exited) << describe(fromFile);
    EXPECT_EQ(fromFile.exitStatus, 2) << describe(fromFile); // the malformed row is the worst
    EXPECT_EQ(fromFile.standardOutput, lines) << describe(fromFile);
    EXPECT_EQ(fromFile.standardError, fleetMessages(file.path())) << describe(fromFile);

    // The same table through a pipe. Reading a file by its name and reading standard input must
    // agree in the lines, the status and the order of the messages, and differ only in the name of
    // the source.
    const ProgramOutcome fromInput = runArguments({"--batch", "-"}, kFleet);
    EXPECT_TRUE(fromInput.exited) << describe(fromInput);
    EXPECT_EQ(fromInput.exitStatus, 2) << describe(fromInput);
    EXPECT_EQ(fromInput.standardOutput, lines) << describe(fromInput);
    EXPECT_EQ(fromInput.standardError, fleetMessages("standard input")) << describe(fromInput);
}

// From best to worst the order is 0, 1 (beyond reach), 3 (a fault), 2 (malformed), whatever the
// order of the rows: "malformed after a fault" ends in 2 just as a malformed row before a fault
// does. A warning leaves the status alone, and so does a table with a header and no rows.
TEST(CommandLineBatch, TheStatusIsThatOfTheWorstRow) {
    struct Case {
        std::string_view name;
        std::string_view rows; // after the header "class,weight"
        int status;
        std::size_t lines;    // result lines on standard output
        std::size_t messages; // lines on standard error
    };
    const Case cases[] = {
        {"no rows", "", 0, 0, 0},
        {"lines only", "f,50\np,50\n", 0, 2, 0},
        {"beyond reach", "f,50\nf,50000000\nf,50\n", 1, 2, 1},
        {"a fault is worse than beyond reach", "f,50000000\np,+NAN\nf,50\n", 3, 1, 2},
        {"an overflow while reading", "t,2e4932\n", 3, 0, 1},
        {"malformed is the worst", "f,5O\np,+NAN\nf,50000000\nf,50\n", 2, 1, 3},
        {"a warning changes no status", "f,5000\n", 0, 1, 0},
        {"malformed after a fault", "p,+NAN\nf,\n", 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOutcome outcome = runArguments({"--batch", "-"}, "class,weight\n"s + std::string(c.rows));
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, c.status) << describe(outcome);
        EXPECT_EQ(lineCount(outcome.standardOutput), c.lines) << describe(outcome);
        // Warnings are left out of the count because a weight of 50000000 gives a warning as well
        // as its error. In the case with a malformed row, a fault and a row beyond reach, 3
        // messages are counted and the one good row gives the 1 line.
        EXPECT_EQ(lineCount(withoutWarnings(outcome.standardError)), c.messages) << describe(outcome);
    }
}

TEST(CommandLineBatch, AMalformedRowIsNamedByItsLineAndColumn) {
    constexpr std::string_view kHeader = "name,class,axles,weight,area,drag,length,notes\n";
    struct Case {
        std::string_view row; // on line 2
        std::string_view column;
    };
    // The header has 8 columns, and a well-formed row here has 7 commas. The last case has 8,
    // which makes a ninth field; no header name belongs to it, so it is called "field 9". Text
    // after a closing quote is an error even in columns whose values are not used, such as name
    // and notes.
    const Case cases[] = {
        {"a,f,4,5O,,,,", "weight"},
        {"a,f,4,\"2,5e\",,,,", "weight"},
        {"a,x,4,50,,,,", "class"},
        {"a,,4,50,,,,", "class"},
        {"a,H,4,50,,,,", "class"},
        {"a,f,4,,,,,", "weight"},   // no default weight
        {"a,f,4,  ,,,,", "weight"}, // blanks are empty
        {"a,l,4,100,,1,,", "area"},
        {"a,hp,4,50,,,,", "length"},
        {"a,f,4x,50,,,,", "axles"},
        {"a,l,4,100,10,x,,", "drag"},
        {"a,f,4,50,,,,\"say\" hi", "notes"}, // text after a closing quote
        {"\"a\"x,f,4,50,,,,", "name"},       // text after a closing quote
        {"a,f,4,50,,,,,x", "field 9"},       // a field too many
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.row));
        // A good row always follows the malformed one. Its line shows that the reader found the
        // start of the next record again after the mistake, and that one bad row does not end the
        // batch.
        const ProgramOutcome outcome =
            runArguments({"--batch", "-"}, std::string(kHeader) + std::string(c.row) + "\nb,f,4,50,,,,\n");
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, platformLines(dialogueLines("f4\r50\rn"))) << "the next row still gets its line";
        const std::string start = std::string(kPrefix) + "standard input:2: " + std::string(c.column);
        EXPECT_TRUE(outcome.standardError.starts_with(start)) << describe(outcome);
        EXPECT_EQ(lineCount(outcome.standardError), 1U) << describe(outcome);
    }
}

TEST(CommandLineBatch, AHeaderThatCannotBeUsedEndsTheBatchWithStatusTwo) {
    struct Case {
        std::string_view name;
        std::string_view table;
        std::string_view named;
    };
    // Names are compared without regard to case, so "weight" and "Weight" are the same column
    // given twice. A byte-order mark is no content: alone it counts as an empty table. In the last
    // case the open quote swallows the rest of the input, and the field can only be named by its
    // number.
    const Case cases[] = {
        {"nothing at all", "", "header"},
        {"a byte-order mark alone", "\xEF\xBB\xBF", "header"},
        {"no class column", "name,weight\nf,50\n", "class"},
        {"a column named twice", "class,weight,Weight\nf,50,60\n", "weight"},
        {"a quoted header never closed", "class,\"weight\nf,50\n", "field 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOutcome outcome = runArguments({"--batch", "-"}, c.table);
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, "") << describe(outcome);
        EXPECT_TRUE(outcome.standardError.starts_with(std::string(kPrefix) + "standard input:1: "))
            << describe(outcome);
        EXPECT_NE(outcome.standardError.find(c.named), std::string::npos) << describe(outcome);
        EXPECT_EQ(lineCount(outcome.standardError), 1U) << describe(outcome);
    }
}

// The same kind of text as a table in UTF-8 holds it: the C1 controls as characters, and what
// shows nothing or turns the text around (a right-to-left override, a no-break space, a
// byte-order mark inside the text), which a message shows as \uNNNN.
constexpr std::string_view kHostileUtf8 =
    "\x1b]2;PWNED\x07\x1b[2J\xc2\x9b" "6n\xc2\x85\x7f\x08\xc3\xa9\xe2\x80\xae\xc2\xa0\xef\xbb\xbf";
constexpr std::string_view kHostileUtf8Shown =
    "\\x1b]2;PWNED\\x07\\x1b[2J\\x9b" "6n\\x85\\x7f\\x08\xc3\xa9\\u202e\\u00a0\\ufeff";

// The length of the UTF-8 character at text[i], or 0 where none starts (a lead byte and its
// continuation bytes only: enough to tell a C1 byte from the middle of a character).
std::size_t characterLength(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Leads C2 to DF begin two bytes, E0 to EF three and F0 to F4 four. Anything else gives 0: a
    // continuation byte, C0 and C1, which could only begin overlong forms, and F5 and above, which
    // lie past U+10FFFF.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    // With a length of 0 this loop does not run and 0 is returned. Otherwise the bound is tested
    // before the byte is read, so a character cut off by the end of the text also gives 0. The
    // mask 0xC0 keeps the top two bits, which are 10 in every continuation byte.
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

// True when standard error holds no control but the line ends (a line feed, after a carriage
// return or not) and no C1 control, as a byte or as a character.
bool onlyLineEndsAmongControls(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A carriage return is accepted only before a line feed or another carriage return, which
        // lets the "\r\r\n" of the dialogue's fault message through. A single "\r" in the middle
        // of a line, which would send the cursor back over it, is refused.
        const bool lineEnd = byte == '\n' ||
                             (byte == '\r' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r'));
        if ((byte < 0x20 || byte == 0x7F) && !lineEnd) {
            return false;
        }
        const std::size_t length = byte < 0x80 ? 1 : characterLength(text, i);
        // The characters U+0080 to U+009F are the lead C2 with a second byte of 80 to 9F. A length
        // of 2 guarantees that text[i + 1] exists. C2 A0 and above are printable or spaces and
        // pass here.
        const bool c1Character = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // A byte that begins no character is a C1 control when it is 80 to 9F. The byte FF of the
        // test's text also has length 0, but lies above 9F and may stand as it is.
        if ((length == 0 && byte <= 0x9F) || c1Character) {
            return false;
        }
        // A stray byte is stepped over one at a time, so the loop always moves on. A whole
        // character is skipped at once; otherwise its continuation bytes from 80 to 9F would be
        // taken for controls.
        i += length == 0 ? 1 : length;
    }
    return true;
}

// The three checks need each other. An empty standard error holds no controls, and a message that
// dropped the text would hold none either, so the shown form must be found as well. A message with
// both the escaped and the raw text fails at the second check.
void expectOutsideTextEscaped(const ProgramOutcome& outcome, std::string_view shown) {
    EXPECT_NE(outcome.standardError, "") << describe(outcome);
    EXPECT_TRUE(onlyLineEndsAmongControls(outcome.standardError)) << describe(outcome);
    EXPECT_NE(outcome.standardError.find(shown), std::string::npos) << describe(outcome);
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__) // bytes in arguments and file names as they are: neither
// UTF-16 (Windows) nor the UTF-8 text that node hands a child process
// Text from outside that would retitle the window, clear the screen and move the cursor, with
// C1 controls as a byte and as a character, DEL and a backspace, and bytes that are to stand:
// a Latin-1 byte and a UTF-8 letter. The shown form is what every message must carry instead.
constexpr std::string_view kHostile = "\x1b]2;PWNED\x07\x1b[2J\x9b" "6n\xc2\x85\x7f\x08\xff\xc3\xa9";
// The raw byte 9B and the character C2 85 come out in the same form, \x9b and \x85, while the
// Latin-1 byte FF and the letter C3 A9 pass unchanged. In the input the literal is split after
// \x9b, because a hex escape would otherwise take the "6" that follows as a further digit.
constexpr std::string_view kHostileShown = "\\x1b]2;PWNED\\x07\\x1b[2J\\x9b" "6n\\x85\\x7f\\x08\xff\xc3\xa9";

TEST(CommandLineMessages, NoControlInAnArgumentReachesStandardError) {
    const std::string hostile(kHostile);
    const std::string hostileLine = hostile + "\n"; // a line end typed into an argument
    const std::string shownLine = std::string(kHostileShown) + "\\x0a";
    struct Case {
        std::string_view name;
        std::vector<std::string> arguments;
    };
    // The cases cover the different places where a message quotes an argument: values given apart
    // or joined with "=", unknown long and short options, stray arguments and file names. A new
    // message that quotes outside text should get its case here.
    const std::vector<Case> cases{
        {"the value of --class", {"--class", hostileLine, "--weight", "50"}},
        {"--class=value", {"--class=" + hostileLine, "--weight", "50"}},
        {"the value of --weight", {"--class", "f", "--weight", hostileLine}},
        {"--weight=value", {"--class", "f", "--weight=" + hostileLine}},
        {"the value of --axles", {"--class", "f", "--axles", hostileLine, "--weight", "50"}},
        {"the value of --length", {"--class", "hp", "--weight", "50", "--length", hostileLine}},
        {"an unknown option", {"--" + hostileLine}},
        {"an unknown option with a value", {"--colour=" + hostileLine}},
        {"an unknown short option", {"-" + hostileLine}},
        {"a positional argument", {hostileLine}},
        {"an argument after --", {"--", hostileLine}},
        {"--version=value", {"--version=" + hostileLine}},
        {"--help=value", {"--help=" + hostileLine}},
        {"-V joined to a value", {"-V" + hostileLine}},
        {"a file that cannot be read", {"--batch", "/nonexistent/" + hostileLine}},
        {"--batch=file", {"--batch=/nonexistent/" + hostileLine}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOutcome outcome = runArguments(c.arguments);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        expectOutsideTextEscaped(outcome, shownLine);
    }
}

TEST(CommandLineMessages, NoControlInAFileNameReachesStandardError) {
    // The name a message gives each row by, from a file that exists.
    const std::string path =
        testing::TempDir() + "velmora-" + std::to_string(getpid()) + "-" + std::string(kHostile) + "\n.csv";
    {
        std::ofstream file(path, std::ios::binary);
        file << "class,weight\nf,5O\n";
        ASSERT_TRUE(file.good());
    }
    const ProgramOutcome outcome = runArguments({"--batch", path});
    // The file is removed straight after the run and before the checks, so that a failing check
    // cannot leave a file with control characters in its name in the temporary folder.
    std::remove(path.c_str());
    EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
    expectOutsideTextEscaped(outcome, std::string(kHostileShown) + "\\x0a.csv:2: weight");
}
#endif

TEST(CommandLineMessages, NoControlInATableReachesStandardError) {
    const std::string hostile(kHostileUtf8);
    const std::string shown(kHostileUtf8Shown);
    struct Case {
        std::string_view name;
        std::string table;
        std::string shown;
    };
    // The third case adds CR LF inside the quotes, which a message shows as \x0d\x0a. The header
    // cases need a row that breaks the quoting rules in the third column, since only then is the
    // column's name quoted. In the last case the byte 9B comes out as the letter E2 80 BA, 81 as
    // \x81 and 1B as \x1b.
    const std::vector<Case> cases{
        {"a class cell", "class,weight\n" + hostile + ",50\n", "unknown class \"" + shown},
        {"a number cell", "class,weight\nf," + hostile + "\n", "weight: \"" + shown},
        {"a quoted cell with a line end", "class,weight\nf,\"" + hostile + "\r\n\"\n", shown + "\\x0d\\x0a\" is not a number"},
        // A cell that breaks the quoting rules is named by its column's name in the header.
        {"a header name", "class,weight," + hostile + "\nf,50,\"say\" hi\n", shown + ": "},
        {"a header name, quoted with a line end", "class,weight,\"" + hostile + "\n\"\nf,50,\"say\" hi\n",
         shown + "\\x0a: "},
        // A table that is no UTF-8 is Windows-1252, where 0x9B is a letter and 0x81 a control.
        {"bytes of Windows-1252", "class,weight\n\x9b\x81\x1b,50\n", "unknown class \"\xe2\x80\xba\\x81\\x1b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOutcome outcome = runArguments({"--batch", "-"}, c.table);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        expectOutsideTextEscaped(outcome, c.shown);
    }
}

#ifdef VELMORA_POSIX_CHILD // signals
// A table of rows that are each a message on standard error, and never a line.
class MalformedTable {
public:
    // The process number in the name keeps test programs that run at the same time from writing to
    // each other's table. The file is checked with EXPECT because gtest's ASSERT returns from the
    // function, which a constructor does not allow.
    explicit MalformedTable(std::size_t rows) {
        path_ = testing::TempDir() + "velmora-malformed-" + std::to_string(getpid()) + ".csv";
        std::ofstream file(path_, std::ios::binary);
        file << "class,axles,weight\n";
        for (std::size_t i = 0; i < rows; ++i) {
            file << "f,4,5O\n";
        }
        EXPECT_TRUE(file.good());
    }
    // The object owns the file and removes it at the end of its scope, also when an ASSERT leaves
    // the test early. Copying is forbidden, since the first copy to be destroyed would delete the
    // table under the other.
    ~MalformedTable() { std::remove(path_.c_str()); }
    MalformedTable(const MalformedTable&) = delete;
    MalformedTable& operator=(const MalformedTable&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Every line of standard error a whole message of a malformed row, the last one included.
void expectWholeMessages(const ProgramOutcome& outcome, const std::string& path) {
    ASSERT_FALSE(outcome.standardError.empty()) << describe(outcome);
    EXPECT_TRUE(outcome.standardError.ends_with(kLineEnd)) << "the last message lost its line end: \""
                                                           << printable(outcome.standardError.substr(
                                                                  outcome.standardError.size() - 100))
                                                           << "\"";
    const std::string start = std::string(kPrefix) + path + ":";
    const std::string end = ": weight: \"5O\" is not a number";
    // Torn lines are counted and reported once at the end. With up to 200000 messages a check per
    // line could bury the cause under its own output.
    std::size_t torn = 0;
    for (std::size_t at = 0; at < outcome.standardError.size();) {
        const std::size_t lineEnd = outcome.standardError.find(kLineEnd, at);
        // The view points into the outcome's own string, so no line is copied. When no line end
        // follows, the view takes all that is left, and the cut-off message is then counted as
        // torn instead of being passed over.
        const std::string_view line =
            std::string_view(outcome.standardError).substr(at, lineEnd == std::string::npos ? std::string::npos : lineEnd - at);
        torn += line.starts_with(start) && line.ends_with(end) ? 0U : 1U;
        at = lineEnd == std::string::npos ? outcome.standardError.size() : lineEnd + kLineEnd.size();
    }
    EXPECT_EQ(torn, 0U) << "messages not whole";
}

TEST(CommandLineSignal, ResultsToAFileStayWholeLinesInTheLargerBlocks) {
    // To a regular file the results go in blocks of 64 KiB: a signal while the batch waits for
    // more of its table still finds every result so far whole, written out, and none torn.
    const std::string line = platformLines(dialogueLines("f4\r50\rn"));
    // A table of exactly three of the reader's blocks, so that every row is read and computed
    // before the batch waits for more (a read of a pipe waits for a whole block); its results
    // fill many blocks of the output and part of one more.
    constexpr std::string_view kHeader = "class,weight\n";
    constexpr std::string_view kRow = "f,50\n";
    // If the block size, the header or the row changes so that the rows no longer fill three
    // blocks exactly, the build stops here. With a part of a block left over, the batch would sit
    // waiting with rows read but not yet computed, and the signal would rightly find fewer lines.
    static_assert((3 * kStreamBlockSize - kHeader.size()) % kRow.size() == 0);
    constexpr std::size_t kRows = (3 * kStreamBlockSize - kHeader.size()) / kRow.size();
    std::string table(kHeader);
    for (std::size_t i = 0; i < kRows; ++i) {
        table += kRow;
    }
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        const TableFile results("");
        // O_TRUNC and a regular file matter: blocks of 64 KiB are used only for a regular file.
        // The program gets this descriptor as its standard output, and the test reads the result
        // back later by its path.
        const int fd = open(results.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // The whole table is written in one go before a program exists to read it, so the pipe
        // must hold it all or the test would block for ever on its own write. fcntl returns the
        // capacity it really set, here asked to be 1 << 18 or 262144 bytes, and that is compared
        // with the table's size.
        ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 1 << 18), static_cast<int>(table.size()));
        ASSERT_EQ(write(ends[1], table.data(), table.size()), static_cast<ssize_t>(table.size()));
        ProgramRun run("", {.arguments = {"--batch", "-"}, .standardOutputFd = fd, .standardInputFd = ends[0]});
        // Every row taken and the program asleep: it waits for more of the table.
        bool waiting = false;
        // Three signs are needed together: the pipe is empty, the child already runs the program
        // and not still the test's own image, and it is asleep. They must hold in three samples in
        // a row, 10 ms apart, and one failure sets the count back to 0. After 1000 tries, about 10
        // seconds, the loop gives up.
        for (int asleep = 0, tries = 0; tries < 1000 && !waiting; ++tries) {
            int unread = -1;
            const bool taken = ioctl(ends[1], FIONREAD, &unread) == 0 && unread == 0;
            asleep = taken && runsProgram(run.pid()) && processState(run.pid()) == 'S' ? asleep + 1 : 0;
            waiting = asleep >= 3; // (asleep, not between two rows' writes)
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
        if (waiting) {
            run.sendSignal(signal);
        }
        // The write end is closed whether or not the signal was sent. If the program never reached
        // the awaited state, it now meets the end of its input and can finish instead of keeping
        // finish() waiting.
        close(ends[1]);
        const ProgramOutcome outcome = run.finish();
        close(ends[0]);
        close(fd);
        // This check comes after the descriptors are closed and the program has ended, because an
        // ASSERT leaves the test at once and would otherwise skip both.
        ASSERT_TRUE(waiting) << "the batch never waited for more of its table";
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        std::string expected;
        for (std::size_t i = 0; i < kRows; ++i) {
            expected += line;
        }
        const std::string written = fileContent(results.path());
        // The sizes are compared first, since a number says how much is missing. The content is
        // compared inside EXPECT_TRUE, so a failure prints one sentence and not two texts of many
        // blocks each.
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "the results are not every row's line, whole";
    }
}

TEST(CommandLineSignal, AnInterruptNeverLeavesAMessageWithoutItsLineEnd) {
    // Far more messages than a pipe holds, so the batch is still writing them when the signal
    // comes: first while the test reads them as they come, then while nobody reads.
    const MalformedTable table(200'000);
    // The run number moves the moment of the signal: the first run waits for 100000 bytes of
    // messages, the tenth for 1000000. The interrupt thus meets the batch at different points of
    // its writing, which a single run would not do.
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("reading as they come, run " + std::to_string(run));
        ProgramRun program("", {.arguments = {"--batch", table.path()}, .limit = std::chrono::seconds{60}});
        ASSERT_TRUE(program.waitForStandardError(static_cast<std::size_t>(run + 1) * 100'000))
            << "the messages never came";
        program.sendSignal(SIGINT);
        const ProgramOutcome outcome = program.finish();
        ASSERT_TRUE(outcome.exited) << describe(outcome);
        // 130 is 128 plus SIGINT's number 2, the status of endOnSignal. It shows that the program
        // ended through its handler, and not by reaching the end of the table before the signal
        // came.
        EXPECT_EQ(outcome.exitStatus, 130);
        expectWholeMessages(outcome, table.path());
    }
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("a reader that stalled, run " + std::to_string(run));
        ProgramRun program("", {.arguments = {"--batch", table.path()}, .limit = std::chrono::seconds{60}});
        ASSERT_TRUE(program.waitForStandardError(1)) << "the messages never came";
        // The pipe fills: the program sleeps waiting for room, with messages unread.
        bool waiting = false;
        // The program counts as stalled when messages lie unread, it is asleep in two looks, and
        // the unread amount has not changed in between. An equal amount rules out a short sleep
        // between two writes. The state 'Z' means that it has already ended, and the loop must not
        // wait for it any longer.
        while (!waiting && processState(program.pid()) != 'Z') {
            const std::size_t unread = program.unreadStandardError();
            waiting = unread > 0 && processState(program.pid()) == 'S' && processState(program.pid()) == 'S' &&
                      program.unreadStandardError() == unread;
        }
        ASSERT_TRUE(waiting) << "the program ended before the pipe was full";
        program.sendSignal(SIGINT);
        // Ended while nobody reads: the wait for room lets the signal in.
        EXPECT_TRUE(program.waitForEnd()) << "SIGINT did not end a program whose standard error's reader stalled";
        // Only now are the messages left in the pipe read. The message the program was waiting to
        // write is missing as a whole, not in part, so the check for whole messages applies here
        // unchanged.
        const ProgramOutcome outcome = program.finish();
        ASSERT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 130);
        expectWholeMessages(outcome, table.path());
    }
}
#endif

// The text as UTF-16 with its byte-order mark, little or big endian (ASCII text only).
std::string utf16(std::string_view text, bool littleEndian) {
    // The byte-order mark tells the two orders apart, FF FE for little endian and FE FF for big
    // endian. Each ASCII character then gets a zero byte after or before it: "f" becomes 66 00 or
    // 00 66. The braces build a string of two bytes, the zero included.
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : text) {
        bytes += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return bytes;
}

// The same three vehicles are written in each form of table that a spreadsheet may export, and
// each must give the same three lines and no message. The separator, the encoding and the decimal
// sign have to be recognised from the table itself, except in the cases that give an option for
// them.
TEST(CommandLineBatchDialects, EachSpreadsheetExportGivesTheSameLines) {
    // Three vehicles, each value with a fraction, as the dialogue reads them.
    const std::string expected = platformLines(dialogueLines("f4\r50.5\rn") + dialogueLines("l4\r10.5\r0.8\r100\rn") +
                                               dialogueLines("hp4\r50\r25.5\rn"));
    ASSERT_EQ(lineCount(expected), 3U);
    struct Case {
        std::string_view name;
        std::string table;
        std::vector<std::string> options{};
    };
    const std::string commaTable = "class,axles,weight,area,drag,length\n"
                                   "f,4,50.5,,,\n"
                                   "l,4,100,10.5,0.8,\n"
                                   "hp,4,50,,,25.5\n";
    const std::string tabTable = "Class\tAxles\tWeight\tArea\tDrag\tLength\r\n"
                                 "Freight car\t4\t50,5\t\t\t\r\n"
                                 "Locomotive\t4\t100\t10,5\t0,8\t\r\n"
                                 "High speed passenger car\t4\t50\t\t\t25,5\r\n";
    // With semicolons or tabs, "50,5" is read as 50.5. With commas as separators a decimal comma
    // needs both the quotes and --decimal-comma. The short rows leave out trailing cells, which
    // count as empty. In the case with a quoted header name, the comma inside the quotes must not
    // make the comma the separator.
    const std::vector<Case> cases{
        {"comma, LF", commaTable},
        {"comma, CR LF, a byte-order mark",
         "\xEF\xBB\xBF"
         "class,axles,weight,area,drag,length\r\nf,4,50.5,,,\r\nl,4,100,10.5,0.8,\r\nhp,4,50,,,25.5\r\n"},
        {"semicolon, decimal commas, sep=;",
         "sep=;\r\nclass;axles;weight;area;drag;length\r\nf;4;50,5;;;\r\nl;4;100;10,5;0,8;\r\nhp;4;50;;;25,5\r\n"},
        {"semicolon, decimal commas, no sep= line",
         "class;axles;weight;area;drag;length\nf;4;\"50,5\";;;\nl;4;100;10,5;0,8;\nhp;4;50;;;25,5\n"},
        {"semicolon with decimal points", "class;axles;weight;area;drag;length\nf;4;50.5;;;\nl;4;100;10.5;0.8;\nhp;4;50;;;25.5\n"},
        {"semicolons, commas inside a quoted header name",
         "\"Name, full\";class;axles;weight;area;drag;length\n\"a, b\";f;4;50,5;;;\nc;l;4;100;10,5;0,8;\nd;hp;4;50;;;25,5\n"},
        {"UTF-16 LE, tabs (a spreadsheet's Unicode text)", utf16(tabTable, true)},
        {"UTF-16 BE, tabs", utf16(tabTable, false)},
        {"short rows", "class,axles,weight,length,area,drag\nf,4,50.5\nl,4,100,,10.5,0.8\nhp,4,50,25.5\n"},
        {"empty rows and blank lines, before the header too",
         "\n;;;;\n\r\nclass;axles;weight;area;drag;length\n;;;;;\nf;4;50,5;;;\n\n;;;;;;;;\nl;4;100;10,5;0,8;\n ; ;;;;\n"
         "hp;4;50;;;25,5\n;;;;;\n"},
        {"headers with units and the questionnaires' words",
         "Vehicle class,Number of axles,Weight (t),Frontal area [m2],Drag coefficient,Length (m),Notes\n"
         "Freight car,4,50.5,,,,x\nLOCOMOTIVE,4,100,10.5,0.8,,\nhigh-speed-passenger,4,50,,,25.5,\n"},
        {"a separator given", "class|axles|weight|area|drag|length\nf|4|50.5|||\nl|4|100|10.5|0.8|\nhp|4|50|||25.5\n",
         {"--delimiter", "|"}},
        {"decimal commas asked for with commas",
         "class,axles,weight,area,drag,length\nf,4,\"50,5\",,,\nl,4,100,\"10,5\",\"0,8\",\nhp,4,50,,,\"25,5\"\n",
         {"--decimal-comma"}},
        {"a tab given by name", "class\taxles\tweight\tarea\tdrag\tlength\nf\t4\t50.5\t\t\t\nl\t4\t100\t10.5\t0.8\t\n"
                                "hp\t4\t50\t\t\t25.5\n",
         {"--delimiter", "tab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"--batch", "-"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramOutcome outcome = runArguments(arguments, c.table);
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, expected) << describe(outcome);
        // Recognising a dialect is done without a word. A note or a warning on standard error
        // would fail each of these cases, even with the right lines on standard output.
        EXPECT_EQ(outcome.standardError, "") << describe(outcome);
    }
}

// With --decimal-point a comma is never a decimal sign, whatever the separator is. The first case
// would be 50.5 with --decimal-comma, and the others hold a comma beside a point or a second
// comma; all must be refused as no number rather than read as far as the comma.
TEST(CommandLineBatchDialects, ACommaIsNoDecimalPointWithCommasOrWithAPointBesideIt) {
    struct Case {
        std::string_view name;
        std::string_view table;
    };
    const Case cases[] = {
        {"comma separator, points told", "class,weight\nf,\"50,5\"\n"},
        {"a point and a comma, points told", "class;weight\nf;1.050,5\n"},
        {"two commas", "class;weight\nf;1,050,5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOutcome outcome = runArguments({"--batch", "-", "--decimal-point"}, c.table);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        EXPECT_NE(outcome.standardError.find("is not a number"), std::string::npos) << describe(outcome);
    }
}

// The CSV output read back: the header's names, then the result columns.
TEST(CommandLineBatchFormats, EveryInputRowHasItsOutputRowInItsPlace) {
    const std::string line = platformLines(dialogueLines("f4\r50\rn"));
    const std::string_view table = "Name,Class,Weight (t)\n"
                                   "\"Big, old\",f,50\n"   // 2
                                   "bad,f,5O\n"            // 3: malformed
                                   ",,\n"                  // no row
                                   "far,f,50000000\n"      // 5: beyond reach
                                   "nan,p,+NAN\n"          // 6: a fault
                                   "last,freight car,50\n"; // 7
    // The expected CSV is joined with a plain "\n" on each platform, since the table uses it. The
    // TSV and JSON checks further down use kLineEnd, because those formats do not take over the
    // table's line end.
    const std::string end = "\n"; // csv keeps its table's line ends
    // The numbers come from the friction line without their units and padding: " 695N/m/s", 0,
    // "1mph", "3.07N/m/s" and 1.8 become 695,0,1,3.07,1.8. The last column holds the whole line as
    // the dialogue writes it, leading blank included, but without its line end.
    const std::string values = "695,0,1,3.07,1.8," + line.substr(0, line.size() - kLineEnd.size());
    const ProgramOutcome csv = runArguments({"--batch", "-", "--format", "csv"}, table);
    EXPECT_EQ(csv.exitStatus, 2) << describe(csv);
    // A row without a result keeps its place, with the six friction columns empty; that is why
    // seven commas stand between "5O" and "malformed". The row of empty cells gets no output row.
    // The quotes inside the message are doubled, as CSV asks, and a good row has an empty message.
    EXPECT_EQ(csv.standardOutput,
              "Name,Class,Weight (t),friction_a,friction_0,friction_mph,friction_t,friction_exponent,friction_line,"
              "status,message" + end +
                  "\"Big, old\",f,50," + values + ",ok," + end +
                  "bad,f,5O,,,,,,,malformed,\"weight: \"\"5O\"\" is not a number\"" + end +
                  "far,f,50000000,,,,,,,beyond-reach,this vehicle's resistance is beyond what the friction model can "
                  "match" + end +
                  "nan,p,+NAN,,,,,,,fault,Floating point error: Domain." + end +
                  "last,freight car,50," + values + ",ok," + end)
        << describe(csv);
    // The messages on standard error stay as they are with any format.
    const ProgramOutcome lines = runArguments({"--batch", "-"}, table);
    // The format changes only standard output. The messages must be the same byte for byte as in
    // the plain run, whose standard output in turn holds just the two good rows.
    EXPECT_EQ(csv.standardError, lines.standardError);
    EXPECT_EQ(lines.standardOutput, line + line);

    // TSV has no quoting, so a backslash in a cell is doubled to tell it from the start of an
    // escape: the cell x\y is written as x\\y. The C++ literals double each of these once more.
    const ProgramOutcome tsv = runArguments({"--batch", "-", "--format", "tsv"}, "a\tclass\tweight\nx\\y\tf\t50\n");
    EXPECT_EQ(tsv.exitStatus, 0) << describe(tsv);
    EXPECT_TRUE(tsv.standardOutput.starts_with("a\tclass\tweight\tfriction_a\t")) << describe(tsv);
    EXPECT_NE(tsv.standardOutput.find(std::string(kLineEnd) + "x\\\\y\tf\t50\t695\t0\t1\t3.07\t1.8\t"), std::string::npos)
        << describe(tsv);

    // JSON gives one object per row, each on its own line, with the line number in the table and
    // the original cells as text. The doubled quote of the CSV cell is read as one quote and then
    // escaped for JSON. A row that fails has null for its values, so the keys stay the same.
    const ProgramOutcome json = runArguments({"--batch", "-", "--format", "json"}, "name,class,weight\n\"a\"\"b\",f,50\nc,x,1\n");
    EXPECT_EQ(json.exitStatus, 2) << describe(json);
    EXPECT_TRUE(json.standardOutput.starts_with(
        "{\"line\":2,\"cells\":{\"name\":\"a\\\"b\",\"class\":\"f\",\"weight\":\"50\"},\"friction_a\":695,"
        "\"friction_0\":0,\"friction_mph\":1,\"friction_t\":3.07,\"friction_exponent\":1.8,\"friction_line\":\""))
        << describe(json);
    EXPECT_NE(json.standardOutput.find(std::string(kLineEnd) + "{\"line\":3,\"cells\":{\"name\":\"c\",\"class\":\"x\",\"weight\":\"1\"},"
                                             "\"friction_a\":null,"),
              std::string::npos)
        << describe(json);
    EXPECT_EQ(lineCount(json.standardOutput), 2U) << describe(json);
}

TEST(CommandLineBatchFormats, TheReadmeFleetFromASemicolonExportGivesItsCsv) {
    const TableFile fleet("sep=;\r\n"
                          "Name;Class;Number of axles;Weight (t);Frontal area [m2];Drag coefficient;Length (m)\r\n"
                          "Road engine 3001;Locomotive;4;100;10;;\r\n"
                          "Coach 12;Passenger car;;50;;;\r\n"
                          "Boxcar 7;Freight car;4;52,5;;;\r\n"
                          "Spine car;TOFC;;30;;;\r\n"
                          "Power car;High speed locomotive;4;68;10;0,8;\r\n"
                          ";;;;;;\r\n"
                          "Trailer;High speed passenger car;4;50;;;25\r\n"
                          "Ore car;Freight car;4;50000;;;\r\n");
    const TableFile output("");
    const ProgramOutcome outcome =
        runArguments({"--batch", fleet.path(), "--format", "csv", "--output", output.path()});
    EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput, "") << describe(outcome);
    EXPECT_EQ(outcome.standardError, std::string(kPrefix) + fleet.path() +
                                         ":10: warning: weight: \"50000\" is above 1000 t (in kilograms? the weight "
                                         "is in metric tons)" +
                                         std::string(kLineEnd))
        << describe(outcome);
    // Opened in binary mode, so that the CR LF taken from the table is compared as it stands in
    // the file and is not turned into "\n" on Windows.
    std::ifstream written(output.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    // In the table's own dialect: its sep= line, semicolons, decimal commas in the values (the
    // line keeps its digits), its CR LF on every platform.
    const std::string expected =
        "sep=;\r\n"
        "Name;Class;Number of axles;Weight (t);Frontal area [m2];Drag coefficient;Length "
        "(m);friction_a;friction_0;friction_mph;friction_t;friction_exponent;friction_line;status;message\r\n"
        "Road engine 3001;Locomotive;4;100;10;;;1156;0;1;14,09;1,8;1156N/m/s          0            1mph          "
        "14.09N/m/s     1.8;ok;\r\n"
        "Coach 12;Passenger car;;50;;;;836;0;1;2,80;1,8; 836N/m/s          0            1mph          2.80N/m/s     "
        "1.8;ok;\r\n"
        "Boxcar 7;Freight car;4;52,5;;;;714;0;1;3,09;1,8; 714N/m/s          0            1mph          3.09N/m/s "
        "    1.8;ok;\r\n"
        "Spine car;TOFC;;30;;;;443;0;1;9,86;1,8; 443N/m/s          0            1mph          9.86N/m/s     1.8;ok;\r\n"
        "Power car;High speed locomotive;4;68;10;0,8;;564;0;1;9,08;1,86; 564N/m/s          0            1mph    "
        "      9.08N/m/s     1.86;ok;\r\n"
        "Trailer;High speed passenger car;4;50;;;25;510;0;1;1,33;1,86; 510N/m/s          0            1mph          "
        "1.33N/m/s     1.86;ok;\r\n"
        "Ore car;Freight car;4;50000;;;;370325;0;1;404,29;1,8;370325N/m/s          0            1mph          "
        "404.29N/m/s     1.8;ok;\r\n";
    // The numeric columns use the table's decimal comma, as in 14,09, while the friction line
    // beside them keeps its point, 14.09N/m/s. The class cells come back as they were typed, and
    // the empty axles of the coach stay empty although 4 was used.
    EXPECT_EQ(content, expected);
    // The same vehicles in the dialogue give the same lines: Boxcar 7's 52,5 is 52.5 there.
    EXPECT_NE(content.find(dialogueLines("f4\r52.5\rn").substr(0, 62)), std::string::npos);
    // Only the first 62 characters of the dialogue's line are looked for. That leaves its CR LF
    // out, which does not occur at that place in the table, where a semicolon and the status
    // follow the line.
    EXPECT_NE(content.find(dialogueLines("hl4\r10\r0.8\r68\rn").substr(0, 62)), std::string::npos);
}

// One cell with a tab and a line feed in it. TSV writes them as \t and \n, so a record stays on
// one line and a tab is always a separator; hence the count of two lines. CSV keeps both as they
// are and relies on the quotes, so there the record still spans two lines.
TEST(CommandLineBatchFormats, ATabOrLineEndInACellIsEscapedInTsvAndQuotedInCsv) {
    const std::string_view table = "name,class,weight\n\"a\tb\nc\",f,50\n";
    const ProgramOutcome tsv = runArguments({"--batch", "-", "--format", "tsv"}, table);
    EXPECT_EQ(lineCount(tsv.standardOutput), 2U) << describe(tsv);
    EXPECT_NE(tsv.standardOutput.find("a\\tb\\nc\tf\t50\t"), std::string::npos) << describe(tsv);
    const ProgramOutcome csv = runArguments({"--batch", "-", "--format", "csv"}, table);
    EXPECT_NE(csv.standardOutput.find("\"a\tb\nc\",f,50,"), std::string::npos) // in the table's LF
        << describe(csv);
}

TEST(CommandLineLineEnds, ThePlatformsOutsideTheDialogueAndCrLfWhenAsked) {
    struct Case {
        std::vector<std::string> arguments;
        std::string_view input;
        // Left out in most cases, it is the platform's line end. Only the CSV cases that keep
        // their table's own line end name another, among them a lone "\r". --plain-csv gives that
        // up, and the case with it expects the platform's end again.
        std::string_view outputEnd = kLineEnd; // standard output's: csv keeps its table's
    };
    // The cases reach standard output and standard error by different ways: help, result, usage
    // error, warning, fault stop and each batch format. A mixture of good and malformed rows makes
    // one run write to both streams.
    const std::vector<Case> cases{
        {{"--version"}, ""},
        {{"--help"}, ""},
        {{"--class", "f", "--weight", "50"}, ""},
        {{"--class", "f", "--weight", "5O"}, ""},                       // a usage error
        {{"--class", "f", "--weight", "50000"}, ""},                    // a warning
        {{"--class", "p", "--weight", "+NAN"}, ""},                     // the fault stop
        {{"--batch", "-"}, "class,weight\nf,50\nf,5O\np,50\n"},
        {{"--batch", "-", "--format", "csv"}, "class,weight\nf,50\nf,5O\n", "\n"},
        {{"--batch", "-", "--format", "csv"}, "class,weight\r\nf,50\r\nf,5O\r\n", "\r\n"},
        {{"--batch", "-", "--format", "csv"}, "class,weight\rf,50\rf,5O\r", "\r"},
        {{"--batch", "-", "--format", "csv", "--plain-csv"}, "class,weight\rf,50\rf,5O\r"},
        {{"--batch", "-", "--format", "tsv"}, "class,weight\r\nf,50\r\n"},
        {{"--batch", "-", "--format", "json"}, "class,weight\nf,50\n"},
    };
    // Every line end is the one asked for: some, and no CR or LF but theirs.
    const auto endsAll = [](std::string_view text, std::string_view end) {
        std::string rest;
        std::size_t ends = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t found = std::min(text.find(end, at), text.size());
            rest += text.substr(at, found - at);
            ends += found < text.size() ? 1U : 0U;
            at = found + (found < text.size() ? end.size() : 0);
        }
        // Once all the wanted line ends are cut out, a CR or LF in the rest is a foreign one. For
        // the end "\n", the text "a\r\n" leaves "a\r" and fails; for "\r\n", a lone "\n" stays in
        // the rest and fails. An empty text passes, since many runs write to one stream only.
        return (ends > 0 || text.empty()) && rest.find_first_of("\r\n") == std::string::npos;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments) + " on \"" + printable(c.input) + "\"");
        const ProgramOutcome platform = runArguments(c.arguments, c.input);
        // As an empty text passes the check of its line ends, a run that wrote nothing at all
        // would pass twice. At least one of the two streams must hold something.
        EXPECT_GT(platform.standardOutput.size() + platform.standardError.size(), 0U) << describe(platform);
        EXPECT_TRUE(endsAll(platform.standardOutput, c.outputEnd)) << describe(platform);
        EXPECT_TRUE(endsAll(platform.standardError, kLineEnd)) << describe(platform);
        std::vector<std::string> arguments = c.arguments;
        // --crlf outranks both the platform and the table: even a CSV whose table ends its lines
        // in "\n" or "\r" must come out with CR LF. The status has to stay what it was, since the
        // option touches only the line ends.
        arguments.emplace_back("--crlf");
        const ProgramOutcome crlf = runArguments(arguments, c.input);
        EXPECT_EQ(crlf.exitStatus, platform.exitStatus) << describe(crlf);
        EXPECT_TRUE(endsAll(crlf.standardOutput, "\r\n")) << describe(crlf);
        EXPECT_TRUE(endsAll(crlf.standardError, "\r\n")) << describe(crlf);
    }
}

// Each vehicle is run twice. Without --strict the value is only warned of, and the vehicle keeps
// its own result; with it the same value is a usage error and nothing is written to standard
// output. The values lie just outside the limits, such as 25 axles, 1000.1 t, area 31, drag 11 and
// length 501.
TEST(CommandLineWarnings, AValueBeyondWhatVehiclesHaveIsWarnedOfAndRefusedWithStrict) {
    struct Case {
        std::vector<std::string> fields; // options after --class
        std::string_view named;         // in the warning
    };
    const std::vector<Case> cases{
        {{"f", "--axles", "0", "--weight", "50"}, "axles"},
        {{"f", "--axles", "2.5", "--weight", "50"}, "axles"},
        {{"f", "--axles", "25", "--weight", "50"}, "axles"},
        {{"f", "--weight", "0"}, "weight"},
        {{"f", "--weight", "-50"}, "weight"},
        {{"f", "--weight", "1000.1"}, "weight"},
        {{"f", "--weight", "50000"}, "kilograms"},
        {{"l", "--area", "0", "--weight", "100"}, "area"},
        {{"l", "--area", "31", "--weight", "100"}, "area"},
        {{"l", "--area", "10", "--drag", "0", "--weight", "100"}, "drag"},
        {{"l", "--area", "10", "--drag", "11", "--weight", "100"}, "drag"},
        {{"hp", "--weight", "50", "--length", "-1"}, "length"},
        {{"hp", "--weight", "50", "--length", "501"}, "length"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--class"};
        arguments.insert(arguments.end(), c.fields.begin(), c.fields.end());
        SCOPED_TRACE(joined(arguments));
        const ProgramOutcome warned = runArguments(arguments);
        EXPECT_TRUE(warned.standardError.starts_with(std::string(kPrefix) + "warning: --")) << describe(warned);
        EXPECT_NE(warned.standardError.find(c.named), std::string::npos) << describe(warned);
        // Only status 2 is excluded. Whether such a vehicle gets a line or is beyond the model's
        // reach is its own affair, and this test does not fix it.
        EXPECT_NE(warned.exitStatus, 2) << describe(warned); // the status is the vehicle's own
        arguments.emplace_back("--strict");
        const ProgramOutcome strict = runArguments(arguments);
        EXPECT_EQ(strict.exitStatus, 2) << describe(strict);
        EXPECT_EQ(strict.standardOutput, "") << describe(strict);
        EXPECT_NE(strict.standardError.find(c.named), std::string::npos) << describe(strict);
    }
    // The edges themselves are vehicles.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--class", "f", "--axles", "1", "--weight", "1000"},
          {"--class", "f", "--axles", "24", "--weight", "0.001"},
          {"--class", "l", "--area", "30", "--drag", "10", "--weight", "100"},
          {"--class", "hp", "--weight", "50", "--length", "500", "--strict"}}) {
        // Limits count as within the range: 1 and 24 axles, 1000 t, area 30, drag 10 and length
        // 500 give no warning. The last case has --strict as well, so a limit treated as outside
        // would show in the status too.
        SCOPED_TRACE(joined(arguments));
        const ProgramOutcome outcome = runArguments(arguments);
        EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
        EXPECT_EQ(outcome.standardError, "") << describe(outcome);
    }
    // In the batch: the row and the field named, the row's line as it would be; with --strict
    // the row is malformed and keeps its place.
    const std::string_view table = "class,axles,weight\nf,4,50\nf,2.5,50\nf,4,50\n";
    const ProgramOutcome batch = runArguments({"--batch", "-"}, table);
    EXPECT_EQ(batch.exitStatus, 0) << describe(batch);
    EXPECT_EQ(lineCount(batch.standardOutput), 3U) << describe(batch);
    // In a batch the warning names the column "axles" and not the option "--axles", and gives the
    // line. The row's result is still written, so there are three lines on standard output for the
    // three rows.
    EXPECT_EQ(batch.standardError, std::string(kPrefix) + "standard input:3: warning: axles: \"2.5\" is not a whole "
                                                          "number from 1 to 24" + std::string(kLineEnd))
        << describe(batch);
    // The count of four is the header and all three rows. The refused row is not dropped but
    // stands between the good ones with empty values and the status "malformed", so the output can
    // still be set beside the input row by row.
    const ProgramOutcome strict = runArguments({"--batch", "-", "--strict", "--format", "csv"}, table);
    EXPECT_EQ(strict.exitStatus, 2) << describe(strict);
    EXPECT_EQ(lineCount(strict.standardOutput), 4U) << describe(strict);
    EXPECT_NE(strict.standardOutput.find("\nf,2.5,50,,,,,,,malformed,\"axles: \"\"2.5\"\" is not a whole number"),
              std::string::npos)
        << describe(strict);
}

// A name close to a known one gets a suggestion, and the list of valid names is given in any case.
// "zzz" is near to none, so it must get the list alone. The suggestion for "frieght car", one of
// the menu's wordings, is the short name freight.
TEST(CommandLineSuggestions, AnUnknownNameGetsTheNearestAndTheValidOnes) {
    struct Case {
        std::vector<std::string> arguments;
        std::string_view input;
        std::string_view suggested; // empty: no suggestion
        std::string_view listed;
    };
    const std::vector<Case> cases{
        {{"--class", "freigth", "--weight", "50"}, "", "did you mean freight?", "tofc"},
        {{"--class", "locomotiv", "--weight", "50"}, "", "did you mean locomotive?", "tofc"},
        {{"--class", "high-speed-locomotve", "--weight", "50"}, "", "did you mean high-speed-locomotive?", "tofc"},
        {{"--class", "zzz", "--weight", "50"}, "", "", "locomotive"},
        {{"--wieght", "50"}, "", "did you mean --weight?", "--class"},
        {{"--clas", "f"}, "", "did you mean --class?", "--batch"},
        {{"--format=jsn", "--batch", "-"}, "", "did you mean json?", "tsv"},
        {{"--batch", "-"}, "class,weight\npasenger,50\n", "did you mean passenger?", "freight"},
        {{"--batch", "-"}, "class,weight\nfrieght car,50\n", "did you mean freight?", "freight"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const ProgramOutcome outcome = runArguments(c.arguments, c.input);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        // On the command line the Try line follows; a row of a batch has its message alone.
        EXPECT_EQ(lineCount(outcome.standardError), c.input.empty() ? 2U : 1U) << describe(outcome);
        // The empty case needs a branch of its own, since a search for an empty text always
        // succeeds. Here the words "did you mean" must be missing altogether.
        if (c.suggested.empty()) {
            EXPECT_EQ(outcome.standardError.find("did you mean"), std::string::npos) << describe(outcome);
        } else {
            EXPECT_NE(outcome.standardError.find(c.suggested), std::string::npos) << describe(outcome);
        }
        EXPECT_NE(outcome.standardError.find(c.listed), std::string::npos) << describe(outcome);
    }
}

TEST(CommandLineBatchInput, AFileThatIsNoCsvIsNamedSoWithHowToExportOne) {
    struct Case {
        std::string_view name;
        std::string table;
        std::string_view said;
    };
    // Strings that contain zero bytes are built with their length given; from a plain literal
    // std::string would stop at the first zero and the table would lose the part that matters. The
    // name of each case says what kind of file its first bytes are taken from.
    const std::vector<Case> cases{
        {"a zip (.xlsx, .ods)", std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "[Content_Types].xml", "zip"},
        {"an .xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), ".xls"},
        {"a .gnumeric workbook (gzip)", std::string("\x1F\x8B\x08\x00\0\0\0\0", 8), "gzip"},
        {"an .fods workbook (XML)", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document>\n", "XML"},
        {"a spreadsheet saved as a web page", "\xEF\xBB\xBF<!DOCTYPE html>\n<html><table>\n", "web page"},
        {"NUL bytes (a program, not a table)", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0>\0", 20), "NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOutcome outcome = runArguments({"--batch", "-"}, c.table);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, "") << describe(outcome);
        EXPECT_NE(outcome.standardError.find(c.said), std::string::npos) << describe(outcome);
        // Naming the kind of file is not enough; the message must also say what to do about it. It
        // remains a single line, without the pointer to the help, since the table is at fault and
        // not the command line.
        EXPECT_NE(outcome.standardError.find("export it"), std::string::npos) << describe(outcome);
        EXPECT_EQ(lineCount(outcome.standardError), 1U) << describe(outcome);
    }
}

TEST(CommandLineBatchInput, ARecordBeyondOneMebibyteIsMalformedAndTheBatchGoesOn) {
    const std::string line = platformLines(dialogueLines("f4\r50\rn"));
    const std::string big(kMebibyte + 10, '5');
    const TableFile table("class,axles,weight,notes\nf,4,50,\nf,4,50," + big + "\nf,4,50,\"" + big + "\n" + big + "\"\nf,4,50,\n");
    const ProgramOutcome outcome = runArguments({"--batch", table.path()});
    EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput, line + line) << describe(outcome);
    const std::string at = std::string(kPrefix) + table.path() + ":";
    // (The record as a whole, not one of its columns.)
    EXPECT_EQ(outcome.standardError, at + "3: the record is longer than 1 MiB" + std::string(kLineEnd) + at +
                                         "4: the record is longer than 1 MiB" + std::string(kLineEnd))
        << describe(outcome);
}

// 200 characters are cut to the first 40 and "...", both inside the quotes. The cut must work
// alike for a cell of a table, the value of a number option and the value of --class. The table is
// passed in each case, though only the batch run reads it.
TEST(CommandLineBatchInput, AMessageQuotesAFewDozenCharactersOfACell) {
    const std::string cell(200, 'x');
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--batch", "-"}, {"--class", "f", "--weight", cell}, {"--class", cell, "--weight", "1"}}) {
        SCOPED_TRACE(joined(arguments).substr(0, 60));
        const ProgramOutcome outcome = runArguments(arguments, "class,weight\nf," + cell + "\n");
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        EXPECT_NE(outcome.standardError.find("\"" + std::string(40, 'x') + "...\""), std::string::npos)
            << describe(outcome);
        // The limit leaves room for the fixed words, the list of classes and the pointer to the
        // help, but would be passed if the long value were repeated in full a few times.
        EXPECT_LT(outcome.standardError.size(), 400U) << describe(outcome);
    }
}

#ifdef VELMORA_POSIX_CHILD // /dev/zero; signals
// /dev/zero never ends and holds no line end, so the program has to decide from the first bytes it
// has read. A reader that waited for the end of the input or of a record would not return.
TEST(CommandLineBatchInput, DevZeroEndsWithAClearMessage) {
    const ProgramOutcome outcome = runArguments({"--batch", "/dev/zero"});
    EXPECT_TRUE(outcome.exited) << describe(outcome);
    EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
    EXPECT_NE(outcome.standardError.find("NUL bytes"), std::string::npos) << describe(outcome);
}


// Files in the folder of path whose names start with its name and a point (the temporary ones).
std::size_t filesBeside(const std::string& path) {
    const std::filesystem::path target(path);
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
        // For a target "out.csv" this counts "out.csv.tmp" but not "out.csv" itself, which lacks
        // the second point. The results are written to such a neighbour first and renamed over the
        // target, so anything counted here has been left behind.
        count += entry.path().filename().string().starts_with(target.filename().string() + ".") ? 1U : 0U;
    }
    return count;
}

// The output file goes through four endings in turn: interrupted, finished with a malformed row, a
// single vehicle, and a folder that does not exist. The order matters, as each check of the
// content relies on what the step before it left in the same file.
TEST(CommandLineOutputFile, ReplacedOnlyWhenTheBatchHasRunToItsEnd) {
    const TableFile output("the old results\n");
    const std::string& path = output.path();
    const std::string line = platformLines(dialogueLines("f4\r50\rn"));

    // Interrupted while the table is still coming: the old file stays, no new one is left.
    ProgramRun interrupted("class,weight\nf,50\n",
                           {.arguments = {"--batch", "-", "--output", path}, .keepInputOpen = true});
    // The input is kept open, so the batch has read its row and waits for more when the signal
    // comes. Without this wait the signal could arrive before the temporary file exists, and the
    // check that none is left would show nothing.
    ASSERT_TRUE(interrupted.waitUntilWaitingForKey()) << "the batch never waited for more of its table";
    interrupted.sendSignal(SIGINT);
    const ProgramOutcome stopped = interrupted.finish();
    EXPECT_FALSE(stopped.exited && stopped.exitStatus == 0) << describe(stopped);
    EXPECT_EQ(fileContent(path), "the old results\n");
    // On SIGINT the handler removes the file registered as unfinished before it ends the process,
    // so no neighbour may remain. The target was never touched, which the check before this one
    // shows.
    EXPECT_EQ(filesBeside(path), 0U) << "a temporary file was left";

    // Run to its end: replaced, malformed rows and all; nothing on standard output.
    const ProgramOutcome done = runArguments({"--batch", "-", "--output", path, "--format", "csv"},
                                             "class,weight\nf,50\nf,5O\n");
    // A malformed row gives status 2 but does not hold back the file: the batch did reach the end
    // of its table. The three lines are the header, the good row and the malformed one.
    EXPECT_EQ(done.exitStatus, 2) << describe(done);
    EXPECT_EQ(done.standardOutput, "") << describe(done);
    EXPECT_EQ(lineCount(fileContent(path)), 3U) << fileContent(path);
    EXPECT_EQ(filesBeside(path), 0U);

    // One vehicle; and a place that cannot take the file.
    const ProgramOutcome one = runArguments({"--class", "f", "--weight", "50", "--output", path});
    EXPECT_EQ(one.exitStatus, 0) << describe(one);
    EXPECT_EQ(fileContent(path), line);
    const ProgramOutcome nowhere = runArguments({"--class", "f", "--weight", "50", "--output", "/nonexistent/out.csv"});
    // A place that cannot take the file is an error with status 2 that names the path. It is not
    // status 1, which stands for output that was lost while being written.
    EXPECT_EQ(nowhere.exitStatus, 2) << describe(nowhere);
    EXPECT_NE(nowhere.standardError.find("/nonexistent/out.csv"), std::string::npos) << describe(nowhere);
}
#endif

#ifdef VELMORA_POSIX_CHILD // ptys
// Everything a pty's master side has received so far.
std::string receivedBy(int master) {
    std::string received;
    for (;;) {
        // poll waits up to 50 ms for more, so the loop returns once the terminal has been quiet
        // for that long, and a terminal that received nothing costs one such wait. A read of 0 or
        // less, as after the other side has closed, ends it too.
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) {
            return received;
        }
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            return received;
        }
        received.append(buffer, static_cast<std::size_t>(got));
    }
}

// The command line mode must never draw on a terminal or change its settings, even when it has
// one. Each command is run without a terminal and with one, and the status and both streams are
// compared.
TEST(CommandLineTerminal, RunsTheSameWithAControllingTerminalAndLeavesItAlone) {
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    // ttyname returns a pointer to a buffer of its own that a later call may overwrite, so the
    // name is copied into a string at once. The program is given the terminal by this name.
    const std::string terminal = ttyname(slave);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    const std::vector<std::vector<std::string>> commandLines{
        {"--class", "freight", "--weight", "50"},       {"--class", "freight", "--weight", "5O"},
        {"--class", "p", "--weight", "+NAN"},           {"--class", "f", "--weight", "50000000"},
        {"--help"},
    };
    for (const std::vector<std::string>& arguments : commandLines) {
        SCOPED_TRACE(joined(arguments));
        const ProgramOutcome alone = runArguments(arguments);
        const ProgramOutcome withTerminal = runProgram("", {.arguments = arguments, .terminal = terminal});
        EXPECT_TRUE(withTerminal.exited) << describe(withTerminal);
        EXPECT_EQ(withTerminal.exitStatus, alone.exitStatus) << describe(withTerminal);
        EXPECT_EQ(withTerminal.standardOutput, alone.standardOutput) << describe(withTerminal);
        EXPECT_EQ(withTerminal.standardError, alone.standardError) << describe(withTerminal);
        // The master side receives whatever is written to the terminal. Standard output and
        // standard error go elsewhere in these runs, so a single byte here would mean that the
        // program had opened the terminal itself.
        EXPECT_EQ(receivedBy(master), "") << "the program wrote to its terminal";
        termios after{};
        ASSERT_EQ(tcgetattr(slave, &after), 0);
        // The three groups of flags hold what a raw mode changes: echo and line editing, the
        // treatment of carriage returns on input, and the translation of line feeds on output.
        // Reading them through the slave, which the test keeps open, shows what the program left
        // behind after its end.
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
    }
    // The check above can see a program that uses its terminal: the dialogue draws on it.
    ProgramRun dialogue("", {.terminal = terminal});
    ASSERT_TRUE(dialogue.waitUntilWaitingForKey()) << "the dialogue never waited for a key";
    // Writing to the master acts as typing on the terminal. It is done only once the dialogue
    // waits for a key, so the keys reach a program that is ready to read them.
    ASSERT_EQ(write(master, "zkn", 3), 3);
    const ProgramOutcome ended = dialogue.finish();
    EXPECT_TRUE(ended.exited && ended.exitStatus == 0) << describe(ended);
    EXPECT_NE(receivedBy(master), "") << "the dialogue drew nothing on the terminal";
    close(slave);
    close(master);
}
#endif

} // namespace
