#include "console/posix/display.h"

#include "console/cp437.h"
#include "console/display.h"
#include "console/screen.h"
#include "runtime/output.h"
#include "runtime/signal_hold.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A terminal the program uses: the one shown, and keys from another one. Raw mode is set only
// on the terminal the keys come from: another instance of the program that only draws on the
// terminal (its keys from a pipe) leaves the settings alone, so the two cannot undo each other's.
struct Mode {
    int fd = -1;
    bool controlling = false; // the controlling terminal: job control applies to it
    bool keys = false;        // the keys come from it: it is set to raw mode
    termios saved{};          // as the program found it
    termios raw{};            // as the program sets it
};

struct Terminal {
    int fd = -1; // the terminal shown, opened by the console
    // What the terminal is known to be in, so that only changes are sent (-1: not known).
    int cursorColumn = -1;
    int cursorRow = -1;
    int attribute = -1;
    CursorShape shownShape = CursorShape::Terminal;
    bool colours = true; // no colour sequences under NO_COLOR
    std::string out;
    std::array<Mode, 2> modes{};
    int wakeRead = -1;
    int wakeWrite = -1;
    volatile sig_atomic_t active = 0;   // our settings are in force
    volatile sig_atomic_t released = 0; // given back for good: the program is ending
    volatile sig_atomic_t resized = 0;  // set by SIGWINCH
    volatile sig_atomic_t reclaim = 0;  // set by SIGCONT: take the terminal back and repaint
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
constexpr char kEraseScreen[] = "\x1b[2J";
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

void appendNumber(std::string& out, int value) {
    char digits[12];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Moves the terminal's cursor, with the fewest bytes: a carriage return to the start of the
// row it is on, otherwise an absolute position.
void moveTerminalCursor(std::string& out, int column, int row) {
    if (terminal.cursorColumn == column && terminal.cursorRow == row) {
        return;
    }
    if (column == 0 && terminal.cursorRow == row) {
        out += '\r';
    } else {
        char sequence[kCursorPositionSize];
        out.append(sequence, cursorPosition(sequence, column, row));
    }
    terminal.cursorColumn = column;
    terminal.cursorRow = row;
}

void setTerminalAttribute(std::string& out, unsigned char attribute) {
    if (terminal.attribute == attribute) {
        return;
    }
    terminal.attribute = attribute;
    out += "\x1b[0";
    if (terminal.colours) {
        const int foreground = attribute & 0x0F;
        const int background = (attribute >> 4) & 0x07;
        out += ';';
        appendNumber(out, (foreground < 8 ? 30 : 90) + kAnsiColour[static_cast<std::size_t>(foreground & 7)]);
        out += ';';
        appendNumber(out, 40 + kAnsiColour[static_cast<std::size_t>(background)]);
    }
    if ((attribute & 0x80) != 0) {
        out += ";5";
    }
    out += 'm';
}

void forgetTerminalState() {
    terminal.cursorColumn = terminal.cursorRow = -1;
    terminal.attribute = -1;
    terminal.shownShape = CursorShape::Terminal;
    forgetDisplay();
}

void querySize() {
    winsize size{};
    if (ioctl(terminal.fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        resizeDisplay(size.ws_col, size.ws_row);
    } else {
        resizeDisplay(kHeadlessColumns, kHeadlessRows);
    }
    forgetTerminalState();
}

// Keys arrive one by one as typed, without echo or line editing. On the controlling terminal
// Ctrl-C still interrupts, as the terminal's own interrupt key, and every other control key
// (Ctrl-Z, Ctrl-\, Ctrl-S, Ctrl-Q, Ctrl-V) is an ordinary key. A terminal that is not the
// controlling one would send its interrupt to other processes: there the key reader takes
// byte 3 as the interrupt itself.
termios rawSettings(termios settings, bool controlling) {
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    if (controlling) {
        settings.c_lflag |= ISIG;
    } else {
        settings.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    }
    settings.c_cflag |= CS8;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    settings.c_cc[VINTR] = 3;
    settings.c_cc[VQUIT] = _POSIX_VDISABLE;
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;
    return settings;
}

bool sameSettings(const termios& left, const termios& right) {
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag && left.c_cflag == right.c_cflag &&
           left.c_lflag == right.c_lflag && std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0 &&
           cfgetispeed(&left) == cfgetispeed(&right) && cfgetospeed(&left) == cfgetospeed(&right);
}

bool inForeground(const Mode& mode) { return !mode.controlling || tcgetpgrp(mode.fd) == getpgrp(); }

bool allInForeground() {
    return std::all_of(terminal.modes.begin(), terminal.modes.end(),
                       [](const Mode& mode) { return mode.fd < 0 || inForeground(mode); });
}

// In the background a program that wants its terminal stops, as the terminal itself stops a
// background job that sets its modes, until the shell brings it to the foreground (continued
// in the background, it stops again). False when it cannot stop (SIGTTOU ignored): it then
// stays off the terminal.
bool stopUntilContinued() {
    struct sigaction current {};
    sigaction(SIGTTOU, nullptr, &current);
    if (current.sa_handler == SIG_IGN) {
        return false;
    }
    kill(0, SIGTTOU); // the whole process group, as the terminal signals it
    return true;
}

// Settings the terminal has that are not the program's raw mode (the shell's, after a suspend;
// another program's, set since) are the ones to give back at the end.
void adoptSettings(Mode& mode) {
    termios now{};
    if (tcgetattr(mode.fd, &now) == 0 && !sameSettings(now, mode.raw)) {
        mode.saved = now;
        mode.raw = rawSettings(now, mode.controlling);
    }
}

// Raw mode on each terminal, autowrap off on the one shown: the main path only, with SIGTTOU
// let in. An interrupted call is made again, never taken as done.
bool takeTerminal() {
    for (;;) {
        if (!allInForeground()) {
            if (!stopUntilContinued()) {
                return false;
            }
            continue;
        }
        bool interrupted = false;
        for (Mode& mode : terminal.modes) {
            if (mode.fd >= 0 && mode.keys) {
                adoptSettings(mode);
                if (tcsetattr(mode.fd, TCSANOW, &mode.raw) != 0 && errno == EINTR) {
                    interrupted = true; // TCSANOW: keys typed ahead stay keys
                }
            }
        }
        if (!interrupted) {
            break;
        }
    }
    if (terminal.fd >= 0) {
        writeAll(terminal.fd, kAutowrapOff, sizeof kAutowrapOff - 1);
    }
    forgetTerminalState();
    terminal.active = 1;
    return true;
}

// Gives the terminal back: the restore sequence where the program may still write to it, and
// the settings it found where they are still the ones it set (another program may have set its
// own since). Safe in a signal handler.
void leaveTerminal() {
    const SignalHold hold; // a signal that ends the program must not find this half done
    if (terminal.active == 0) {
        return;
    }
    if (terminal.fd >= 0 && inForeground(terminal.modes[0])) {
        // Built in place: this runs in signal handlers, where nothing may be allocated.
        char sequence[sizeof kRestoreSequence + kCursorPositionSize + 2];
        char* end = std::copy(kRestoreSequence, kRestoreSequence + sizeof kRestoreSequence - 1, sequence);
        const int below = displayRowBelowUse();
        end = cursorPosition(end, 0, std::min(below, displayRows() - 1));
        if (below >= displayRows()) {
            *end++ = '\r'; // the bottom row was used: scroll it up to make room for the prompt
            *end++ = '\n';
        }
        writeAll(terminal.fd, sequence, static_cast<std::size_t>(end - sequence));
    }
    for (const Mode& mode : terminal.modes) {
        termios now{};
        if (mode.fd >= 0 && mode.keys && inForeground(mode) && tcgetattr(mode.fd, &now) == 0 &&
            sameSettings(now, mode.raw)) {
            tcsetattr(mode.fd, TCSANOW, &mode.saved);
        }
    }
    terminal.active = 0;
}

// A pipe whose ends neither block nor outlive an exec. pipe2 sets both flags as it makes the
// pipe where the system has it (Linux); else POSIX's pipe, then fcntl on each end, which no
// fork of another thread can come between, the program having no other thread
// (cmake/PosixCalls.cmake chooses).
bool openNonBlockingPipe(int (&ends)[2]) {
#if VELMORA_HAVE_PIPE2
    return pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0;
#else
    if (pipe(ends) != 0) {
        return false;
    }
    for (const int end : ends) {
        const int status = fcntl(end, F_GETFL);
        if (fcntl(end, F_SETFD, FD_CLOEXEC) != 0 || status < 0 || fcntl(end, F_SETFL, status | O_NONBLOCK) != 0) {
            close(ends[0]);
            close(ends[1]);
            return false;
        }
    }
    return true;
#endif
}

// The pipe through which a signal handler wakes the main path's waits.
void openWakePipe() {
    int wake[2];
    if (terminal.wakeRead < 0 && openNonBlockingPipe(wake)) {
        terminal.wakeRead = wake[0];
        terminal.wakeWrite = wake[1];
    }
}

void wakeMainPath() {
    const char wake = 1;
    [[maybe_unused]] const ssize_t ignored = write(terminal.wakeWrite, &wake, 1);
}

bool saveMode(Mode& mode, int fd, bool controlling, bool keys) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    mode = Mode{fd, controlling, keys, settings, rawSettings(settings, controlling)};
    return true;
}

// The terminal as a display: everything an update sends collected in one string, written in
// one write at its end.
std::string body;

void eraseScreen(unsigned char attribute) {
    body.clear();
    setTerminalAttribute(body, attribute);
    body += kEraseScreen;
}

void sendCells(int column, int row, const Cell* cells, int count) {
    for (int i = 0; i < count; ++i) {
        moveTerminalCursor(body, column + i, row);
        setTerminalAttribute(body, cells[i].attribute);
        char glyph[4];
        body.append(glyph, encodeGlyph(cells[i].glyph, glyph));
        // With autowrap off the cursor stays on the right column after a glyph there.
        terminal.cursorColumn = column + i + 1 < displayColumns() ? column + i + 1 : -1;
    }
}

void finishUpdate(int changed, unsigned bells, int cursorColumn, int cursorRow, CursorShape shape,
                  unsigned char attribute) {
    std::string& out = terminal.out;
    out.clear();
    // A cursor left visible while many cells change would be seen running over the screen;
    // one cell, an echoed key, is written where the cursor stands anyway.
    const bool hide = changed > 1;
    if (hide) {
        out += kHideCursor;
    }
    out += body;
    body.clear();
    if (bells > 0) {
        out += '\a'; // bells rung since the last present sound once
    }
    if (shape != terminal.shownShape) {
        if (shape == CursorShape::Normal) {
            out += kUnderlineCursor;
        }
        terminal.shownShape = shape;
    }
    moveTerminalCursor(out, cursorColumn, cursorRow);
    // The console's attribute put in force: a key typed next, echoed in it, then costs only its
    // own bytes.
    setTerminalAttribute(out, attribute);
    if (hide) {
        out += kShowCursor;
    }
    if (!out.empty()) {
        writeAll(terminal.fd, out.data(), out.size());
    }
}

constexpr DisplayBackend kTerminalDisplay{eraseScreen, sendCells, finishUpdate};

} // namespace

bool isControllingTerminal(int fd) {
    // Only the controlling terminal tells its foreground process group. (A descriptor opened
    // through /dev/tty reports that node's device number, not the terminal's own, so the device
    // numbers cannot tell.)
    return isatty(fd) != 0 && tcgetpgrp(fd) != -1;
}

bool attachTerminal(int displayFd, bool controlling) {
    Mode mode;
    if (!saveMode(mode, displayFd, controlling, false)) {
        return false;
    }
    terminal.fd = displayFd;
    terminal.released = 0;
    terminal.modes = {mode, Mode{}};
    const char* noColour = std::getenv("NO_COLOR");
    terminal.colours = noColour == nullptr || noColour[0] == '\0';
    openWakePipe();
    querySize();
    resetConsole(displayColumns(), displayRows());
    terminal.out.reserve(static_cast<std::size_t>(displayColumns() * displayRows()) * 32 + 256);
    setPresenter(presentConsole);
    takeTerminal();
    return true;
}

void addKeyTerminal(int keyFd, bool controlling) {
    Mode mode;
    if (!saveMode(mode, keyFd, controlling, true)) {
        return;
    }
    terminal.released = 0;
    terminal.modes[1] = mode;
    openWakePipe();
    takeTerminal();
}

void keysFromDisplayTerminal() {
    terminal.modes[0].keys = true;
    takeTerminal();
}

void detachTerminal() {
    restoreTerminal();
    terminal.fd = -1;
    terminal.modes = {};
    if (terminal.wakeRead >= 0) {
        close(terminal.wakeRead);
        close(terminal.wakeWrite);
        terminal.wakeRead = terminal.wakeWrite = -1;
    }
    terminal.released = 0;
    terminal.reclaim = 0;
    setPresenter(nullptr);
}

bool terminalShown() { return terminal.fd >= 0; }

bool isDisplayTerminal(int fd) {
    if (terminal.fd < 0 || isatty(fd) == 0) {
        return false;
    }
    if (terminal.modes[0].controlling) {
        return isControllingTerminal(fd);
    }
    struct stat display {};
    struct stat other {};
    return fstat(terminal.fd, &display) == 0 && fstat(fd, &other) == 0 && display.st_rdev == other.st_rdev;
}

int terminalWakeFd() { return terminal.wakeRead; }

void serviceTerminalWake() {
    char drain[64];
    while (read(terminal.wakeRead, drain, sizeof drain) > 0) {
    }
    presentConsole();
}

void setHeadlessPresentHook(HeadlessPresentHook hook) { headlessPresentHook = hook; }

void presentConsole() {
    if (terminal.reclaim != 0 && terminal.released == 0) {
        // Here, not in the SIGCONT handler, and with SIGTTOU let in: a program continued in the
        // background stops right here until fg continues it again. (Keys from a terminal are
        // raw again even when nothing is shown on one.)
        terminal.reclaim = 0;
        takeTerminal();
    }
    if (terminal.fd < 0) {
        console.cleared = false;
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
    updateDisplay(kTerminalDisplay);
}

void restoreTerminal() {
    terminal.released = 1;
    leaveTerminal();
}

void suspendTerminal() { leaveTerminal(); }

void resumeTerminal() {
    if (terminal.released != 0 || (terminal.modes[0].fd < 0 && terminal.modes[1].fd < 0)) {
        return;
    }
    terminal.reclaim = 1; // done by the next present, which the wake below brings about
    wakeMainPath();
}

void noteTerminalResized() {
    if (terminal.fd < 0) {
        return;
    }
    terminal.resized = 1;
    wakeMainPath();
}
