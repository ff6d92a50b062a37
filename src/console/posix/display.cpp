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
    // What the terminal is known to be in, so that only changes are sent (-1: not known). A
    // column of -1 on a known row is the right edge after a glyph in the last column, where
    // terminals differ (on the column, or past it): only a carriage return or an absolute
    // position moves the cursor from there.
    int cursorColumn = -1;
    int cursorRow = -1;
    int attribute = -1;
    CursorShape shownShape = CursorShape::Terminal;
    bool colours = true;      // no colour sequences under NO_COLOR
    bool autowrapOff = false; // sent since the terminal was last taken
    // Within an update: the erase of the whole screen, held back until the first cell tells
    // what attribute to set with it.
    bool erasePending = false;
    unsigned char eraseAttribute = kStartAttribute;
    std::string out;
    std::array<Mode, 2> modes{};
    int wakeRead = -1;
    int wakeWrite = -1;
    volatile sig_atomic_t active = 0;   // our settings are in force
    volatile sig_atomic_t released = 0; // given back for good: the program is ending
    volatile sig_atomic_t resized = 0;  // set by SIGWINCH
    volatile sig_atomic_t reclaim = 0;  // set by SIGCONT: take the terminal back and repaint
    // What the way out must undo: autowrap turned off, the cursor hidden by an update not
    // written whole, the underline cursor set.
    volatile sig_atomic_t autowrapChanged = 0;
    volatile sig_atomic_t cursorHidden = 0;
    volatile sig_atomic_t shapeChanged = 0;
};

Terminal terminal;

// The PC palette in its own order (black, blue, green, cyan, red, magenta, brown, grey) mapped to
// the ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Sequences every current terminal understands: SGR colours, CUP, CUF, CUB, CUU, CUD, CNL, CPL,
// ED, EL (which, as ED, blanks in the current background), DECAWM, DECTCEM, and DECSCUSR for the
// cursor shape, which a terminal that lacks it ignores. A parameter that is 1 is left out, as
// its default.
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kAutowrapOff[] = "\x1b[?7l";
constexpr char kAutowrapOffHideCursor[] = "\x1b[?7;25l";
constexpr char kUnderlineCursor[] = "\x1b[3 q";
constexpr char kEraseScreen[] = "\x1b[2J";
constexpr char kEraseRowEnd[] = "\x1b[K";
constexpr char kResetAttributes[] = "\x1b[m"; // parameter 0, the default
constexpr char kAutowrapOn[] = "\x1b[?7h";
constexpr char kAutowrapOnShowCursor[] = "\x1b[?7;25h";
constexpr char kTerminalCursor[] = "\x1b[0 q";

// Room for any one sequence the program builds: ESC [ with two ints, or a few of its own.
constexpr std::size_t kSequenceSize = 32;

// The moves below allocate nothing, so signal handlers use them too.
char* appendDecimal(char* out, int value) { return std::to_chars(out, out + 12, value).ptr; }

// ESC [ count final: a relative move.
char* relativeMove(char* out, int count, char final) {
    *out++ = '\x1b';
    *out++ = '[';
    if (count != 1) {
        out = appendDecimal(out, count);
    }
    *out++ = final;
    return out;
}

// CUP to the cursor's place (0-based).
char* cursorPosition(char* out, int column, int row) {
    *out++ = '\x1b';
    *out++ = '[';
    if (row > 0) {
        out = appendDecimal(out, row + 1);
    }
    if (column > 0) {
        *out++ = ';';
        out = appendDecimal(out, column + 1);
    }
    *out++ = 'H';
    return out;
}

struct Sequence {
    std::array<char, kSequenceSize> bytes{};
    std::size_t size = 0;
};

void keepShorter(Sequence& best, const char* begin, const char* end) {
    const auto size = static_cast<std::size_t>(end - begin);
    if (best.size == 0 || size < best.size) {
        std::copy(begin, end, best.bytes.begin());
        best.size = size;
    }
}

