// consoleScan: echo of fresh keys, the held-back key taken first without echo, the end of keys.
#include "console/scan.h"
#include "support/headless.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The console's reads: echo of fresh keys, the held-back key taken first without echo.
class ConsoleScanTest : public ::testing::Test {
protected:
    // Starting at column 1 of row 10 in attribute 142 lets a test read the echo back as that row's
    // text and check the colour it was written in.
    static void keys(std::string_view script) {
        openHeadless(script);
        moveCursor(1, 10);
        setTextColour(142);
    }
};

TEST_F(ConsoleScanTest, EnterEndingANumberIsHeldBackAndTakenByTheNextCharRead) {
    keys("12\rX");
    float value = 0;
    EXPECT_EQ(consoleScan("%f", &value), 1);
    EXPECT_EQ(value, 12);
    const Screen afterNumber = currentScreen();
    EXPECT_EQ(afterNumber.text(10), "12");
    EXPECT_EQ(afterNumber.attribute(1, 10), 142);
    EXPECT_EQ(afterNumber.cursorColumn, 1); // the Enter was echoed: a carriage return
    unsigned char key = 0;
    EXPECT_EQ(consoleScan("%c", &key), 1);
    EXPECT_EQ(key, '\r');
    const Screen afterKey = currentScreen();
    EXPECT_EQ(afterKey.cells, afterNumber.cells); // taken without echo
    EXPECT_EQ(afterKey.cursorColumn, afterNumber.cursorColumn);
    // The held-back Enter is used up by now, so this read takes X as a fresh key; the read after
    // it meets the end and leaves the variable as it was.
    EXPECT_EQ(consoleScan("%c", &key), 1);
    EXPECT_EQ(key, 'X');
    EXPECT_EQ(consoleScan("%c", &key), kEndOfInput);
    EXPECT_EQ(key, 'X');
}

TEST_F(ConsoleScanTest, EnterBeforeAnyDigitIsSkippedAndItsEchoReturnsTheCarriage) {
    keys("ab\r7\r");
    // These two reads echo a and b into columns 1 and 2. The number read then skips the Enter as
    // leading white space, but its echo has moved the cursor back to column 1, where the 7 lands
    // on the a.
    unsigned char key = 0;
    consoleScan("%c", &key);
    consoleScan("%c", &key);
    float value = 0;
    EXPECT_EQ(consoleScan("%f", &value), 1);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(currentScreen().text(10), "7b"); // the 7 overwrote the start of the row
}

// A key that cannot start a number gives 0, not kEndOfInput, and stays held back, so a second
// number read meets the same x without reaching the 5. A char read takes the x away, and the next
// number read gets 5.
TEST_F(ConsoleScanTest, AFailedReadHoldsItsKeyAndEveryLaterNumberReadFailsAtOnce) {
    keys("x5\r");
    float first = 1;
    float second = 2;
    EXPECT_EQ(consoleScan("%f", &first), 0);
    EXPECT_EQ(consoleScan("%f", &second), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(currentScreen().text(10), "x"); // echoed once, when it was typed
    unsigned char key = 0;
    EXPECT_EQ(consoleScan("%c", &key), 1);
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(consoleScan("%f", &first), 1);
    EXPECT_EQ(first, 5);
}

// The blank ends the first number and is then skipped as leading white space by the second read.
TEST_F(ConsoleScanTest, TwoNumbersOnOneLineAnswerTwoReads) {
    keys("4 5\r");
    float a = 0;
    float b = 0;
    EXPECT_EQ(consoleScan("%f", &a), 1);
    EXPECT_EQ(consoleScan("%f", &b), 1);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 5);
}

TEST_F(ConsoleScanTest, CharReadTakesWhiteSpaceAndNulAndEchoesThem) {
    // The length is given because a view made from the bare literal would stop at the NUL and hold
    // no keys.
    keys(std::string_view("\0 ", 2));
    unsigned char key = 9;
    EXPECT_EQ(consoleScan("%c", &key), 1);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(consoleScan("%c", &key), 1);
    EXPECT_EQ(key, ' ');
    EXPECT_EQ(currentScreen().cursorColumn, 3);
}

TEST_F(ConsoleScanTest, TheEndOfKeysIsReportedAndStaysReported) {
    keys("");
    // Values unlike 0 show that a read at the end stores nothing.
    float value = 3;
    unsigned char key = 'q';
    EXPECT_EQ(consoleScan("%f", &value), kEndOfInput);
    EXPECT_EQ(consoleScan("%c", &key), kEndOfInput);
    EXPECT_EQ(consoleScan("%f", &value), kEndOfInput);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(key, 'q');
    EXPECT_TRUE(keyInputEnded());
}

} // namespace
