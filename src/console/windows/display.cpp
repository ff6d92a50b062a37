#include "console/windows/display.h"

#include "console/cp437.h"
#include "console/display.h"
#include "console/screen.h"
#include "runtime/signal_hold.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

struct WindowsConsole {
    HANDLE output = INVALID_HANDLE_VALUE;
    HANDLE input = INVALID_HANDLE_VALUE; // when the keys come from the console
    SMALL_RECT window{};                 // the part of the screen buffer shown, which the model fills
    DWORD savedOutputMode = 0; // read, not changed
    DWORD savedInputMode = 0;
    CONSOLE_CURSOR_INFO savedCursor{};
    bool terminalSequences = false; // virtual-terminal processing is on: blinking cells can blink
    CursorShape shownShape = CursorShape::Terminal;
    std::vector<CHAR_INFO> run;
    volatile LONG active = 0;   // our modes are in force
    volatile LONG resized = 0;
};

WindowsConsole windowsConsole;

// The PC palette in its own order (black, blue, green, cyan, red, magenta, brown, grey) mapped to
// the ANSI order of the terminal sequences (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The console attribute of a PC attribute: foreground and background bits are the same; the
// PC's blink bit would be the console's bright background, so it is left out.
WORD consoleAttribute(unsigned char attribute) { return static_cast<WORD>(attribute & 0x7F); }

// The part of the screen buffer shown; the model is its size.
bool queryWindow() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(windowsConsole.output, &info) == 0) {
        return false;
    }
    windowsConsole.window = info.srWindow;
    resizeDisplay(info.srWindow.Right - info.srWindow.Left + 1, info.srWindow.Bottom - info.srWindow.Top + 1);
    windowsConsole.shownShape = CursorShape::Terminal;
    return true;
}

COORD bufferPlace(int column, int row) {
    return COORD{static_cast<SHORT>(windowsConsole.window.Left + column),
                 static_cast<SHORT>(windowsConsole.window.Top + row)};
}

void eraseScreen(unsigned char attribute) {
    const auto width = static_cast<DWORD>(displayColumns());
    for (int row = 0; row < displayRows(); ++row) {
        DWORD written = 0;
        FillConsoleOutputCharacterW(windowsConsole.output, L' ', width, bufferPlace(0, row), &written);
        FillConsoleOutputAttribute(windowsConsole.output, consoleAttribute(attribute), width, bufferPlace(0, row),
                                   &written);
    }
}

void writeBlinking(int column, int row, const Cell* cells, int count) {
    const std::wstring out = blinkingSequence(column, row, cells, count);
    DWORD written = 0;
    WriteConsoleW(windowsConsole.output, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

void writeCells(int column, int row, const Cell* cells, int count) {
    std::vector<CHAR_INFO>& run = windowsConsole.run;
    run.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        run[static_cast<std::size_t>(i)].Char.UnicodeChar = static_cast<WCHAR>(glyphCodePoint(cells[i].glyph));
        run[static_cast<std::size_t>(i)].Attributes = consoleAttribute(cells[i].attribute);
    }
    const COORD place = bufferPlace(column, row);
    SMALL_RECT region{place.X, place.Y, static_cast<SHORT>(place.X + count - 1), place.Y};
    WriteConsoleOutputW(windowsConsole.output, run.data(), COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &region);
}

// A run of changed cells: the blinking ones by terminal sequence where the console takes them,
// every other one as a cell.
void sendCells(int column, int row, const Cell* cells, int count) {
    const auto blinks = [](const Cell& cell) { return windowsConsole.terminalSequences && (cell.attribute & 0x80) != 0; };
    for (int start = 0; start < count;) {
        const bool blinking = blinks(cells[start]);
        int end = start + 1;
        while (end < count && blinks(cells[end]) == blinking) {
            ++end;
        }
        (blinking ? writeBlinking : writeCells)(column + start, row, cells + start, end - start);
        start = end;
    }
}

void finishUpdate(int, unsigned bells, int cursorColumn, int cursorRow, CursorShape shape, unsigned char) {
    if (bells > 0) {
        DWORD written = 0;
        WriteConsoleW(windowsConsole.output, L"\a", 1, &written, nullptr); // sounds, moves nothing
    }
    if (shape != windowsConsole.shownShape) {
        // The PC's underline cursor: the bottom quarter of the cell.
        CONSOLE_CURSOR_INFO cursor{shape == CursorShape::Normal ? 25U : windowsConsole.savedCursor.dwSize, TRUE};
        SetConsoleCursorInfo(windowsConsole.output, &cursor);
        windowsConsole.shownShape = shape;
    }
    SetConsoleCursorPosition(windowsConsole.output, bufferPlace(cursorColumn, cursorRow));
}

void sendRow(int row, const Cell* line, int, std::span<const DisplayRun> runs) {
    for (const DisplayRun& run : runs) {
        sendCells(run.start, row, line + run.start, run.end - run.start);
    }
}

constexpr DisplayBackend kConsoleDisplay{eraseScreen, sendRow, finishUpdate, false};

} // namespace

