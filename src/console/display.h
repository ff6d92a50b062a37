// What a display shows of the console, and the one comparison that finds what changed: every
// kind of display (a terminal's character stream, a Windows console's cells) is handed only the
// changed runs of cells and the cursor, and writes them its own way.
#pragma once

#include "console/screen.h"

#include <span>

// A run of changed cells on a row: columns start to end (0-based, end not included).
struct DisplayRun {
    int start;
    int end;
};

// How one kind of display writes. Each update is: at most one erase, the changed runs in order
// (top to bottom, left to right), then finish.
struct DisplayBackend {
    // The whole screen blank in the attribute.
    void (*erase)(unsigned char attribute);
    // The changed runs of a row (0-based), in line, which holds the whole row (width cells from
    // the left column) as it is to be shown: a display may write the cells around the runs too,
    // where that costs it less than a move.
    void (*changedRow)(int row, const Cell* line, int width, std::span<const DisplayRun> runs);
    // The end of the update: cells changed (the cells of every run), bells rung since the last
    // update, the cursor's place and shape, and the console's current attribute.
    void (*finish)(int changedCells, unsigned bells, int cursorColumn, int cursorRow, CursorShape shape,
                   unsigned char attribute);
    // A terminal shows a blank by its background alone: the foreground and blink of a blank
    // cell cannot be seen, so blanks of the same background are not changes to it.
    bool blanksByBackground = false;
};

// Bytes 0 and 255 show as blanks on the PC, as the space does.
bool blankGlyph(unsigned char glyph);

// The display is columns x rows: what it shows is not known, so the next update repaints all.
void resizeDisplay(int columns, int rows);

// What the display shows is no longer known (another program wrote on it): repaint all next.
void forgetDisplay();

int displayColumns();
int displayRows();

// The row as the display shows it (0-based): displayColumns() cells.
const Cell* displayedRow(int row);

// Hands the backend what changed in the console since the last update: an erase when the
// window was cleared (or nothing shown is known), then the changed runs, clipped to the display.
void updateDisplay(const DisplayBackend& backend);

// A present with no screen to present to: what the console changed is taken as shown, and the
// headless present hook (setHeadlessPresentHook), when one is set, watches it. The one headless
// branch of every backend's presentConsole.
void presentHeadless();

// The row below the lowest one the program drew on or left its cursor on (0-based), for the way
// out: the shell's prompt comes there. Safe in a signal handler.
int displayRowBelowUse();
