// The whole program on a pty shared with a shell: standard descriptors closed at start, job
// control, settings another program changed, keys from a terminal that is not the controlling
// one, hang-ups, a stalled output, keys typed ahead, and the bytes a screen and an echo cost.
#include "support/command_line.h"
#include "support/emulated_terminal.h"
#include "support/run_program.h"
#include "support/terminal_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr char kFreightLine[] = " 695N/m/s          0            1mph          3.07N/m/s     1.8\r\n";
constexpr char kMenuQuestion[] = "What type of rail unit is this?";

bool sameSettings(const termios& left, const termios& right) {
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag && left.c_cflag == right.c_cflag &&
           left.c_lflag == right.c_lflag && std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0;
}

TEST(SharedTerminal, StandardDescriptorsClosedAtStartAreNeverReused) {
    struct Case {
        const char* name;
        std::vector<int> closed;
        std::string keys;
        int status;
        std::string shown;    // on the terminal
        std::string notShown; // not on the terminal
    };
    const Case cases[] = {
        // No keys can come: the run ends at the class menu, instead of reading its own pipe.
        {"standard input and output", {0, 1}, "", 0, kMenuQuestion, "Floating point error"},
        {"standard input", {0}, "", 0, kMenuQuestion, "695N/m/s"},
        // A line that cannot be written, as to /dev/full; it never lands on the terminal.
        {"standard output", {1}, "f4\r50\rn", 1, "the result line could not be written", "695N/m/s"},
        // The fault's message is lost, never written onto the terminal.
        {"standard error", {2}, "f4\r+NAN\r", 3, "What is the weight", "Floating point error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalRun run({.closed = c.closed, .limit = 5000ms});
        run.type(c.keys);
        const ProgramOutcome outcome = run.finish();
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, c.status) << describe(outcome);
        EXPECT_NE(outcome.standardError.find(c.shown), std::string::npos) << printable(outcome.standardError);
        EXPECT_EQ(outcome.standardError.find(c.notShown), std::string::npos) << printable(outcome.standardError);
        EXPECT_TRUE(sameSettings(run.settings(), run.settingsBefore()));
    }
}

TEST(SharedTerminal, EachResultLineIsWrittenOutAsSoonAsItIsComplete) {
    ProgramRun run("f4\r50\ry", {.keepInputOpen = true});
    ASSERT_TRUE(run.waitUntilWaitingForKey());
    EXPECT_EQ(run.standardOutputNow(), kFreightLine); // not held back for more lines
    run.sendSignal(SIGKILL);
    const ProgramOutcome outcome = run.finish();
    EXPECT_EQ(outcome.signal, SIGKILL);
    EXPECT_EQ(outcome.standardOutput, kFreightLine);
}

TEST(SharedTerminal, InTheBackgroundTheProgramLeavesTheTerminalAloneUntilBroughtToTheForeground) {
    TerminalRun run({.background = true});
    // Started with `&`: stopped as it wants its terminal, having sent it nothing.
    ASSERT_TRUE(run.waitForState('T'));
    EXPECT_EQ(run.output(), "");
    EXPECT_TRUE(sameSettings(run.settings(), run.settingsBefore()));
    // bg (or kill -CONT): still in the background, so it stops again, still without a byte.
    run.continueInBackground();
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(run.waitForState('T'));
    EXPECT_EQ(run.output(), "");
    EXPECT_TRUE(sameSettings(run.settings(), run.settingsBefore()));
    // fg: the dialogue, in raw mode.
    run.foreground();
    ASSERT_TRUE(run.waitForOutput(kMenuQuestion));
    EXPECT_TRUE(run.raw());
    run.type("f4\r50\rn");
    const ProgramOutcome outcome = run.finish();
    EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput, kFreightLine);
    EXPECT_TRUE(sameSettings(run.settings(), run.settingsBefore()));
}

TEST(SharedTerminal, SuspendedThenContinuedInTheBackgroundItStaysOffTheTerminal) {
    TerminalRun run;
    ASSERT_TRUE(run.waitForOutput(kMenuQuestion));
    run.sendSignal(SIGTSTP);
    ASSERT_TRUE(run.waitForState('T'));
    EXPECT_TRUE(sameSettings(run.settings(), run.settingsBefore()));
    std::this_thread::sleep_for(50ms);
    run.mark();
    run.continueInBackground();
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(run.waitForState('T'));
    EXPECT_EQ(run.sinceMark(), "");
    EXPECT_TRUE(sameSettings(run.settings(), run.settingsBefore()));
    run.foreground();
    ASSERT_TRUE(run.waitForOutput(kMenuQuestion)); // repainted
    EXPECT_TRUE(run.raw());
    run.type("zkn");
    EXPECT_EQ(run.finish().exitStatus, 0);
    EXPECT_TRUE(sameSettings(run.settings(), run.settingsBefore()));
}

