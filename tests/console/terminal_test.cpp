// The terminal that shows the console, stood in for by a pty: raw mode and its undoing, the
// decoding of typed keys, and what present() sends.
#include "console/keys.h"
#include "console/open.h"
#include "console/screen.h"
#include "console/posix/display.h"
#include "support/emulated_terminal.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every setting of the two, member by member: a termios has padding (three bytes after c_cc on
// Linux x86-64), which clang leaves as it was in a termios initialized with {} and a byte
// comparison would count.
bool sameSettings(const termios& left, const termios& right) {
#ifdef __linux__
    if (left.c_line != right.c_line) { // the line discipline, Linux's own member
        return false;
    }
#endif
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag && left.c_cflag == right.c_cflag &&
           left.c_lflag == right.c_lflag && std::memcmp(left.c_cc, right.c_cc, sizeof left.c_cc) == 0 &&
           cfgetispeed(&left) == cfgetispeed(&right) && cfgetospeed(&left) == cfgetospeed(&right);
}

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
        ASSERT_TRUE(attachTerminal(slave_, false));
        keysFromDisplayTerminal();
        openKeys(slave_);
    }
    void TearDown() override {
        openHeadlessConsole(-1); // lets the pty go, restoring it
        close(slave_);
        close(master_);
    }

    void type(const std::string& bytes) const { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    // Everything the program has sent to the terminal since the last call, also shown on the
    // terminal in memory, which has seen all of it.
    std::string sent() {
        std::string out = take();
        shown_.feed(out);
        everything_ += out;
        return out;
    }
    std::string take() const {
        std::string out;
        char buffer[8192];
        while (true) {
            pollfd ready{master_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) {
                return out;
            }
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) {
                return out;
            }
            out.append(buffer, static_cast<std::size_t>(got));
        }
    }

    std::vector<int> keys(std::size_t count) const {
        std::vector<int> got;
        for (std::size_t i = 0; i < count; ++i) {
            got.push_back(readKey());
        }
        return got;
    }

    // The terminal in memory shows what the console holds, cell for cell, with its cursor, and
    // was sent no sequence it does not know.
    void expectShownAsConsole() const {
        EXPECT_EQ(shown_.differences(console.cells), "");
        EXPECT_EQ(shown_.unknown(), std::vector<std::string>{});
        EXPECT_EQ(shown_.cursorColumn(), console.cursorColumn);
        EXPECT_EQ(shown_.cursorRow(), console.cursorRow);
    }

    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    EmulatedTerminal shown_;
    std::string everything_; // all that sent() gave
};

TEST_F(TerminalTest, RawModeWhileShownAndTheSettingsComeBackAfter) {
    termios raw{};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0U);
    // Not the test's controlling terminal: the terminal's interrupt would reach other processes,
    // so byte 3 arrives as a key (the key reader takes it as the interrupt).
    EXPECT_EQ(raw.c_lflag & ISIG, 0U);
    EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE); // Ctrl-Z is a key
    EXPECT_EQ(raw.c_iflag & ICRNL, 0U); // Enter arrives as 13
    presentConsole();
    sent();
    EXPECT_FALSE(shown_.autowrap());
    restoreTerminal();
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(sameSettings(after, before_));
    const std::string restore = sent();
    EXPECT_TRUE(shown_.autowrap());
    EXPECT_TRUE(shown_.cursorVisible());
    EXPECT_NE(restore.find("\x1b[m"), std::string::npos); // the attributes reset
}

TEST_F(TerminalTest, TheWayOutShowsACursorHiddenByAnUpdateAndGivesBackItsShape) {
    setNormalCursor();
    consolePrint("ab");
    presentConsole();
    sent();
    EXPECT_EQ(shown_.cursorShape(), 3); // the PC's underline
    EXPECT_TRUE(shown_.cursorVisible());
    restoreTerminal();
    sent();
    EXPECT_EQ(shown_.cursorShape(), 0); // the terminal's own
    EXPECT_TRUE(shown_.cursorVisible());
    EXPECT_TRUE(shown_.autowrap());
}