// The fewest bytes that take the cursor from where the terminal has it to column, row.
Sequence cursorMove(int column, int row) {
    Sequence best;
    char sequence[kSequenceSize];
    keepShorter(best, sequence, cursorPosition(sequence, column, row));
    const int fromColumn = terminal.cursorColumn;
    const int fromRow = terminal.cursorRow;
    if (fromRow < 0) {
        return best;
    }
    char* end = sequence;
    if (row == fromRow) {
        *end++ = '\r';
        if (column > 0) {
            end = relativeMove(end, column, 'C');
        }
        keepShorter(best, sequence, end);
        if (fromColumn >= 0 && column > fromColumn) {
            keepShorter(best, sequence, relativeMove(sequence, column - fromColumn, 'C'));
        } else if (fromColumn > column) {
            const int back = fromColumn - column;
            keepShorter(best, sequence, relativeMove(sequence, back, 'D'));
            if (back < 4) { // backspaces, a byte each
                keepShorter(best, sequence, std::fill_n(sequence, back, '\b'));
            }
        }
        return best;
    }
    const int rows = row > fromRow ? row - fromRow : fromRow - row;
    end = relativeMove(sequence, rows, row > fromRow ? 'E' : 'F'); // to the row's left column
    if (column > 0) {
        end = relativeMove(end, column, 'C');
    }
    keepShorter(best, sequence, end);
    if (fromColumn == column) {
        keepShorter(best, sequence, relativeMove(sequence, rows, row > fromRow ? 'B' : 'A'));
    }
    return best;
}

// What shows of an attribute: without colours only the blinking.
int shownAttribute(int attribute) { return terminal.colours ? attribute : attribute & 0x80; }

bool sameBackground(int left, int right) {
    return !terminal.colours || (left & kBackgroundBits) == (right & kBackgroundBits);
}

// Whether a glyph in the attribute shows right in the attribute the terminal has: a blank
// needs only its background.
bool attributeInForce(unsigned char attribute, bool blank) {
    if (terminal.attribute < 0) {
        return false;
    }
    return blank ? sameBackground(terminal.attribute, attribute)
                 : shownAttribute(terminal.attribute) == shownAttribute(attribute);
}

int foregroundCode(int attribute) {
    const int foreground = attribute & 0x0F;
    return (foreground < 8 ? 30 : 90) + kAnsiColour[static_cast<std::size_t>(foreground & 7)];
}

int backgroundCode(int attribute) { return 40 + kAnsiColour[static_cast<std::size_t>((attribute >> 4) & 7)]; }

char* parameter(char* out, int value, bool first) {
    if (!first) {
        *out++ = ';';
    }
    return appendDecimal(out, value);
}

// The SGR that sets the attribute whole: a reset, then the colours and the blinking.
char* fullAttribute(char* out, int attribute) {
    *out++ = '\x1b';
    *out++ = '[';
    *out++ = '0';
    if (terminal.colours) {
        out = parameter(out, foregroundCode(attribute), false);
        out = parameter(out, backgroundCode(attribute), false);
    }
    if ((attribute & 0x80) != 0) {
        out = parameter(out, 5, false);
    }
    *out++ = 'm';
    return out;
}

// The SGR that changes only what differs from the attribute the terminal has.
char* attributeChange(char* out, int from, int to) {
    *out++ = '\x1b';
    *out++ = '[';
    bool first = true;
    if (terminal.colours && (from & 0x0F) != (to & 0x0F)) {
        out = parameter(out, foregroundCode(to), first);
        first = false;
    }
    if (!sameBackground(from, to)) {
        out = parameter(out, backgroundCode(to), first);
        first = false;
    }
    if ((from & 0x80) != (to & 0x80)) {
        out = parameter(out, (to & 0x80) != 0 ? 5 : 25, first); // 25: blinking off
    }
    *out++ = 'm';
    return out;
}

// Puts the attribute in force where what shows of it differs, by the shorter of a change and a
// whole setting. For a blank only the background shows.
void setTerminalAttribute(std::string& out, unsigned char attribute, bool blank) {
    if (attributeInForce(attribute, blank)) {
        return;
    }
    Sequence best;
    char sequence[kSequenceSize];
    if (terminal.attribute >= 0) {
        keepShorter(best, sequence, attributeChange(sequence, terminal.attribute, attribute));
    }
    keepShorter(best, sequence, fullAttribute(sequence, attribute));
    out.append(best.bytes.data(), best.size);
    terminal.attribute = attribute;
}

void forgetTerminalState() {
    terminal.cursorColumn = terminal.cursorRow = -1;
    terminal.attribute = -1;
    terminal.shownShape = CursorShape::Terminal;
    terminal.autowrapOff = false; // sent again with the repaint, in case another program set it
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

// Raw mode on each terminal, and the one shown repainted (autowrap off first) by the next
// present: the main path only, with SIGTTOU let in. An interrupted call is made again, never
// taken as done.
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
    forgetTerminalState();
    terminal.active = 1;
    return true;
}

