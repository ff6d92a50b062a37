// The high-speed menu and the six questionnaires: rows, colours, and what each answer stores.
#include "dialogue/questionnaires.h"
#include "support/headless.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr unsigned char kWhite = 15;
constexpr unsigned char kLightGreen = 10;
constexpr unsigned char kTyped = 142;

const char* const kAreaHint = "   [1 square meter=10.73 square feet]    ";
const char* const kLengthHint = "   [1 meter=3.275 feet]    ";

struct Line {
    std::string text;          // the question or hint as it stands on its row
    unsigned char attribute;   // of the text
};

struct QuestionnaireCase {
    const char* keys; // that choose the class
    std::vector<Line> rows; // from row 7 down, each answered "1"
};

const std::vector<QuestionnaireCase> kClasses = {
    {"l",
     {{" How many axles does this locomotive have? ", kWhite},
      {" What is the frontal area of this locomotive in square meters?", kWhite},
      {kAreaHint, kLightGreen},
      {" What is the drag coefficient of this locomotive(enter 1 if unsure)? ", kWhite},
      {" What is the weight of this locomotive in metric tons? ", kWhite}}},
    {"p",
     {{" How many axles does this passenger car have? ", kWhite},
      {" What is the weight of this passenger car in metric tons? ", kWhite}}},
    {"F",
     {{" How many axles does this freight car have? ", kWhite},
      {" What is the weight of this freight car in metric tons? ", kWhite}}},
    {"t",
     {{" How many axles does this TOFC car have? ", kWhite},
      {" What is the weight of this TOFC car in metric tons? ", kWhite}}},
    {"hL",
     {{" How many axles does this high-speed locomotive have? ", kWhite},
      {" What is the frontal area of this high-speed locomotive in square meters?", kWhite},
      {kAreaHint, kLightGreen},
      {" What is the drag coefficient of this high-speed locomotive? ", kWhite},
      {" What is the weight of this high-speed locomotive in metric tons? ", kWhite}}},
    {"Hp",
     {{" How many axles does this high-speed passenger car have? ", kWhite},
      {" What is the weight of this high-speed passenger car in metric tons? ", kWhite},
      {" What is the length of this high-speed passenger car in meters?", kWhite},
      {kLengthHint, kLightGreen}}},
};

