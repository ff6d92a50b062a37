#include "console/terminal.h"

#include "console/cp437.h"
#include "console/keys.h"
#include "console/screen.h"
#include "runtime/output.h"
#include "runtime/signal_hold.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Raw mode is set on the display terminal and, when keys come from another terminal, on that
// one too.
struct SavedMode {
    int fd = -1;
    termios settings{};
};

struct Terminal {
    int fd = -1;
    int columns = 0; // the terminal's size now, which a resize may change
    int rows = 0;
    std::vector<Cell> shown; // what the terminal shows, columns x rows
    bool shownValid = false;
    int shownCursorColumn = -1;
    int shownCursorRow = -1;
    CursorShape shownShape = CursorShape::Terminal;
    std::string out;
    std::array<SavedMode, 2> saved{};
    int wakeRead = -1;
    int wakeWrite = -1;
    volatile sig_atomic_t active = 0;  // our settings are in force
    volatile sig_atomic_t released = 0; // given back for good: the program is ending
    volatile sig_atomic_t resized = 0; // set by SIGWINCH
    volatile sig_atomic_t reclaim = 0; // set by SIGCONT: take the terminal back and repaint
};

Terminal terminal;
HeadlessPresentHook headlessPresentHook = nullptr;

// The PC palette in its own order (black, blue, green, cyan, red, magenta, brown, grey) mapped to
// the ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Sequences every current terminal understands: SGR colours, CUP, ED, DECAWM, DECTCEM, and
// DECSCUSR for the cursor shape, which a terminal that lacks it ignores.
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kAutowrapOff[] = "\x1b[?7l";
constexpr char kUnderlineCursor[] = "\x1b[3 q";
constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h";

// Room for ESC [ row ; column H with any int.
constexpr std::size_t kCursorPositionSize = 32;

// Writes the sequence that places the cursor (0-based) into out; returns its end. Allocates
// nothing, so signal handlers use it too.
char* cursorPosition(char* out, int column, int row) {
    char* const end = out + kCursorPositionSize;
    *out++ = '\x1b';
    *out++ = '[';
    out = std::to_chars(out, end, row + 1).ptr;
    *out++ = ';';
    out = std::to_chars(out, end, column + 1).ptr;
    *out++ = 'H';
    return out;
}

void appendCursorPosition(std::string& out, int column, int row) {
    char sequence[kCursorPositionSize];
    out.append(sequence, cursorPosition(sequence, column, row));
}

void appendNumber(std::string& out, int value) {
    char digits[12];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void appendAttribute(std::string& out, unsigned char attribute) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    out += "\x1b[0;";
    appendNumber(out, (foreground < 8 ? 30 : 90) + kAnsiColour[static_cast<std::size_t>(foreground & 7)]);
    out += ';';
    appendNumber(out, 40 + kAnsiColour[static_cast<std::size_t>(background)]);
    if ((attribute & 0x80) != 0) {
        out += ";5";
    }
    out += 'm';
}

