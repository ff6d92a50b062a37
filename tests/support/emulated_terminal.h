// A terminal in memory for the tests: it takes the bytes the program sends, as xterm and tmux
// take them, and keeps the cells they show, so that a test can compare them with the console's
// cells. It knows the sequences the console sends and what the tests' tmux capture gives back;
// any other one is noted, for the test to fail on.
#pragma once

#include "console/screen.h"

#include <string>
#include <string_view>
#include <vector>

struct EmulatedCell {
    char32_t glyph = U' ';
    int foreground = -1; // an SGR colour code (30-37, 90-97), -1 the terminal's default
    int background = -1; // 40-47, -1 the default
    bool blink = false;
};

class EmulatedTerminal {
public:
    EmulatedTerminal(int columns = kHeadlessColumns, int rows = kHeadlessRows);

    void feed(std::string_view bytes);

    const EmulatedCell& at(int column, int row) const; // 0-based
    int cursorColumn() const { return column_; }
    int cursorRow() const { return row_; }
    bool cursorVisible() const { return cursorVisible_; }
    bool autowrap() const { return autowrap_; }
    int cursorShape() const { return cursorShape_; } // the last DECSCUSR, 0 the terminal's own
    const EmulatedCell& pen() const { return pen_; } // the colours and blinking the next glyph takes
    // Sequences and controls it does not know, as they came.
    const std::vector<std::string>& unknown() const { return unknown_; }

    // Where the terminal does not show what the console holds, cell for cell: the glyph, and
    // of a glyph the colours and blinking, of a blank the background, the only part of it that
    // shows. Without colours (NO_COLOR) every colour is the terminal's default. Empty when all
    // agree; else the first few differences, readable. Only the columns left of `columns` count
    // when it is given.
    std::string differences(const std::vector<Cell>& cells, bool colours = true, int columns = -1) const;

private:
    void put(char32_t glyph);
    void control(char byte);
    void csi(std::string_view parameters, std::string_view intermediates, char final);
    void sgr(const std::vector<int>& parameters);
    void blank(int column, int row);
    void lineFeed();

    int columns_;
    int rows_;
    std::vector<EmulatedCell> cells_;
    int column_ = 0;
    int row_ = 0;
    bool pendingWrap_ = false; // autowrap on and a glyph written in the last column
    bool autowrap_ = true;
    bool cursorVisible_ = true;
    int cursorShape_ = 0;
    EmulatedCell pen_{};
    std::vector<std::string> unknown_;
    std::string partial_; // an incomplete sequence or UTF-8 form from the last feed
};
