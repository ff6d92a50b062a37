// The console model: the writer's four control bytes, the wrap and the scroll, the colour rule.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ConsoleTest : public ::testing::Test {
protected:
    // The console is a global that the tests write to directly, so its contents must not carry
    // over from one test to the next.
    void SetUp() override { resetConsole(kHeadlessColumns, kHeadlessRows); }

    static void write(const std::string& text) { consoleWrite(text.data(), text.size()); }
    static void at(int column, int row) { moveCursor(column, row); }
    // The model counts columns and rows from 0, moveCursor from 1; adding 1 lets expectations use
    // the same numbers as at().
    static std::pair<int, int> cursor() { return {console.cursorColumn + 1, console.cursorRow + 1}; }
    static std::string row(int r) {
        std::string text;
        for (int c = 0; c < console.columns; ++c) {
            text += static_cast<char>(console.at(c, r - 1).glyph);
        }
        // Trailing blanks are cut. In a blank row the search gives npos, and npos + 1 wraps to 0,
        // so the result is an empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
};

struct WriteCase {
    const char* name;
    int column, row; // where the write starts, 1-based
    std::string text;
    int endColumn, endRow;
};

TEST_F(ConsoleTest, EachByteMovesTheCursorByItsRule) {
    const WriteCase cases[] = {
        {"glyph", 5, 3, "ab", 7, 3},
        {"bell stays", 5, 3, "\a", 5, 3},
        {"backspace steps left", 5, 3, "\b", 4, 3},
        {"backspace at the left column stays", 1, 3, "\b", 1, 3},
        {"line feed keeps the column", 5, 3, "\n", 5, 4},
        {"carriage return to the left", 5, 3, "\r", 1, 3},
        {"tab is a glyph", 5, 3, "\t", 6, 3},
        {"nul is a glyph", 5, 3, std::string(1, '\0'), 6, 3},
        {"escape is a glyph", 5, 3, "\x1b", 6, 3},
        {"past the right column wraps", 80, 3, "x", 1, 4},
        {"line feed on the bottom row scrolls, keeps the column", 7, 25, "\n", 7, 25},
        {"bottom-right cell scrolls at once", 80, 25, "z", 1, 25},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window for each case, since the last two scroll it and the others leave glyphs
        // behind.
        resetConsole(kHeadlessColumns, kHeadlessRows);
        at(c.column, c.row);
        write(c.text);
        EXPECT_EQ(cursor(), std::make_pair(c.endColumn, c.endRow));
    }
}

TEST_F(ConsoleTest, ControlBytesWriteNothingOtherBytesTheirGlyph) {
    at(1, 1);
    // The explicit lengths, 9 bytes in and 6 glyphs out, keep the NUL and what follows it; without
    // them the strings would end at the NUL.
    write(std::string("a\a\bb\tc\0d\x1b", 9));
    EXPECT_EQ(row(1), std::string("b\tc\0d\x1b", 6)); // the backspace made b overwrite a
}

TEST_F(ConsoleTest, ScrollLosesTheTopRowAndBlanksTheBottomInTheCurrentAttribute) {
    at(1, 1);
    write("top");
    at(1, 2);
    write("second");
    console.attribute = 0x1E; // yellow on blue: a background no colour number can set
    // Writing to the bottom-right cell wraps and scrolls at once, so the ! ends up on row 24 and
    // "second" moves from row 2 to row 1. The new bottom row takes the current attribute, 0x1E.
    at(80, 25);
    write("!");
    EXPECT_EQ(row(1), "second");
    EXPECT_EQ(row(24), std::string(79, ' ') + "!");
    EXPECT_EQ(row(25), "");
    EXPECT_EQ(console.at(0, 24).attribute, 0x1E);
    EXPECT_EQ(console.at(79, 23).attribute, 0x1E);
}

TEST_F(ConsoleTest, MoveCursorOutsideTheWindowIsIgnored) {
    const std::pair<int, int> ignored[] = {{0, 1}, {1, 0}, {81, 1}, {1, 26}, {-3, 4}};
    for (const auto& [column, row] : ignored) {
        // A known place first, so that a refused move shows as the cursor still being at 10,10
        // rather than clamped to an edge.
        at(10, 10);
        at(column, row);
        EXPECT_EQ(cursor(), std::make_pair(10, 10)) << column << "," << row;
    }
    at(80, 25);
    EXPECT_EQ(cursor(), std::make_pair(80, 25));
}

TEST_F(ConsoleTest, TextColourKeepsTheBackgroundAndSetsForegroundAndBlink) {
    struct Case {
        unsigned char before;
        int colour;
        unsigned char after;
    };
    // The result keeps bits 4 to 6 of the old attribute and takes bits 0 to 3 and bit 7 from the
    // colour: 0x47 with 0xFF gives 0x40 | 0x8F = 0xCF, and 0x8E with 10 loses its blink and gives
    // 0x0A.
    const Case cases[] = {
        {0x07, 15, 0x0F}, {0x07, 142, 0x8E}, {0x8E, 10, 0x0A}, {0x47, 11, 0x4B}, {0x47, 0xFF, 0xCF},
    };
    for (const Case& c : cases) {
        console.attribute = c.before;
        setTextColour(c.colour);
        EXPECT_EQ(console.attribute, c.after) << c.colour;
    }
}

TEST_F(ConsoleTest, ClearWindowBlanksInTheCurrentAttributeAndHomesTheCursor) {
    at(4, 4);
    write("text");
    setTextColour(142);
    clearWindow();
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    for (const Cell& cell : console.cells) {
        ASSERT_EQ(cell, (Cell{' ', 142}));
    }
}

TEST_F(ConsoleTest, ConsolePrintWritesLiteralTextAndCountsIt) {
    at(2, 6);
    setTextColour(15);
    // From column 2 of row 6 the line feed goes to row 7 and the carriage return to column 1. The
    // six glyphs end at column 7, and the last line feed goes to row 8. The count of 9 includes
    // the three control bytes.
    EXPECT_EQ(consolePrint("\n\r What?\n"), 9);
    EXPECT_EQ(row(7), " What?");
    EXPECT_EQ(cursor(), std::make_pair(7, 8)); // the last line feed keeps the column
    // Indices from 0 here: column 2 of row 7, the W.
    EXPECT_EQ(console.at(1, 6).attribute, 15);
}

TEST_F(ConsoleTest, StandardPrintOnTheConsoleIsATeletypeThatKeepsAttributes) {
    console.standardOutputIsConsole = true;
    setTextColour(142);
    clearWindow();
    // The cells hold 142 while the current attribute becomes 10, so the checks can tell which of
    // the two a write used: standardPrint leaves 142 in place, the later consoleWrite stores 10.
    setTextColour(10);
    standardPrint("%4.0fN\n", 695.0F);
    EXPECT_EQ(row(1), " 695N");
    EXPECT_EQ(console.at(1, 0).attribute, 142); // the cell's attribute, not the current one
    EXPECT_EQ(cursor(), std::make_pair(1, 2));  // a line feed returns the carriage as well
    write("x");
    EXPECT_EQ(row(2), "x");
    EXPECT_EQ(console.at(0, 1).attribute, 10);
}

} // namespace
