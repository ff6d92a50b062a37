// Runs the console and the dialogue in-process, headless, on a list of keys, and keeps every
// screen a terminal would have been shown, so tests can assert on cells: text and attribute.
#pragma once

#include "console/screen.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Screen {
    std::vector<Cell> cells; // 80 x 25
    int cursorColumn = 0;    // 1-based, as moveCursor counts
    int cursorRow = 0;

    // The row's text (1-based), trailing blanks removed.
    std::string text(int row) const;
    // The attribute of the cell at column, row (1-based).
    unsigned char attribute(int column, int row) const;
    // True when every non-blank cell of the row has this attribute.
    bool rowHasAttribute(int row, unsigned char attribute) const;
    // The first column (1-based) at which text stands on the row, or 0.
    int find(int row, std::string_view text) const;
};

// A descriptor from which the keys can be read, then the end of input.
int keyScript(std::string_view keys);

// Starts a headless console reading keyScript(keys); standard output goes to an in-memory file.
void openHeadless(std::string_view keys, bool standardOutputIsConsole = false);

struct HeadlessRun {
    int status = -1;            // the exit status the program would end with
    std::string message;        // what endProgram would have written on standard error
    std::string standardOutput; // everything written to standard output
    std::vector<Screen> waits;  // the screen at each present, in order: before every wait for a
                                // fresh key, after a result line on the console, at a fault stop
    Screen last;                // the screen when the dialogue ended
};

HeadlessRun runHeadless(std::string_view keys, bool standardOutputIsConsole = false);

Screen currentScreen();

struct ProgramEnd {
    int status;
    std::string message; // what standard error would have been given
};

// Runs work; when it ends the program (a fault stop, say), gives the status and message.
std::optional<ProgramEnd> endOf(const std::function<void()>& work);

// What standard output has been given since openHeadless, written out.
std::string standardOutputSoFar();
