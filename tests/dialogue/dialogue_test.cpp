// The dialogue on the headless console: each screen's rows and colours, and the keys it takes.
#include "dialogue/dialogue.h"
#include "support/headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the dialogue on a string of keys and looks at the screens it left behind. runHeadless gives
// one screen for each wait for a key, in order, along with the last screen, the exit status, the
// message and the standard output. waits[i] is therefore the screen just before the key of that
// wait is taken, and the number of waits tells which reads really stopped for a key. Rows and
// columns count from 1.
constexpr unsigned char kWhite = 15;
constexpr unsigned char kLightGreen = 10;
constexpr unsigned char kLightCyan = 11;
constexpr unsigned char kLightRed = 12;
constexpr unsigned char kYellow = 14;
constexpr unsigned char kTyped = 142; // blinking yellow

// The leading space puts "Do you wish" in column 2, which the find checks rely on. The text is 61
// characters long, so the cursor after it stands in column 62.
const char* const kQuestion = " Do you wish to calculate parameters for another car(Y or N)?";
const char* const kFreightLine = " 695N/m/s          0            1mph          3.07N/m/s     1.8\r\n";

struct Row {
    int row;
    std::string text;
    unsigned char attribute;
};

// Looks only at the rows listed, so a row left out of the list may hold anything. An empty text
// demands a blank row, and the attribute given with it is not looked at.
void expectRows(const Screen& screen, const std::vector<Row>& rows) {
    for (const Row& expected : rows) {
        SCOPED_TRACE("row " + std::to_string(expected.row));
        EXPECT_EQ(screen.text(expected.row), expected.text);
        if (!expected.text.empty()) {
            EXPECT_TRUE(screen.rowHasAttribute(expected.row, expected.attribute));
        }
    }
}

TEST(Dialogue, TheFirstClassMenuShowsTheWelcomeAndWaitsOnRow15) {
    const HeadlessRun run = runHeadless("zkn");
    ASSERT_FALSE(run.waits.empty());
    const Screen& menu = run.waits[0];
    expectRows(menu, {
                         {1, "", 0},
                         {2, "      Welcome to the Velmora Friction Calculator", kLightCyan},
                         {3, "", 0},
                         {6, "", 0},
                         {7, " What type of rail unit is this?", kWhite},
                         {8, "", 0},
                         {9, "       L = locomotive", kWhite},
                         {10, "       P = passenger car", kWhite},
                         {11, "       F = freight car", kWhite},
                         {12, "       T = trailer on flat car(TOFC)", kWhite},
                         {13, "       H = high-speed train", kWhite},
                         {14, "", 0},
                         {15, "", 0},
                     });
    EXPECT_EQ(menu.cursorColumn, 1);
    EXPECT_EQ(menu.cursorRow, 15);
    EXPECT_EQ(menu.attribute(1, 1), 7); // cleared in the attribute taken over at start-up
}

TEST(Dialogue, AKeyThatSelectsNoClassNeedsTwoKeysAtTheContinuation) {
    // Three keys, three waits: before z, before k and before n. The question must be missing at
    // the second and present at the third, which shows that k was taken before it was written.
    const HeadlessRun run = runHeadless("zkn");
    ASSERT_EQ(run.waits.size(), 3U);
    // Before the second key the question has not appeared yet.
    EXPECT_EQ(run.waits[1].text(15), "z");
    EXPECT_EQ(run.waits[1].attribute(1, 15), kTyped);
    EXPECT_EQ(run.waits[1].text(18), "");
    const Screen& answer = run.waits[2];
    EXPECT_EQ(answer.text(15), "zk");
    EXPECT_EQ(answer.attribute(2, 15), kLightGreen); // the first read echoes in light green
    expectRows(answer, {{18, kQuestion, kLightGreen}});
    EXPECT_EQ(answer.cursorRow, 18);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardOutput, "");
}

TEST(Dialogue, EnterOrSpaceAtTheClassMenuSelectsNoClass) {
    for (const char* keys : {"\rkn", " kn"}) {
        const HeadlessRun run = runHeadless(keys);
        ASSERT_EQ(run.waits.size(), 3U) << keys;
        EXPECT_EQ(run.waits[2].find(18, "Do you wish"), 2) << keys;
        EXPECT_EQ(run.standardOutput, "");
    }
}

TEST(Dialogue, AfterAServedClassOneKeyAnswersTheContinuation) {
    EXPECT_EQ(runHeadless("f4\r50\rn").waits.size(), 7U); // the held-back Enter was taken without a wait
    // With true the result line goes to the screen as well, where it takes row 1 and its line end
    // pushes the question from row 4 down to row 5.
    const HeadlessRun run = runHeadless("f4\r50\rn", true);
    ASSERT_FALSE(run.waits.empty());
    const Screen& continuation = run.waits.back();
    expectRows(continuation, {
                                 {1, " 695N/m/s          0            1mph          3.07N/m/s     1.8", kTyped},
                                 {2, "", 0},
                                 {4, "", 0},
                                 {5, kQuestion, kLightGreen},
                             });
    EXPECT_EQ(continuation.cursorRow, 5);
    EXPECT_EQ(continuation.cursorColumn, 62); // just after the question
    EXPECT_EQ(run.status, 0);
}