TEST_F(TerminalTest, TypedSequencesArriveAsThePcKeys) {
    struct Case {
        const char* name;
        std::string typed;
        std::vector<int> keys;
    };
    const std::vector<Case> cases = {
        {"up, CSI and SS3", "\x1b[A\x1bOA", {0, 72, 0, 72}},
        {"down right left", "\x1b[B\x1b[C\x1b[D", {0, 80, 0, 77, 0, 75}},
        {"home end", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~", {0, 71, 0, 79, 0, 71, 0, 79, 0, 71, 0, 79}},
        {"page keys, insert, delete", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {0, 73, 0, 81, 0, 82, 0, 83}},
        {"F1-F4 both forms", "\x1bOP\x1bOS\x1b[11~\x1b[14~", {0, 59, 0, 62, 0, 59, 0, 62}},
        {"F5-F12", "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", {0, 63, 0, 64, 0, 68, 0, 133, 0, 134}},
        {"Linux console F1", "\x1b[[A", {0, 59}},
        {"unknown sequences dropped whole", "\x1b[1;5A\x1b[99~\x1b[200~x", {'x'}},
        {"backspace and Ctrl-H", "\x7f\x08", {8, 8}},
        {"Ctrl-Z is a key", "\x1a", {26}},
        {"code page 437 characters", "\xc3\xa9\xe2\x94\x80\xe2\x98\xba", {0x82, 0xC4, 0x01}},
        {"others dropped", "\xe2\x82\xacq\xffr", {'q', 'r'}},
        // Overlong forms of U+00E9 (which would be 0x82), a surrogate, beyond U+10FFFF, a lone
        // continuation byte: no valid UTF-8, dropped like the rest.
        {"invalid forms dropped", "\xe0\x83\xa9" "a" "\xf0\x80\x83\xa9" "b" "\xc1\xa9" "c" "\xed\xa0\x80" "d"
                                  "\xf4\x90\x80\x80" "e" "\xa9" "f",
         {'a', 'b', 'c', 'd', 'e', 'f'}},
        {"Enter", "\r", {13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        type(c.typed);
        EXPECT_EQ(keys(c.keys.size()), c.keys);
    }
}

TEST_F(TerminalTest, ALoneEscapeIsToldApartByTheWait) {
    type("\x1b");
    EXPECT_EQ(readKey(), 27);
    type("\x1bx");
    EXPECT_EQ(keys(2), (std::vector<int>{27, 'x'}));
}

// Every ESC the program sends starts one of its own sequences: CSI, parameters, one final byte.
bool onlyOwnSequences(const std::string& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\x1b') {
            continue;
        }
        if (i + 1 >= out.size() || out[i + 1] != '[') {
            return false;
        }
        std::size_t j = i + 2;
        while (j < out.size() && static_cast<unsigned char>(out[j]) >= 0x20 && static_cast<unsigned char>(out[j]) <= 0x3F) {
            ++j;
        }
        if (j >= out.size() || std::strchr("mHJlhq", out[j]) == nullptr) {
            return false;
        }
        i = j;
    }
    return true;
}

TEST_F(TerminalTest, TypedBytesNeverReachTheTerminalAsThemselves) {
    sent();
    type("\x1b" "\x1b[A" "\x07" "\x01");
    for (int i = 0; i < 5; ++i) {
        const int key = readKey();
        const char echo = static_cast<char>(key);
        consoleWrite(&echo, 1);
    }
    presentConsole();
    const std::string out = sent();
    EXPECT_TRUE(onlyOwnSequences(out)) << out;
    EXPECT_NE(out.find("\xe2\x86\x90"), std::string::npos); // ESC shows as its glyph, a left arrow
    EXPECT_NE(out.find("H"), std::string::npos);            // the scan code 72 after its blank 0
    EXPECT_NE(out.find("\xe2\x98\xba"), std::string::npos); // 1 is a smiling face
    EXPECT_EQ(out.find('\x01'), std::string::npos);
}

TEST_F(TerminalTest, PresentSendsOnlyTheChangedCellsInOneRunEach) {
    presentConsole();
    sent();
    moveCursor(10, 5);
    setTextColour(142);
    consolePrint("ab");
    presentConsole();
    const std::string out = sent();
    // The cursor placed, and of the attribute only what changed: the colour and the blinking.
    EXPECT_NE(out.find("\x1b[5;10H\x1b[93;5mab"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos); // no full repaint
    EXPECT_LT(out.size(), 60U);
    expectShownAsConsole();
    presentConsole();
    EXPECT_EQ(sent().find("ab"), std::string::npos); // nothing changed, nothing sent again
}

TEST_F(TerminalTest, PcColoursMapToTheAnsiPalette) {
    presentConsole();
    sent();
    struct Colour {
        unsigned char attribute;
        int foreground;
        int background;
        bool blink;
    };
    const Colour colours[] = {
        {0x0F, 97, 40, false}, {0x0A, 92, 40, false}, {0x0B, 96, 40, false}, {0x0C, 91, 40, false},
        {0x0E, 93, 40, false}, {0x07, 37, 40, false}, {0x01, 34, 40, false}, {0x14, 31, 44, false},
        {0x8E, 93, 40, true},  {0x70, 30, 47, false}, {0x0E, 93, 40, false}, {0x3D, 95, 46, false},
    };
    int row = 0;
    for (const Colour& colour : colours) {
        SCOPED_TRACE(static_cast<int>(colour.attribute));
        console.attribute = colour.attribute;
        moveCursor(1, ++row);
        consolePrint("x");
        presentConsole();
        sent();
        const EmulatedCell& cell = shown_.at(0, row - 1);
        EXPECT_EQ(cell.glyph, U'x');
        EXPECT_EQ(cell.foreground, colour.foreground);
        EXPECT_EQ(cell.background, colour.background);
        EXPECT_EQ(cell.blink, colour.blink);
    }
}

TEST_F(TerminalTest, TheShellPromptComesBelowTheLastRowUsed) {
    moveCursor(1, 6);
    consolePrint("banner");
    moveCursor(1, 2);
    presentConsole();
    sent();
    restoreTerminal();
    sent();
    EXPECT_EQ(shown_.cursorRow(), 6);
    EXPECT_EQ(shown_.cursorColumn(), 0);
}

// Each way of sending a change, from a known screen: a first present of rows of text. Each case
// changes the console, and the terminal in memory must then show it cell for cell, in the way
// the case is about (a sequence it must or must not send) and within its bytes.
struct Encoding {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> sends;    // found in what was sent
    std::vector<std::string> sendsNot; // not found in it
    std::size_t atMost;                // bytes
};

void printAt(int column, int row, unsigned char attribute, const char* text) {
    console.attribute = attribute;
    moveCursor(column, row);
    consolePrint(text);
}

void startScreen() {
    console.attribute = 0x07;
    clearWindow();
    printAt(1, 3, 0x0F, "A row of white text that runs along the row");
    printAt(1, 4, 0x1E, "yellow on blue");
    printAt(41, 4, 0x1E, "                                        "); // blue blanks to the row's end
    printAt(1, 6, 0x0A, "green");
    moveCursor(1, 1);
}

std::vector<Encoding> encodings() {
    return {
        {"blanks to the row's end: an erase in their background",
         [] { printAt(6, 3, 0x07, "                                           "); }, {"\x1b[3;7H\x1b[K"}, {}, 32},
        {"blanks to the row's end in a coloured background",
         [] { printAt(10, 6, 0x40, "                                                                       "); },
         {"\x1b[30;41m\x1b[K"}, {}, 36},
        {"blanks to the end of a run, with other blanks after it: no erase over those",
         [] { printAt(1, 4, 0x07, "              "); }, {}, {"\x1b[K"}, 48},
        {"a few blanks cost less as themselves than an erase", [] { printAt(4, 6, 0x0A, "  "); moveCursor(1, 1); },
         {"  "}, {"\x1b[K"}, 24},
        {"blanks of the background shown are no change",
         [] { printAt(50, 10, 0x8C, "                "); console.attribute = 0x0A; moveCursor(1, 1); }, {}, {}, 0},
        {"a move along the row", [] { printAt(30, 3, 0x0F, "XY"); printAt(40, 3, 0x0F, "Z"); },
         {"XY\x1b[8CZ"}, {"\x1b[3;40H"}, 32},
        {"unchanged cells between two changes written again where that is shorter",
         [] { printAt(3, 3, 0x0F, "R"); printAt(6, 3, 0x0F, "F"); }, {"RowF"}, {}, 28},
        {"a move to a row's start", [] { printAt(1, 8, 0x0A, "x"); printAt(1, 9, 0x0A, "y"); }, {"\x1b[E"},
         {}, 24},
        {"a move back by backspaces", [] { printAt(20, 6, 0x0A, "ab"); moveCursor(19, 6); }, {"\b"}, {}, 24},
        {"the foreground alone changes", [] { printAt(8, 6, 0x0E, "x"); }, {"\x1b[93m"}, {"\x1b[0"}, 24},
        {"the background alone changes", [] { printAt(8, 6, 0x2A, "x"); }, {"\x1b[42m"}, {"\x1b[0"}, 24},
        {"blinking on and off", [] { printAt(8, 6, 0x8A, "x"); printAt(9, 6, 0x0A, "y"); console.attribute = 0x0A; },
         {"5mx", "25my"}, {}, 32},
        {"the last column, then the next row's start",
         [] { printAt(79, 12, 0x0C, "ab"); printAt(1, 14, 0x0C, "c"); }, {}, {}, 32},
        {"the last column, then back along its row",
         [] { printAt(80, 12, 0x0C, "a"); printAt(78, 12, 0x0C, "b"); }, {"\r\x1b[78C"}, {"\b"}, 36},
        {"the bottom right cell, which scrolls the window",
         [] { printAt(80, 25, 0x0C, "z"); moveCursor(1, 1); }, {}, {}, 200},
    };
}

TEST_F(TerminalTest, EachEncodingShowsTheConsoleCellForCell) {
    for (const Encoding& encoding : encodings()) {
        SCOPED_TRACE(encoding.name);
        startScreen();
        presentConsole();
        sent();
        expectShownAsConsole();
        encoding.change();
        presentConsole();
        const std::string out = sent();
        expectShownAsConsole();
        for (const std::string& sequence : encoding.sends) {
            EXPECT_NE(out.find(sequence), std::string::npos) << printable(sequence) << " in " << printable(out);
        }
        for (const std::string& sequence : encoding.sendsNot) {
            EXPECT_EQ(out.find(sequence), std::string::npos) << printable(sequence) << " in " << printable(out);
        }
        EXPECT_LE(out.size(), encoding.atMost) << printable(out);
    }
}

// The same changes shown by tmux, the terminal of the dialogue's own end-to-end test: every
// byte sent, then a glyph in each row's last column, so that tmux's capture of the pane keeps
// each row whole (it leaves out blanks at a row's end, and with them their background).
TEST_F(TerminalTest, EachEncodingShownByTmuxIsTheConsoleCellForCell) {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no tmux";
    }
    for (const Encoding& encoding : encodings()) {
        SCOPED_TRACE(encoding.name);
        noteTerminalResized(); // a repaint from nothing known, as tmux starts from nothing
        startScreen();
        presentConsole();
        encoding.change();
        presentConsole();
        sent();
        std::string bytes = everything_;
        everything_.clear();
        for (int row = 1; row <= kHeadlessRows; ++row) {
            bytes += "\x1b[" + std::to_string(row) + ";80H\x1b[0m|";
        }
        char path[] = "/tmp/velmora-tmux-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        const std::string server = "velmora-encodings-" + std::to_string(getpid());
        const std::string tmux = "tmux -L " + server + " -f /dev/null ";
        ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 25 'cat " + path + "; sleep 30'").c_str()), 0);
        std::string capture;
        for (int attempt = 0; attempt < 500; ++attempt) { // until the last row's glyph has come
            capture.clear();
            FILE* pipe = popen((tmux + "capture-pane -p -e -t 0").c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            char buffer[4096];
            for (std::size_t got = 0; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
                capture.append(buffer, got);
            }
            pclose(pipe);
            std::size_t lines = 0;
            for (const char c : capture) {
                lines += c == '\n' ? 1 : 0;
            }
            if (lines >= kHeadlessRows && capture.rfind('|') != std::string::npos &&
                capture.rfind('|') > capture.rfind('\n', capture.size() - 2)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{20});
        }
        std::system((tmux + "kill-server").c_str());
        std::remove(path);
        EmulatedTerminal tmuxShows;
        std::string rows;
        for (const char c : capture) {
            rows += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        tmuxShows.feed(rows.substr(0, rows.size() - 2)); // no line feed after the last row
        EXPECT_EQ(tmuxShows.differences(console.cells, true, kHeadlessColumns - 1), "") << printable(bytes);
        EXPECT_EQ(tmuxShows.unknown(), std::vector<std::string>{});
    }
}

} // namespace