// Another program on the same terminal (a second instance in a pipeline, say) set the terminal
// after this one did: at the end those settings are not this program's to undo.
TEST(SharedTerminal, SettingsAnotherProgramSetSinceAreLeftAlone) {
    TerminalRun run;
    ASSERT_TRUE(run.waitForOutput(kMenuQuestion));
    ASSERT_TRUE(run.waitUntilWaitingForKey());
    termios other = run.settings(); // a raw mode of its own, so the keys still come one by one
    other.c_cc[VERASE] = 8;
    other.c_iflag |= IXANY;
    ASSERT_EQ(tcsetattr(run.terminal(), TCSANOW, &other), 0);
    run.type("zkn");
    EXPECT_EQ(run.finish().exitStatus, 0);
    EXPECT_TRUE(sameSettings(run.settings(), other));
}

TEST(SharedTerminal, KeysFromATerminalThatIsNotTheControllingOne) {
    struct Case {
        const char* name;
        std::string keys;
        bool hangUp;
        int status;
        std::string lines;
    };
    const Case cases[] = {
        {"the whole dialogue", "f4\r50\rn", false, 0, kFreightLine},
        // Without the terminal's interrupt (it would go to the shell's job), byte 3 is Ctrl-C.
        {"Ctrl-C at the class menu", "\x03", false, 130, ""},
        {"Ctrl-C after a line", "f4\r50\ry\x03", false, 130, kFreightLine},
        // The terminal's end is a hang-up, not the end of a key script: no line for a weight
        // never confirmed.
        {"hang-up in the middle of an answer", "f4\r5", true, 129, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalRun run({.controlling = false, .limit = 5000ms});
        ASSERT_TRUE(run.waitForOutput(kMenuQuestion)) << "the dialogue is shown on the key terminal";
        run.type(c.keys);
        if (c.hangUp) {
            ASSERT_TRUE(run.waitForOutput("What is the weight"));
            ASSERT_TRUE(run.waitUntilWaitingForKey());
            run.hangUp();
        }
        const ProgramOutcome outcome = run.finish();
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, c.status) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, c.lines);
        if (!c.hangUp) {
            EXPECT_TRUE(sameSettings(run.settings(), run.settingsBefore()));
        }
    }
}

TEST(SharedTerminal, ContinuedWhileItsOutputIsStalledItTakesTheTerminalBackAtOnce) {
    // A one-page pipe that nobody reads: the program soon waits for room to write a line, with
    // the keys of later vehicles still unread on the terminal.
    TerminalRun run({.outputPipeCapacity = 4096, .limit = 20000ms});
    std::string keys = "f4\r50\r";
    for (int vehicle = 1; vehicle < 70; ++vehicle) {
        keys += "yf4\r50\r";
    }
    ASSERT_TRUE(run.waitForOutput(kMenuQuestion));
    run.type(keys + "n");
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!(run.unreadOutput() > 0 && run.unreadKeys() > 0 && run.waitUntilAsleep()) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(run.unreadKeys(), 0U);
    run.sendSignal(SIGTSTP);
    ASSERT_TRUE(run.waitForState('T'));
    EXPECT_TRUE(sameSettings(run.settings(), run.settingsBefore()));
    run.foreground();
    // Raw mode comes back as soon as the program continues; the limit only ends a test that
    // would otherwise wait for ever.
    bool rawAgain = false;
    for (const auto rawBy = std::chrono::steady_clock::now() + 10s; !rawAgain && std::chrono::steady_clock::now() < rawBy;) {
        std::this_thread::sleep_for(10ms);
        rawAgain = run.raw();
    }
    EXPECT_TRUE(rawAgain) << "raw mode comes back only when the output drains";
    EXPECT_GT(run.unreadKeys(), 0U); // still waiting for room
    const ProgramOutcome outcome = run.finish();
    EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput.size(), 70 * std::strlen(kFreightLine));
    EXPECT_TRUE(sameSettings(run.settings(), run.settingsBefore()));
}

TEST(SharedTerminal, KeysTypedAheadAfterTheLastOneStayForTheShell) {
    TerminalRun run;
    ASSERT_TRUE(run.waitForOutput(kMenuQuestion));
    run.type("f4\r50\rnecho typed ahead\r"); // in one burst, as a fast typist or a paste
    const ProgramOutcome outcome = run.finish();
    EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput, kFreightLine);
    EXPECT_EQ(run.leftInTerminal(), "echo typed ahead\r");
}

