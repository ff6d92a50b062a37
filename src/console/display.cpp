#include "console/display.h"

#include <algorithm>
#include <vector>

namespace {

struct Display {
    int columns = 0;
    int rows = 0;
    std::vector<Cell> shown; // what the display shows, columns x rows
    bool known = false;      // false: shown is not what the display shows
    int lastCursorRow = 0;   // where the console's cursor was shown last
};

Display display;

bool blankCell(const Cell& cell) {
    return (cell.glyph == ' ' || cell.glyph == 0 || cell.glyph == 255) && (cell.attribute & kBackgroundBits) == 0;
}

} // namespace

void resizeDisplay(int columns, int rows) {
    display.columns = columns;
    display.rows = rows;
    display.shown.assign(static_cast<std::size_t>(columns * rows), Cell{});
    display.known = false;
    display.lastCursorRow = 0;
}

void forgetDisplay() { display.known = false; }

int displayColumns() { return display.columns; }
int displayRows() { return display.rows; }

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
        for (int column = 0; column < columns;) {
            const auto at = [&](int c) {
                return static_cast<std::size_t>(row * display.columns + c);
            };
            if (display.shown[at(column)] == console.at(column, row)) {
                ++column;
                continue;
            }
            const int start = column;
            for (; column < columns && !(display.shown[at(column)] == console.at(column, row)); ++column) {
                display.shown[at(column)] = console.at(column, row);
            }
            backend.cells(start, row, &display.shown[at(start)], column - start);
            changed += column - start;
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
