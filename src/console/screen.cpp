#include "console/screen.h"

#include "numbertext/number_format.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include <algorithm>

Console console;

namespace {
Presenter presenter = nullptr;
StandardOutputCopy standardOutputCopy = nullptr;
} // namespace

void setPresenter(Presenter p) { presenter = p; }

void setStandardOutputCopy(StandardOutputCopy copy) { standardOutputCopy = copy; }

void resetConsole(int columns, int rows) {
    console.columns = columns;
    console.rows = rows;
    console.attribute = kStartAttribute;
    console.cells.assign(static_cast<std::size_t>(columns * rows), Cell{' ', kStartAttribute});
    console.cursorColumn = 0;
    console.cursorRow = 0;
    console.cursorShape = CursorShape::Terminal;
    console.bells = 0;
    console.cleared = false;
    console.clearAttribute = kStartAttribute;
    console.standardOutputIsConsole = false;
}

namespace {

// The window moves up one row: the top row is lost and the new bottom row is blank in the
// current attribute.
void scrollUp() {
    const auto width = static_cast<std::ptrdiff_t>(console.columns);
    std::copy(console.cells.begin() + width, console.cells.end(), console.cells.begin());
    std::fill(console.cells.end() - width, console.cells.end(), Cell{' ', console.attribute});
}

void lineFeed() {
    if (++console.cursorRow == console.rows) {
        scrollUp();
        console.cursorRow = console.rows - 1;
    }
}

// After a glyph: past the right column the cursor goes to the start of the next row, and below
// the bottom row the window scrolls, so writing the bottom-right cell scrolls at once.
void advance() {
    if (++console.cursorColumn == console.columns) {
        console.cursorColumn = 0;
        lineFeed();
    }
}

template <class PutGlyph>
void writeByte(unsigned char byte, PutGlyph putGlyph) {
    switch (byte) {
    case 7:
        ++console.bells;
        break;
    case 8:
        if (console.cursorColumn > 0) {
            --console.cursorColumn;
        }
        break;
    case 10:
        lineFeed();
        break;
    case 13:
        console.cursorColumn = 0;
        break;
    default:
        putGlyph(console.at(console.cursorColumn, console.cursorRow), byte);
        advance();
        break;
    }
}

} // namespace

void clearWindow() {
    std::fill(console.cells.begin(), console.cells.end(), Cell{' ', console.attribute});
    console.cleared = true;
    console.clearAttribute = console.attribute;
    console.cursorColumn = 0;
    console.cursorRow = 0;
}

void moveCursor(int column, int row) {
    if (column < 1 || column > console.columns || row < 1 || row > console.rows) {
        return;
    }
    console.cursorColumn = column - 1;
    console.cursorRow = row - 1;
}

void setTextColour(int colour) {
    console.attribute = static_cast<unsigned char>((console.attribute & kBackgroundBits) |
                                                   (static_cast<unsigned>(colour) & kColourBits));
}

void setNormalCursor() { console.cursorShape = CursorShape::Normal; }

void consoleWrite(const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        writeByte(static_cast<unsigned char>(text[i]), [](Cell& cell, unsigned char glyph) {
            cell = Cell{glyph, console.attribute};
        });
    }
}

int consolePrintValues(std::string_view format, std::span<const double> values) {
    std::array<char, kMaxExpandedText> text{};
    const std::size_t length = expandFormat(format, values, text);
    consoleWrite(text.data(), length);
    return static_cast<int>(length);
}

void standardPrintValues(std::string_view format, std::span<const double> values) {
    std::array<char, kMaxExpandedText> text{};
    const std::size_t length = expandFormat(format, values, text);
    if (!console.standardOutputIsConsole) {
        if (!writeStandardOutput(text.data(), length)) {
            standardOutputLost();
        }
        return;
    }
    // The terminal's own output path: a line feed also returns the carriage, and a glyph
    // replaces the character of its cell but not the cell's attribute.
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            console.cursorColumn = 0;
        }
        writeByte(byte, [](Cell& cell, unsigned char glyph) { cell.glyph = glyph; });
    }
    if (standardOutputCopy != nullptr) {
        standardOutputCopy(text.data(), length);
    }
    if (presenter != nullptr) {
        presenter();
    }
}