TEST(Dialogue, WithStandardOutputElsewhereTheLineLeavesTheScreenAndTheQuestionIsOnRow4) {
    // The keys are f, 4, Enter, 5, 0, Enter and n, so waits[6] is the screen just before the n.
    const HeadlessRun run = runHeadless("f4\r50\rn");
    EXPECT_EQ(run.standardOutput, kFreightLine);
    ASSERT_EQ(run.waits.size(), 7U);
    EXPECT_EQ(run.waits[6].text(1), "");
    EXPECT_EQ(run.waits[6].find(4, "Do you wish"), 2);
}

TEST(Dialogue, AfterTheHighSpeedMenuGaveNoClass) {
    // The same two keys as at the class menu, but the echo is on row 6 where the high-speed menu
    // waits. The question again comes three rows below it: 6 and 9 here, 15 and 18 there.
    const HeadlessRun run = runHeadless("hxkn");
    ASSERT_EQ(run.waits.size(), 4U);
    const Screen& answer = run.waits[3];
    EXPECT_EQ(answer.text(6), "xk");
    EXPECT_EQ(answer.attribute(1, 6), kTyped);
    EXPECT_EQ(answer.attribute(2, 6), kLightGreen);
    expectRows(answer, {{9, kQuestion, kLightGreen}});
}

TEST(Dialogue, OnlyYOrYRepeats) {
    struct Case {
        const char* keys;
        std::size_t menus; // class menus shown
    };
    const Case cases[] = {
        {"zky" "zkn", 2}, {"zkY" "zkN", 2}, {"zkn", 1}, {"zkN", 1}, {"zk\r", 1}, {"zkq", 1}, {"zk\x1b", 1},
    };
    for (const Case& c : cases) {
        const HeadlessRun run = runHeadless(c.keys);
        std::size_t menus = 0;
        for (const Screen& screen : run.waits) {
            // The menu stays on the screen while z and k are echoed on row 15, so only a wait with
            // that row still empty counts as a new menu. For zkyzkn those are waits 0 and 3; the
            // other four show the echo.
            menus += screen.find(7, "What type of rail unit is this?") == 2 && screen.text(15).empty() ? 1U : 0U;
        }
        EXPECT_EQ(menus, c.menus) << c.keys;
        EXPECT_EQ(run.status, 0);
    }
}

TEST(Dialogue, LaterClassMenusStandOnAClearedWindowWithoutTheWelcome) {
    const HeadlessRun run = runHeadless("zkyzkn");
    ASSERT_EQ(run.waits.size(), 6U);
    // The first three keys, z, k and y, use up waits 0 to 2, so this is the screen before the
    // second z. Blank rows from 14 down show that the earlier echo and question are gone.
    const Screen& second = run.waits[3];
    expectRows(second, {{2, "", 0}, {7, " What type of rail unit is this?", kWhite}, {13, "       H = high-speed train", kWhite}});
    for (int row = 14; row <= 25; ++row) {
        EXPECT_EQ(second.text(row), "") << row;
    }
}

TEST(Dialogue, TheClosingBannerStandsAloneOnTheClearedWindow) {
    const HeadlessRun run = runHeadless("zkn");
    const Screen& banner = run.last;
    expectRows(banner, {
                           {1, "", 0},
                           {2, "                               Thank you for using", kWhite},
                           {3, "                The Velmora Friction Calculator", kLightCyan},
                           {4, "                         Version 1.0      July 26, 2001", kYellow},
                           {5, "", 0},
                       });
    // Row 6 is held only to having some text and to its colour, not to its wording.
    EXPECT_FALSE(banner.text(6).empty());
    EXPECT_TRUE(banner.rowHasAttribute(6, kLightRed));
    for (int row = 7; row <= 25; ++row) {
        EXPECT_EQ(banner.text(row), "") << row;
    }
    EXPECT_EQ(banner.cursorRow, 6);
}

TEST(Dialogue, TheKeysEndingAtAMenuOrTheContinuationEndTheRunNormally) {
    // These stop at the class menu, at the high-speed menu, before or at the continuation, and
    // lastly within the weight, where the end of the keys stands in for Enter.
    for (const char* keys : {"", "z", "zk", "h", "hx", "hxk", "f4\r50\r", "f4\r50"}) {
        const HeadlessRun run = runHeadless(keys);
        EXPECT_EQ(run.status, 0) << keys;
        EXPECT_EQ(run.message, "") << keys;
        EXPECT_EQ(run.last.find(2, "Thank you for using"), 32) << keys;
    }
    EXPECT_EQ(runHeadless("f4\r50").standardOutput, kFreightLine); // the end completes the 50
}

TEST(Dialogue, TheKeysEndingInAQuestionnaireGiveNoResultAndStatus1) {
    for (const char* keys : {"f", "f4", "f4\r", "f4\r ", "l4\r10\r1\r-", "hp4\r50\r+I", "f4\r50\ryf"}) {
        const HeadlessRun run = runHeadless(keys);
        EXPECT_EQ(run.status, 1) << keys;
        EXPECT_EQ(run.message, kKeysEndedMessage) << keys;
        EXPECT_EQ(run.last.find(2, "Thank you for using"), 32) << keys;
        // A questionnaire's first question stands on row 7, so text left there would mean that the
        // window was not cleared before the banner.
        EXPECT_EQ(run.last.text(7), "") << keys; // the banner on a cleared window
    }
    EXPECT_EQ(runHeadless("f4\r50\ryf4").standardOutput, kFreightLine); // the earlier vehicle's line stays
}

} // namespace