void querySize() {
    winsize size{};
    if (ioctl(terminal.fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        terminal.columns = size.ws_col;
        terminal.rows = size.ws_row;
    } else {
        terminal.columns = kHeadlessColumns;
        terminal.rows = kHeadlessRows;
    }
    terminal.shown.assign(static_cast<std::size_t>(terminal.columns * terminal.rows), Cell{});
    terminal.shownValid = false;
}

// Keys arrive one by one as typed, without echo or line editing. Ctrl-C still interrupts, as the
// terminal's own interrupt key; every other control key (Ctrl-Z, Ctrl-\, Ctrl-S, Ctrl-Q, Ctrl-V)
// is an ordinary key.
termios rawSettings(termios settings) {
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    settings.c_lflag |= ISIG;
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    settings.c_cc[VINTR] = 3;
    settings.c_cc[VQUIT] = _POSIX_VDISABLE;
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;
    return settings;
}

void enterRawMode() {
    for (const SavedMode& mode : terminal.saved) {
        if (mode.fd >= 0) {
            const termios raw = rawSettings(mode.settings);
            tcsetattr(mode.fd, TCSANOW, &raw); // TCSANOW: keys typed ahead stay keys
        }
    }
    if (terminal.fd >= 0) {
        writeAll(terminal.fd, kAutowrapOff, sizeof kAutowrapOff - 1);
    }
    terminal.active = 1;
}

// Whether fd is this process's controlling terminal, the one /dev/tty opens. (A descriptor
// opened through /dev/tty reports that node's device number, not the terminal's own, so the
// terminal is known by what it answers: only the controlling terminal tells its foreground
// process group.)
bool isControllingTerminal(int fd) { return isatty(fd) != 0 && tcgetpgrp(fd) != -1; }

bool blankCell(const Cell& cell) {
    return (cell.glyph == ' ' || cell.glyph == 0 || cell.glyph == 255) && (cell.attribute & kBackgroundBits) == 0;
}

// The row below the lowest one the program drew on or left its cursor on (0-based).
int rowBelowUse() {
    int lowest = terminal.shownCursorRow;
    for (int row = terminal.rows - 1; row > lowest; --row) {
        for (int column = 0; column < terminal.columns; ++column) {
            if (!blankCell(terminal.shown[static_cast<std::size_t>(row * terminal.columns + column)])) {
                lowest = row;
                break;
            }
        }
    }
    return lowest + 1;
}

void leaveTerminal() {
    const SignalHold hold; // a signal that ends the program must not find this half done
    if (terminal.active == 0) {
        return;
    }
    // Built in place: this runs in signal handlers, where nothing may be allocated.
    char sequence[sizeof kRestoreSequence + kCursorPositionSize + 2];
    char* end = std::copy(kRestoreSequence, kRestoreSequence + sizeof kRestoreSequence - 1, sequence);
    const int below = rowBelowUse();
    end = cursorPosition(end, 0, std::min(below, terminal.rows - 1));
    if (below >= terminal.rows) {
        *end++ = '\r'; // the bottom row was used: scroll it up to make room for the prompt
        *end++ = '\n';
    }
    if (terminal.fd >= 0) {
        writeAll(terminal.fd, sequence, static_cast<std::size_t>(end - sequence));
    }
    for (const SavedMode& mode : terminal.saved) {
        if (mode.fd >= 0) {
            tcsetattr(mode.fd, TCSANOW, &mode.settings);
        }
    }
    terminal.active = 0;
}

// The pipe through which a signal handler wakes a key wait.
void openWakePipe() {
    int wake[2];
    if (terminal.wakeRead < 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        terminal.wakeRead = wake[0];
        terminal.wakeWrite = wake[1];
    }
}

void wakeKeyWait() {
    const char wake = 1;
    [[maybe_unused]] const ssize_t ignored = write(terminal.wakeWrite, &wake, 1);
}

} // namespace

bool attachTerminal(int displayFd) {
    termios settings{};
    if (tcgetattr(displayFd, &settings) != 0) {
        return false;
    }
    terminal.fd = displayFd;
    terminal.released = 0;
    terminal.saved[0] = SavedMode{displayFd, settings};
    terminal.saved[1] = SavedMode{};
    openWakePipe();
    querySize();
    resetConsole(terminal.columns, terminal.rows);
    terminal.out.reserve(static_cast<std::size_t>(terminal.columns * terminal.rows) * 32 + 256);
    terminal.shownCursorColumn = terminal.shownCursorRow = 0;
    terminal.shownShape = CursorShape::Terminal;
    enterRawMode();
    return true;
}

void openHeadlessConsole(int keyFd) {
    restoreTerminal(); // a terminal shown before (in tests) is let go
    terminal.fd = -1;
    terminal.saved = {};
    if (terminal.wakeRead >= 0) {
        close(terminal.wakeRead);
        close(terminal.wakeWrite);
        terminal.wakeRead = terminal.wakeWrite = -1;
    }
    terminal.released = 0;
    resetConsole(kHeadlessColumns, kHeadlessRows);
    openKeys(keyFd);
}

