// What each screen of the dialogue costs on a terminal: the program on a pty, typed key by key,
// every byte it sends counted per screen and shown on a terminal in memory, which must then
// show, cell for cell and with the cursor in its place, the screen that the same keys give the
// console headless.
#include "support/emulated_terminal.h"
#include "support/headless.h"
#include "support/run_program.h"
#include "support/terminal_run.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// A terminal's screen, from the first key that shows it to the last one before the next.
struct Step {
    const char* keys;
    const char* screen; // the screen these keys lead to
};

// Every screen of the dialogue: the start screen, each questionnaire with each of its questions,
// each result, the class menu, the high-speed menu and the closing banner; standard output is
// the terminal, so each result line shows on its screen.
const std::vector<Step> kSteps = {
    {"l", "the locomotive questionnaire"},
    {"4\r", "its frontal area, with the hint"},
    {"10\r", "its drag coefficient"},
    {"1\r", "its weight"},
    {"50\r", "the locomotive's result and the question to go on"},
    {"y", "the class menu"},
    {"p", "the passenger car questionnaire"},
    {"4\r", "its weight"},
    {"50\r", "the passenger car's result"},
    {"y", "the class menu"},
    {"f", "the freight car questionnaire"},
    {"4\r", "its weight"},
    {"50\r", "the freight car's result"},
    {"y", "the class menu"},
    {"t", "the TOFC car questionnaire"},
    {"4\r", "its weight"},
    {"50\r", "the TOFC car's result"},
    {"y", "the class menu"},
    {"h", "the high-speed menu"},
    {"l", "the high-speed locomotive questionnaire"},
    {"4\r", "its frontal area, with the hint"},
    {"10\r", "its drag coefficient"},
    {"1\r", "its weight"},
    {"50\r", "the high-speed locomotive's result"},
    {"y", "the class menu"},
    {"h", "the high-speed menu"},
    {"p", "the high-speed passenger car questionnaire"},
    {"4\r", "its weight"},
    {"50\r", "its length, with the hint"},
    {"20\r", "the high-speed passenger car's result"},
    {"y", "the class menu"},
    {"x", "a key that selects no class, echoed"},
    {"z", "the question to go on"},
    {"n", "the closing banner, and the way out"},
};

// Every screen fits in 200 bytes but the start screen: its text alone is 168 bytes of glyphs,
// and its erase, its three colours, autowrap off and the cursor's shape take 36 more, before
// the eight moves from row to row. It is held to what it costs now.
constexpr std::size_t kScreenLimit = 200;
constexpr std::size_t kStartScreenLimit = 262;

TEST(ScreenBytes, EveryScreenFitsItsBytesAndShowsTheConsoleCellForCell) {
    std::string allKeys;
    for (const Step& step : kSteps) {
        allKeys += step.keys;
    }
    // The console's screens for the same keys: one before each key is read.
    const HeadlessRun model = runHeadless(allKeys, true);
    ASSERT_EQ(model.waits.size(), allKeys.size()) << "one screen before each key";

    TerminalRun run({.outputToTerminal = true});
    EmulatedTerminal terminal;
    std::size_t keyIndex = 0;
    const auto expectShown = [&](const Screen& screen) {
        EXPECT_EQ(terminal.differences(screen.cells), "");
        EXPECT_EQ(terminal.unknown(), std::vector<std::string>{});
        EXPECT_EQ(terminal.cursorColumn() + 1, screen.cursorColumn);
        EXPECT_EQ(terminal.cursorRow() + 1, screen.cursorRow);
    };

    std::string start = run.sinceMarkOnceWaitingForKey();
    terminal.feed(start);
    std::cout << "[ bytes    ] " << start.size() << "  the start screen\n";
    EXPECT_LE(start.size(), kStartScreenLimit) << printable(start);
    {
        SCOPED_TRACE("the start screen");
        expectShown(model.waits[0]);
    }
    for (std::size_t s = 0; s < kSteps.size(); ++s) {
        const Step& step = kSteps[s];
        const bool last = s + 1 == kSteps.size();
        std::string bytes;
        for (const char* key = step.keys; *key != '\0'; ++key) {
            run.mark();
            run.type(std::string(1, *key));
            ++keyIndex;
            if (!last) {
                bytes += run.sinceMarkOnceWaitingForKey();
            }
        }
        if (last) {
            const ProgramOutcome outcome = run.finish();
            EXPECT_EQ(outcome.exitStatus, 0) << describe(outcome);
            bytes = outcome.standardError.substr(outcome.standardError.size() - run.sinceMark().size());
        }
        terminal.feed(bytes);
        SCOPED_TRACE(step.screen);
        std::cout << "[ bytes    ] " << bytes.size() << "  " << step.screen << "\n";
        EXPECT_LE(bytes.size(), kScreenLimit) << printable(bytes);
        if (last) {
            // The way out leaves the screen as it was and the cursor below the rows used.
            EXPECT_EQ(terminal.differences(model.last.cells), "");
            EXPECT_EQ(terminal.unknown(), std::vector<std::string>{});
            EXPECT_EQ(terminal.cursorRow(), 6);
            EXPECT_EQ(terminal.cursorColumn(), 0);
            EXPECT_TRUE(terminal.autowrap());
            EXPECT_TRUE(terminal.cursorVisible());
            EXPECT_EQ(terminal.cursorShape(), 0);
        } else {
            expectShown(model.waits[keyIndex]);
        }
    }
}

} // namespace