std::wstring blinkingSequence(int column, int row, const Cell* cells, int count) {
    std::wstring out = L"\x1b[" + std::to_wstring(row + 1) + L';' + std::to_wstring(column + 1) + L'H';
    int attribute = -1;
    for (int i = 0; i < count; ++i) {
        if (cells[i].attribute != attribute) {
            attribute = cells[i].attribute;
            const int foreground = attribute & 0x0F;
            out += L"\x1b[0;" +
                   std::to_wstring((foreground < 8 ? 30 : 90) + kAnsiColour[static_cast<std::size_t>(foreground & 7)]) +
                   L';' + std::to_wstring(40 + kAnsiColour[static_cast<std::size_t>((attribute >> 4) & 7)]) + L";5m";
        }
        out += static_cast<wchar_t>(glyphCodePoint(cells[i].glyph));
    }
    return out + L"\x1b[0m";
}

bool isConsoleHandle(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

bool attachWindowsConsole(HANDLE output, HANDLE input) {
    WindowsConsole& c = windowsConsole;
    c.output = output;
    if (!isConsoleHandle(output) || !queryWindow()) {
        c.output = INVALID_HANDLE_VALUE;
        return false;
    }
    GetConsoleMode(output, &c.savedOutputMode);
    GetConsoleCursorInfo(output, &c.savedCursor);
    // Where the console takes terminal sequences already (as the user's console is set up), a
    // blinking cell is written with one. The program does not turn them on itself: a console
    // that passes the sequences through while counting them as characters (wine's, under a
    // terminal) would lose track of its own screen.
    c.terminalSequences = (c.savedOutputMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    c.input = isConsoleHandle(input) ? input : INVALID_HANDLE_VALUE;
    if (c.input != INVALID_HANDLE_VALUE) {
        GetConsoleMode(c.input, &c.savedInputMode);
        // Keys one by one as typed, without echo; Ctrl-C stays the console's interrupt, a resize
        // is an event.
        SetConsoleMode(c.input, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT);
    }
    // The attribute taken over at start-up: that of the cell under the cursor, blink cleared.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    WORD underCursor = kStartAttribute;
    DWORD read = 0;
    if (GetConsoleScreenBufferInfo(output, &info) != 0) {
        ReadConsoleOutputAttribute(output, &underCursor, 1, info.dwCursorPosition, &read);
    }
    resetConsole(displayColumns(), displayRows());
    console.attribute = static_cast<unsigned char>(underCursor & 0x7F);
    console.clearAttribute = console.attribute;
    setPresenter(presentConsole);
    InterlockedExchange(&c.active, 1);
    return true;
}

void detachTerminal() {
    restoreTerminal();
    windowsConsole.output = INVALID_HANDLE_VALUE;
    windowsConsole.input = INVALID_HANDLE_VALUE;
    setPresenter(nullptr);
}

bool terminalShown() { return windowsConsole.output != INVALID_HANDLE_VALUE; }

bool fitPicturesShown() { return false; }

void showFitPicture(std::string_view) {}

void noteConsoleResized() { InterlockedExchange(&windowsConsole.resized, 1); }

void presentConsole() {
    if (windowsConsole.output == INVALID_HANDLE_VALUE) {
        presentHeadless();
        return;
    }
    const SignalHold hold;
    if (windowsConsole.active == 0) {
        return;
    }
    if (InterlockedExchange(&windowsConsole.resized, 0) != 0) {
        queryWindow();
    }
    updateDisplay(kConsoleDisplay);
}

// From the main path's end, and from the control-event thread (which holds the program's hold
// for it when it can): the cursor below the rows used, the colours, cursor and modes as found.
void restoreTerminal() {
    WindowsConsole& c = windowsConsole;
    if (InterlockedExchange(&c.active, 0) == 0) {
        return;
    }
    if (c.terminalSequences) {
        DWORD written = 0;
        WriteConsoleW(c.output, L"\x1b[0m", 4, &written, nullptr);
    }
    const int below = displayRowBelowUse();
    SetConsoleCursorPosition(c.output, bufferPlace(0, std::min(below, displayRows() - 1)));
    if (below >= displayRows()) {
        DWORD written = 0;
        WriteConsoleW(c.output, L"\r\n", 2, &written, nullptr); // the bottom row was used: room for the prompt
    }
    SetConsoleCursorInfo(c.output, &c.savedCursor);
    if (c.input != INVALID_HANDLE_VALUE) {
        SetConsoleMode(c.input, c.savedInputMode);
    }
}
