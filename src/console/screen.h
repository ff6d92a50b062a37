// The text console: a window of cells in memory, one current attribute and one cursor, with the
// writer that every screen text and key echo goes through. This model holds every display rule;
// whatever shows it (a terminal, console/terminal.h) only shows it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The window when there is no terminal to take the size from.
inline constexpr int kHeadlessColumns = 80;
inline constexpr int kHeadlessRows = 25;

// Light grey on black: the attribute taken over at start-up, since a terminal cannot tell what
// attribute the cell under its cursor has.
inline constexpr unsigned char kStartAttribute = 7;

// Attribute bits: 0-3 foreground, 4-6 background, 7 blink.
inline constexpr unsigned char kBackgroundBits = 0x70;
inline constexpr unsigned char kColourBits = 0x8F;

struct Cell {
    unsigned char glyph = ' ';
    unsigned char attribute = kStartAttribute;
    friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape : std::uint8_t {
    Terminal, // whatever the terminal had when the program started
    Normal,   // the PC's underline cursor
};

struct Console {
    int columns = kHeadlessColumns;
    int rows = kHeadlessRows;
    std::vector<Cell> cells = std::vector<Cell>(kHeadlessColumns * kHeadlessRows);
    unsigned char attribute = kStartAttribute;
    int cursorColumn = 0; // 0-based within the window
    int cursorRow = 0;
    CursorShape cursorShape = CursorShape::Terminal;
    unsigned bells = 0; // bells rung and not yet sounded by the terminal
    // Set by a clear of the whole window, until the next present: a terminal shows the clear as
    // one erase of its screen in that attribute.
    bool cleared = false;
    unsigned char clearAttribute = kStartAttribute;
    // Set when standard output is the terminal that shows this console: the result line then
    // lands in the cells instead of going out on its own.
    bool standardOutputIsConsole = false;

    Cell& at(int column, int row) { return cells[static_cast<std::size_t>(row * columns + column)]; }
    const Cell& at(int column, int row) const {
        return cells[static_cast<std::size_t>(row * columns + column)];
    }
};

extern Console console;

// Makes the console a blank window of the given size in the start attribute, cursor top-left.
void resetConsole(int columns, int rows);

void clearWindow();
void moveCursor(int column, int row); // 1-based; outside the window it is ignored
void setTextColour(int colour);
void setNormalCursor();

// Writes count bytes at the cursor: 7 rings, 8 steps left, 10 goes down, 13 goes to the left
// column, every other byte is a glyph in the current attribute.
void consoleWrite(const char* text, std::size_t count);

// Expands the format (each %W.Pf takes the next value) and hands the text to consoleWrite;
// returns the number of characters written.
int consolePrintValues(std::string_view format, std::span<const double> values);

// Writes the expanded format to standard output, each "\n" as "\r\n". When standard output is
// the console's own terminal, the text lands at the cursor like a teletype: the cells keep
// their attributes, the console goes on where the text ended, and the text shows at once
// (through the presenter). A line that cannot be written ends the program with status 1.
void standardPrintValues(std::string_view format, std::span<const double> values);

// What shows the console at once when standard output writes onto it.
using Presenter = void (*)();
void setPresenter(Presenter presenter);

// Where standard output is the console, what it is given may be wanted elsewhere too, as it
// stands (the web page lists each result line beside its screen). Null: nowhere else.
using StandardOutputCopy = void (*)(const char* text, std::size_t count);
void setStandardOutputCopy(StandardOutputCopy copy);

template <class... Values>
int consolePrint(std::string_view format, Values... values) {
    const std::array<double, sizeof...(Values)> list{static_cast<double>(values)...};
    return consolePrintValues(format, list);
}

template <class... Values>
void standardPrint(std::string_view format, Values... values) {
    const std::array<double, sizeof...(Values)> list{static_cast<double>(values)...};
    standardPrintValues(format, list);
}