TEST(SharedTerminal, AnEchoedKeyCostsItsOwnBytesAndANewScreenAFewDozen) {
    TerminalRun run;
    ASSERT_TRUE(run.waitForOutput(kMenuQuestion));
    ASSERT_TRUE(run.waitUntilWaitingForKey());
    run.mark();
    run.type("f");
    ASSERT_TRUE(run.waitForOutput("How many axles"));
    ASSERT_TRUE(run.waitUntilWaitingForKey());
    // The echoed f, then the questionnaire's screen: one erase and the question's text.
    const std::string screen = run.sinceMarkOnceWaitingForKey();
    std::size_t erases = 0;
    for (std::size_t at = screen.find("\x1b[2J"); at != std::string::npos; at = screen.find("\x1b[2J", at + 1)) {
        ++erases;
    }
    EXPECT_EQ(erases, 1U) << printable(screen);
    EXPECT_LT(screen.size(), 150U) << printable(screen);
    // Each digit of the answers: the key's own byte, nothing else. (Enter ends the number, so
    // the next question comes with its echo.)
    auto echoOf = [&](const char* key) {
        run.mark();
        run.type(key);
        return run.sinceMarkOnceWaitingForKey();
    };
    EXPECT_EQ(echoOf("4"), "4");
    run.type("\r");
    ASSERT_TRUE(run.waitForOutput("What is the weight"));
    ASSERT_TRUE(run.waitUntilWaitingForKey());
    EXPECT_EQ(echoOf("5"), "5");
    EXPECT_EQ(echoOf("0"), "0");
    std::cout << "[ bytes    ] a new screen " << screen.size() << ", an echoed key 1\n";
    run.type("\rn");
    EXPECT_EQ(run.finish().standardOutput, " 695N/m/s          0            1mph          3.07N/m/s     1.8\r\n");
}

TEST(SharedTerminal, NoColourLeavesTheScreenTheCursorAndTheBlinking) {
    struct Case {
        const char* value;
        bool colours;
    };
    for (const Case c : {Case{"1", false}, Case{"", true}}) {
        SCOPED_TRACE(c.value);
        TerminalRun run({.environment = {std::string("NO_COLOR=") + c.value}});
        ASSERT_TRUE(run.waitForOutput(kMenuQuestion));
        run.type("zkn");
        const ProgramOutcome outcome = run.finish();
        const std::string& shown = outcome.standardError;
        EmulatedTerminal terminal;
        terminal.feed(shown);
        // The closing banner in white, or in the terminal's own colours; the typed keys blink,
        // with or without colours; the cursor was an underline.
        const EmulatedCell& thanks = terminal.at(31, 1);
        EXPECT_EQ(thanks.glyph, U'T');
        EXPECT_EQ(thanks.foreground, c.colours ? 97 : -1) << printable(shown);
        EXPECT_EQ(thanks.background, c.colours ? 40 : -1);
        EXPECT_EQ(shown.find("\x1b[0;9") != std::string::npos || shown.find(";40") != std::string::npos, c.colours);
        EXPECT_NE(shown.find(c.colours ? "\x1b[93;5m" : "\x1b[5m"), std::string::npos) << printable(shown);
        EXPECT_NE(shown.find("\x1b[3 q"), std::string::npos);
        EXPECT_EQ(terminal.unknown(), std::vector<std::string>{});
    }
}

} // namespace

namespace {

TEST(SharedTerminal, ATerminalThatTakesNoEscapeSequencesIsToldSoAndLeftUntouched) {
    for (const char* term : {"TERM=dumb", "TERM="}) {
        SCOPED_TRACE(term);
        TerminalRun run({.environment = {term}, .limit = 5000ms});
        const ProgramOutcome outcome = run.finish();
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, "");
        // The message alone, through the terminal's own line ends: no screen, no sequence.
        EXPECT_EQ(outcome.standardError, "velmora-friction: this terminal (TERM is dumb or empty) cannot show the "
                                         "dialogue; --class or --batch gives result lines without it (--help shows "
                                         "how)\r\r\n")
            << printable(outcome.standardError);
        EXPECT_TRUE(sameSettings(run.settings(), run.settingsBefore()));
    }
}