void openConsole(int keyFd, int outputFd) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0 || !attachTerminal(tty)) {
        if (tty >= 0) {
            close(tty);
        }
        openHeadlessConsole(keyFd);
    } else {
        console.standardOutputIsConsole = isControllingTerminal(outputFd);
    }
    // Keys from a terminal other than the one shown (rare: a descriptor inherited across a new
    // session, as under setsid) need raw mode too, undone like the other's.
    termios keySettings{};
    if (isatty(keyFd) != 0 && !isControllingTerminal(keyFd) && tcgetattr(keyFd, &keySettings) == 0) {
        terminal.saved[1] = SavedMode{keyFd, keySettings};
        openWakePipe();
        enterRawMode();
    }
    openKeys(keyFd);
}

int terminalWakeFd() { return terminal.wakeRead; }

void setHeadlessPresentHook(HeadlessPresentHook hook) { headlessPresentHook = hook; }

void presentConsole() {
    if (terminal.reclaim != 0 && terminal.released == 0) {
        // Here, not in the SIGCONT handler, and with SIGTTOU let in: a program continued in the
        // background is stopped by its terminal right here, until fg continues it again. (Keys
        // from a terminal are raw again even when nothing is shown on one.)
        terminal.reclaim = 0;
        enterRawMode();
        terminal.shownShape = CursorShape::Terminal;
        terminal.shownValid = false;
    }
    if (terminal.fd < 0) {
        if (headlessPresentHook != nullptr) {
            headlessPresentHook();
        }
        return;
    }
    if (terminal.active == 0) {
        return;
    }
    const SignalHold hold;
    if (terminal.resized != 0) {
        terminal.resized = 0;
        querySize();
    }
    std::string& out = terminal.out;
    out.clear();
    out += kHideCursor;
    if (!terminal.shownValid) {
        out += "\x1b[0m\x1b[2J";
    }
    const int rows = std::min(console.rows, terminal.rows);
    const int columns = std::min(console.columns, terminal.columns);
    int lastAttribute = -1;
    for (int row = 0; row < rows; ++row) {
        int nextColumn = -1; // where the terminal's cursor stands after the last glyph sent
        for (int column = 0; column < columns; ++column) {
            const Cell& cell = console.at(column, row);
            Cell& shown = terminal.shown[static_cast<std::size_t>(row * terminal.columns + column)];
            if (terminal.shownValid && shown == cell) {
                continue;
            }
            if (column != nextColumn) {
                appendCursorPosition(out, column, row);
            }
            if (cell.attribute != lastAttribute) {
                appendAttribute(out, cell.attribute);
                lastAttribute = cell.attribute;
            }
            char glyph[4];
            out.append(glyph, encodeGlyph(cell.glyph, glyph));
            shown = cell;
            nextColumn = column + 1;
        }
    }
    terminal.shownValid = true;
    if (console.bells > 0) {
        out += '\a'; // bells rung since the last present sound once
        console.bells = 0;
    }
    if (console.cursorShape != terminal.shownShape) {
        if (console.cursorShape == CursorShape::Normal) {
            out += kUnderlineCursor;
        }
        terminal.shownShape = console.cursorShape;
    }
    terminal.shownCursorColumn = std::min(console.cursorColumn, terminal.columns - 1);
    terminal.shownCursorRow = std::min(console.cursorRow, terminal.rows - 1);
    appendCursorPosition(out, terminal.shownCursorColumn, terminal.shownCursorRow);
    out += kShowCursor;
    writeAll(terminal.fd, out.data(), out.size());
}

void restoreTerminal() {
    terminal.released = 1;
    leaveTerminal();
}

void suspendTerminal() { leaveTerminal(); }

void resumeTerminal() {
    if (terminal.released != 0 || (terminal.saved[0].fd < 0 && terminal.saved[1].fd < 0)) {
        return;
    }
    terminal.reclaim = 1; // done by the next present, which the wake below brings about
    wakeKeyWait();
}

void noteTerminalResized() {
    if (terminal.fd < 0) {
        return;
    }
    terminal.resized = 1;
    wakeKeyWait();
}