TEST(Questionnaire, EachClassStandsOnItsRowsWithItsColours) {
    for (const QuestionnaireCase& c : kClasses) {
        SCOPED_TRACE(c.keys);
        // Every answer "1" and Enter; the screen is read at the wait for the last Enter.
        std::string keys = c.keys;
        std::size_t answers = 0;
        for (const Line& line : c.rows) {
            answers += line.text.back() == ' ' ? 1U : 0U; // a question with a hint is answered on the hint's row
        }
        for (std::size_t i = 0; i < answers; ++i) {
            keys += "1\r";
        }
        const HeadlessRun run = runHeadless(keys + "n");
        ASSERT_GE(run.waits.size(), keys.size());
        const Screen& screen = run.waits[keys.size() - 1];
        for (int row = 1; row <= 6; ++row) {
            EXPECT_EQ(screen.text(row), "") << row;
        }
        int row = 7;
        for (const Line& line : c.rows) {
            SCOPED_TRACE("row " + std::to_string(row));
            const bool answered = line.text.back() == ' ';
            EXPECT_EQ(screen.text(row), answered ? line.text + "1" : line.text);
            const int length = static_cast<int>(line.text.size());
            EXPECT_EQ(screen.attribute(2, row), line.attribute);
            EXPECT_EQ(screen.attribute(length, row), line.attribute);
            if (answered) {
                EXPECT_EQ(screen.attribute(length + 1, row), kTyped);
            }
            ++row;
        }
        EXPECT_EQ(screen.text(row), "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST(Questionnaire, TheHighSpeedMenuStartsAtTheTopOfTheWindow) {
    const HeadlessRun run = runHeadless("hxkn");
    ASSERT_GE(run.waits.size(), 2U);
    const Screen& menu = run.waits[1];
    EXPECT_EQ(menu.text(1), "");
    EXPECT_EQ(menu.text(2), " What type of high-speed rail unit is this?");
    EXPECT_EQ(menu.text(3), "       L = locomotive");
    EXPECT_EQ(menu.text(4), "       P = passenger car");
    for (int row = 2; row <= 4; ++row) {
        EXPECT_TRUE(menu.rowHasAttribute(row, kWhite)) << row;
    }
    EXPECT_EQ(menu.text(5), "");
    EXPECT_EQ(menu.cursorRow, 6);
    EXPECT_EQ(menu.cursorColumn, 1);
}

const char* const kLocomotiveLine = "1156N/m/s          0            1mph          14.09N/m/s     1.8\r\n";

TEST(Questionnaire, PresetsComeBackEveryVehicleAndTheOtherAnswersCarryOver) {
    // The second locomotive answers with a letter at once: axles 4 and drag 1 again, area and
    // weight still the first one's, so its line is that of 4 axles, 10 m^2, drag 1, 100 t.
    const HeadlessRun run = runHeadless("l7\r10\r3\r100\ry" "lxn");
    ASSERT_EQ(run.status, 0);
    const std::string second = run.standardOutput.substr(run.standardOutput.find("\r\n") + 2);
    EXPECT_EQ(second, kLocomotiveLine);
    EXPECT_EQ(vehicleInputs.axles, 4.0F);
    EXPECT_EQ(vehicleInputs.dragCoefficient, 1.0F);
    EXPECT_EQ(vehicleInputs.frontalArea, 10.0F);
    EXPECT_EQ(vehicleInputs.weight, 100.0F);
}

TEST(Questionnaire, ALetterForTheFirstAnswerLeavesEveryFieldAndShowsEveryQuestion) {
    const HeadlessRun run = runHeadless("lxn");
    ASSERT_EQ(run.status, 0);
    // 4 axles, nothing else: a = 516, R1 = a, the smallest result.
    EXPECT_EQ(run.standardOutput, " 516N/m/s          0            1mph          0.02N/m/s     1.8\r\n");
    ASSERT_EQ(run.waits.size(), 3U); // l, x, n: the later questions did not wait
    const Screen& before = run.waits[1];
    EXPECT_EQ(before.text(7), " How many axles does this locomotive have?");
    const Screen& continuation = run.waits[2];
    EXPECT_EQ(continuation.text(1), "");
    EXPECT_EQ(continuation.find(4, "Do you wish"), 2); // the x was taken by the first read
    EXPECT_EQ(vehicleInputs.frontalArea, 0.0F);
    EXPECT_EQ(vehicleInputs.weight, 0.0F);
}

TEST(Questionnaire, TwoCommaFiveStoresTwoAndTheFiveAnswersTheContinuation) {
    const HeadlessRun comma = runHeadless("f2,5y");
    const HeadlessRun plain = runHeadless("f2\r0\rn");
    EXPECT_EQ(comma.status, 0);
    EXPECT_EQ(comma.standardOutput, plain.standardOutput); // weight 0, as it was
    EXPECT_EQ(comma.waits.size(), 4U); // f, 2, the comma, 5: the y is never read
    EXPECT_EQ(comma.last.find(2, "Thank you for using"), 32);
}

TEST(Questionnaire, AFailedLengthReadUsesTheLastVehiclesLength) {
    const HeadlessRun run = runHeadless("hp4\r50\r25\ry" "hp4\r50\rxn");
    const std::string line = " 510N/m/s          0            1mph          1.33N/m/s     1.86\r\n";
    EXPECT_EQ(run.standardOutput, line + line);
    EXPECT_EQ(vehicleInputs.length, 25.0F);
}

TEST(Questionnaire, FractionalAndNegativeAnswersAreStoredAsTyped) {
    const HeadlessRun run = runHeadless("t2.5\r-0.1\rn");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(vehicleInputs.axles, 2.5F);
    EXPECT_EQ(vehicleInputs.weight, -0.1F);
}

} // namespace