// The attributes, autowrap, cursor and its shape as the terminal had them, where the program
// changed them, and the cursor on the row below the last one used. Built in place: this runs in
// signal handlers, where nothing may be allocated.
char* restoreSequence(char* out) {
    const auto put = [&out](const char* text) { out = std::copy(text, text + std::strlen(text), out); };
    put(kResetAttributes);
    if (terminal.autowrapChanged != 0) {
        put(terminal.cursorHidden != 0 ? kAutowrapOnShowCursor : kAutowrapOn);
    } else if (terminal.cursorHidden != 0) {
        put(kShowCursor);
    }
    if (terminal.shapeChanged != 0) {
        put(kTerminalCursor);
    }
    terminal.autowrapChanged = 0;
    terminal.cursorHidden = 0;
    terminal.shapeChanged = 0;
    const int below = displayRowBelowUse();
    const Sequence move = cursorMove(0, std::min(below, displayRows() - 1));
    out = std::copy(move.bytes.begin(), move.bytes.begin() + static_cast<std::ptrdiff_t>(move.size), out);
    if (below >= displayRows()) {
        *out++ = '\r'; // the bottom row was used: scroll it up to make room for the prompt
        *out++ = '\n';
    }
    return out;
}

// Gives the terminal back: the restore sequence where the program may still write to it, and
// the settings it found where they are still the ones it set (another program may have set its
// own since). Safe in a signal handler.
void leaveTerminal() {
    const SignalHold hold; // a signal that ends the program must not find this half done
    if (terminal.active == 0) {
        return;
    }
    char sequence[4 * kSequenceSize];
    if (terminal.fd >= 0 && inForeground(terminal.modes[0])) {
        writeAll(terminal.fd, sequence, static_cast<std::size_t>(restoreSequence(sequence) - sequence));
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

// The bytes of line[from, to) as glyphs, or 0 where a cell among them would need an attribute
// of its own.
std::size_t glyphsCost(const Cell* line, int from, int to) {
    std::size_t cost = 0;
    for (int c = from; c < to; ++c) {
        if (!attributeInForce(line[c].attribute, blankGlyph(line[c].glyph))) {
            return 0;
        }
        char glyph[4];
        cost += encodeGlyph(line[c].glyph, glyph);
    }
    return cost;
}

void appendGlyphs(const Cell* line, int from, int to) {
    for (int c = from; c < to; ++c) {
        char glyph[4];
        body.append(glyph, encodeGlyph(line[c].glyph, glyph));
    }
}

// Puts the cursor at column, row by the fewest bytes: a move, or the cells before it on the row
// written again as they are shown (line), from the cursor or from the row's left column, where
// they need no attribute of their own.
void placeCursor(int column, int row, const Cell* line) {
    if (terminal.cursorColumn == column && terminal.cursorRow == row) {
        return;
    }
    const Sequence move = cursorMove(column, row);
    if (line != nullptr && terminal.cursorRow == row && terminal.cursorColumn >= 0 && terminal.cursorColumn < column) {
        const std::size_t cost = glyphsCost(line, terminal.cursorColumn, column);
        if (cost > 0 && cost < move.size) {
            appendGlyphs(line, terminal.cursorColumn, column);
            terminal.cursorColumn = column;
            return;
        }
    }
    if (line != nullptr && column > 0 && terminal.cursorRow != row) {
        const Sequence toLeft = cursorMove(0, row);
        const std::size_t cost = glyphsCost(line, 0, column);
        if (cost > 0 && toLeft.size + cost < move.size) {
            body.append(toLeft.bytes.data(), toLeft.size);
            appendGlyphs(line, 0, column);
            terminal.cursorColumn = column;
            terminal.cursorRow = row;
            return;
        }
    }
    body.append(move.bytes.data(), move.size);
    terminal.cursorColumn = column;
    terminal.cursorRow = row;
}

// The erase of the whole screen goes out before the first cell, with the attribute that cell
// needs where it has the erase's background: one SGR for both.
void flushErase(unsigned char next) {
    if (!terminal.erasePending) {
        return;
    }
    terminal.erasePending = false;
    const bool nextFits = sameBackground(next, terminal.eraseAttribute);
    setTerminalAttribute(body, nextFits ? next : terminal.eraseAttribute, !nextFits);
    body += kEraseScreen;
}

void eraseScreen(unsigned char attribute) {
    body.clear();
    terminal.erasePending = true;
    terminal.eraseAttribute = attribute;
}

void writeCell(int column, int row, const Cell* line) {
    const Cell& cell = line[column];
    flushErase(cell.attribute);
    placeCursor(column, row, line);
    setTerminalAttribute(body, cell.attribute, blankGlyph(cell.glyph));
    char glyph[4];
    body.append(glyph, encodeGlyph(cell.glyph, glyph));
    terminal.cursorColumn = column + 1 < displayColumns() ? column + 1 : -1;
}

// Where the row ends in blanks of one background, to the display's right edge, and enough of
// them changed that ESC [ K (three bytes) costs less than writing them: the column to erase
// from, the first changed one among them; else width, no erase.
int erasableFrom(const Cell* line, int width, std::span<const DisplayRun> runs) {
    if (width != displayColumns()) {
        return width; // the row goes on beyond the console, which the erase would blank too
    }
    const unsigned char background = line[width - 1].attribute & kBackgroundBits;
    int from = width;
    while (from > 0 && blankGlyph(line[from - 1].glyph) && (line[from - 1].attribute & kBackgroundBits) == background) {
        --from;
    }
    int changed = 0;
    int first = width;
    for (const DisplayRun& run : runs) {
        const int start = std::max(run.start, from);
        if (run.end > start) {
            changed += run.end - start;
            first = std::min(first, start);
        }
    }
    return changed > 3 ? first : width;
}

// Erases the row from column on, in the background of the cell there.
void eraseRowEnd(int column, int row, const Cell* line) {
    flushErase(line[column].attribute);
    placeCursor(column, row, line);
    setTerminalAttribute(body, line[column].attribute, true);
    body += kEraseRowEnd;
}

void sendRow(int row, const Cell* line, int width, std::span<const DisplayRun> runs) {
    const int eraseFrom = erasableFrom(line, width, runs);
    for (const DisplayRun& run : runs) {
        for (int column = run.start; column < std::min(run.end, eraseFrom); ++column) {
            writeCell(column, row, line);
        }
    }
    if (eraseFrom < width) {
        eraseRowEnd(eraseFrom, row, line);
    }
}

void finishUpdate(int changed, unsigned bells, int cursorColumn, int cursorRow, CursorShape shape,
                  unsigned char attribute) {
    flushErase(attribute);
    std::string& out = terminal.out;
    out.clear();
    // A cursor left visible while many cells change would be seen running over the screen;
    // one cell, an echoed key, is written where the cursor stands anyway.
    const bool hide = changed > 1;
    if (!terminal.autowrapOff) {
        // Off, so that a glyph in the last column never wraps (and at the bottom, scrolls).
        out += hide ? kAutowrapOffHideCursor : kAutowrapOff;
        terminal.autowrapOff = true;
        terminal.autowrapChanged = 1;
    } else if (hide) {
        out += kHideCursor;
    }
    if (hide) {
        terminal.cursorHidden = 1;
    }
    placeCursor(cursorColumn, cursorRow, displayedRow(cursorRow));
    out += body;
    body.clear();
    if (bells > 0) {
        out += '\a'; // bells rung since the last present sound once
    }
    if (shape != terminal.shownShape) {
        if (shape == CursorShape::Normal) {
            out += kUnderlineCursor;
            terminal.shapeChanged = 1;
        }
        terminal.shownShape = shape;
    }
    // The console's attribute put in force: a key typed next, echoed in it, then costs only its
    // own bytes.
    setTerminalAttribute(out, attribute, false);
    if (hide) {
        out += kShowCursor;
    }
    if (!out.empty() && writeAll(terminal.fd, out.data(), out.size()) && hide) {
        terminal.cursorHidden = 0;
    }
}

constexpr DisplayBackend kTerminalDisplay{eraseScreen, sendRow, finishUpdate, true};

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

bool fitPicturesShown() { return false; }

void showFitPicture(std::string_view) {}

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

void presentConsole() {
    if (terminal.reclaim != 0 && terminal.released == 0) {
        // Here, not in the SIGCONT handler, and with SIGTTOU let in: a program continued in the
        // background stops right here until fg continues it again. (Keys from a terminal are
        // raw again even when nothing is shown on one.)
        terminal.reclaim = 0;
        takeTerminal();
    }
    if (terminal.fd < 0) {
        presentHeadless();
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
