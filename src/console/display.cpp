#include "console/display.h"

#include "console/terminal.h" // HeadlessPresentHook

#include <algorithm>
#include <vector>

namespace {

struct Display {
    int columns = 0;
    int rows = 0;
    std::vector<Cell> shown; // what the display shows, columns x rows
    bool known = false;      // false: shown is not what the display shows
    int lastCursorRow = 0;   // where the console's cursor was shown last
    std::vector<DisplayRun> runs; // the changed runs of the row being compared
};

Display display;

bool blankCell(const Cell& cell) { return blankGlyph(cell.glyph) && (cell.attribute & kBackgroundBits) == 0; }

bool looksAlike(const Cell& shown, const Cell& wanted, bool blanksByBackground) {
    if (shown == wanted) {
        return true;
    }
    return blanksByBackground && blankGlyph(shown.glyph) && blankGlyph(wanted.glyph) &&
           (shown.attribute & kBackgroundBits) == (wanted.attribute & kBackgroundBits);
}

// Takes the row's changes into what the display shows and notes them as runs: the backend then
// sees the whole row as it is to be, around each run as well as after it.
void takeRowChanges(int row, int columns, bool blanksByBackground) {
    display.runs.clear();
    Cell* const shown = &display.shown[static_cast<std::size_t>(row * display.columns)];
    for (int column = 0; column < columns;) {
        if (looksAlike(shown[column], console.at(column, row), blanksByBackground)) {
            ++column;
            continue;
        }
        const int start = column;
        for (; column < columns && !looksAlike(shown[column], console.at(column, row), blanksByBackground); ++column) {
            shown[column] = console.at(column, row);
        }
        display.runs.push_back(DisplayRun{start, column});
    }
}

} // namespace

bool blankGlyph(unsigned char glyph) { return glyph == ' ' || glyph == 0 || glyph == 255; }

void resizeDisplay(int columns, int rows) {
    display.columns = columns;
    display.rows = rows;
    display.shown.assign(static_cast<std::size_t>(columns * rows), Cell{});
    display.runs.reserve(static_cast<std::size_t>(columns / 2 + 1)); // no allocation while the dialogue runs
    display.known = false;
    display.lastCursorRow = 0;
}

void forgetDisplay() { display.known = false; }

int displayColumns() { return display.columns; }
int displayRows() { return display.rows; }

const Cell* displayedRow(int row) { return &display.shown[static_cast<std::size_t>(row * display.columns)]; }

void updateDisplay(const DisplayBackend& backend) {
    if (console.cleared || !display.known) {
        // A clear of the whole window, or a repaint: one erase in the attribute of the last
        // clear, after which the display shows blanks in it everywhere.
        backend.erase(console.clearAttribute);
        std::fill(display.shown.begin(), display.shown.end(), Cell{' ', console.clearAttribute});
        display.known = true;
        console.cleared = false;
    }
    const int rows = std::min(console.rows, display.rows);
    const int columns = std::min(console.columns, display.columns);
    int changed = 0;
    for (int row = 0; row < rows; ++row) {
        takeRowChanges(row, columns, backend.blanksByBackground);
        if (display.runs.empty()) {
            continue;
        }
        backend.changedRow(row, displayedRow(row), columns, display.runs);
        for (const DisplayRun& run : display.runs) {
            changed += run.end - run.start;
        }
    }
    display.lastCursorRow = std::min(console.cursorRow, display.rows - 1);
    backend.finish(changed, console.bells, std::min(console.cursorColumn, display.columns - 1), display.lastCursorRow,
                   console.cursorShape, console.attribute);
    console.bells = 0;
}

int displayRowBelowUse() {
    int lowest = display.lastCursorRow;
    for (int row = display.rows - 1; row > lowest; --row) {
        for (int column = 0; column < display.columns; ++column) {
            if (!blankCell(display.shown[static_cast<std::size_t>(row * display.columns + column)])) {
                lowest = row;
                break;
            }
        }
    }
    return lowest + 1;
}

namespace {

HeadlessPresentHook headlessPresentHook = nullptr;

} // namespace

void setHeadlessPresentHook(HeadlessPresentHook hook) { headlessPresentHook = hook; }

void presentHeadless() {
    console.cleared = false;
    if (headlessPresentHook != nullptr) {
        headlessPresentHook();
    }
}