TEST(SharedTerminal, OnATerminalThatTakesNoEscapeSequencesTheCommandLineAndKeyScriptsStillRun) {
    // The command line shows no console, wherever it runs.
    TerminalRun run({.environment = {"TERM=dumb"}, .arguments = {"--class", "f", "--weight", "50"}});
    const ProgramOutcome outcome = run.finish();
    EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput, " 695N/m/s          0            1mph          3.07N/m/s     1.8\n"); // LF: the command line's
    // Keys from a pipe: the dialogue in memory, as before.
    for (const char* term : {"TERM=dumb", "TERM="}) {
        SCOPED_TRACE(term);
        const ProgramOutcome script = runProgram("f4\r50\rn", {.environment = {term}});
        EXPECT_TRUE(script.exited && script.exitStatus == 0) << describe(script);
        EXPECT_EQ(script.standardOutput, kFreightLine);
        EXPECT_EQ(script.standardError, "");
    }
    // TERM not set at all says nothing of the terminal: the dialogue is shown.
    TerminalRun unset({.environment = {"TERM"}});
    ASSERT_TRUE(unset.waitForOutput(kMenuQuestion));
    unset.type("zkn");
    EXPECT_EQ(unset.finish().exitStatus, 0);
}

} // namespace

namespace {

// Every signal whose default action ends the program and that can be caught: the lines computed
// before are written out, the terminal is left as it was (its settings, the cursor shown, lines
// wrapped again), and the program ends as the signal would have ended it, so that a shell sees
// the signal's own status; SIGHUP, SIGINT and SIGTERM end it with 128 plus the signal's number,
// as before.
TEST(SharedTerminal, EverySignalThatEndsTheProgramLeavesTheTerminalAsItWas) {
    // The signals that dump core would leave a core file in the folder the test runs in.
    const rlimit noCore{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    struct Case {
        int signal;
        bool byExit; // ends with 128 + the signal, by exit
    };
    std::vector<Case> cases{
        {SIGHUP, true},   {SIGINT, true},     {SIGTERM, true},   {SIGQUIT, false}, {SIGUSR1, false},
        {SIGUSR2, false}, {SIGALRM, false},   {SIGVTALRM, false}, {SIGPROF, false}, {SIGXCPU, false},
        {SIGSYS, false},  {SIGTRAP, false},   {SIGABRT, false},
#ifdef SIGPOLL
        {SIGPOLL, false},
#endif
#ifdef SIGSTKFLT
        {SIGSTKFLT, false},
#endif
#ifdef SIGPWR
        {SIGPWR, false},
#endif
    };
#ifdef SIGRTMIN
    // (An emulator keeps real-time signals for itself, and numbers the others' its own way.)
    if (std::string_view(VELMORA_LAUNCHER).empty()) {
        cases.push_back({SIGRTMIN, false});
        cases.push_back({SIGRTMAX, false});
    }
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        TerminalRun run;
        ASSERT_TRUE(run.waitForOutput(kMenuQuestion));
        run.type("f4\r50\ry");
        ASSERT_TRUE(run.waitUntilWaitingForKey());
        run.mark();
        run.sendSignal(c.signal);
        const ProgramOutcome outcome = run.finish();
        if (c.byExit) {
            EXPECT_TRUE(outcome.exited) << describe(outcome);
            EXPECT_EQ(outcome.exitStatus, 128 + c.signal) << describe(outcome);
        } else {
            EXPECT_FALSE(outcome.exited) << describe(outcome);
            EXPECT_EQ(outcome.signal, c.signal) << describe(outcome);
        }
        EXPECT_EQ(outcome.standardOutput, kFreightLine);
        EXPECT_TRUE(sameSettings(run.settings(), run.settingsBefore()));
        // What the terminal was sent, all of it, leaves it as a terminal starts.
        EmulatedTerminal terminal;
        terminal.feed(run.output());
        EXPECT_TRUE(terminal.cursorVisible());
        EXPECT_TRUE(terminal.autowrap());
        EXPECT_EQ(terminal.cursorShape(), 0);
        EXPECT_EQ(terminal.pen().foreground, -1);
        EXPECT_EQ(terminal.pen().background, -1);
        EXPECT_FALSE(terminal.pen().blink);
    }
}

} // namespace

namespace {

// A csv written to a terminal is for the eye: no byte-order mark (which a terminal would show, or
// hide), though the table had one and a file of the same csv would.
TEST(SharedTerminal, ACsvToATerminalHasNoByteOrderMark) {
    const TableFile table("\xEF\xBB\xBF" "class;axles;weight\nf;4;50\n");
    TerminalRun run({.outputToTerminal = true, .arguments = {"--batch", table.path(), "--format", "csv"}});
    const ProgramOutcome outcome = run.finish();
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0) << describe(outcome);
    const std::string shown = run.output();
    EXPECT_NE(shown.find("class;axles;weight;friction_a"), std::string::npos) << printable(shown);
    EXPECT_EQ(shown.find("\xEF\xBB\xBF"), std::string::npos) << printable(shown);
    const ProgramOutcome toFile = runArguments({"--batch", table.path(), "--format", "csv"});
    EXPECT_TRUE(toFile.standardOutput.starts_with("\xEF\xBB\xBF")) << describe(toFile); // (the mark is the table's)
}

} // namespace

