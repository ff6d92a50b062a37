// The terminal that shows the console, stood in for by a pty: raw mode and its undoing, the
// decoding of typed keys, and what present() sends.
#include "console/keys.h"
#include "console/open.h"
#include "console/screen.h"
#include "console/posix/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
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

    // Everything the program has sent to the terminal so far.
    std::string sent() const {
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

    int master_ = -1;
    int slave_ = -1;
    termios before_{};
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
    EXPECT_NE(sent().find("\x1b[?7l"), std::string::npos); // autowrap off
    restoreTerminal();
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(sameSettings(after, before_));
    const std::string restore = sent();
    EXPECT_NE(restore.find("\x1b[?7h"), std::string::npos);
    EXPECT_NE(restore.find("\x1b[?25h"), std::string::npos);
    EXPECT_NE(restore.find("\x1b[0m"), std::string::npos);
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
    EXPECT_NE(out.find("\x1b[5;10H\x1b[0;93;40;5mab"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos); // no full repaint
    EXPECT_LT(out.size(), 60U);
    presentConsole();
    EXPECT_EQ(sent().find("ab"), std::string::npos); // nothing changed, nothing sent again
}

TEST_F(TerminalTest, PcColoursMapToTheAnsiPalette) {
    presentConsole();
    sent();
    const std::pair<unsigned char, const char*> colours[] = {
        {0x0F, "\x1b[0;97;40m"}, {0x0A, "\x1b[0;92;40m"}, {0x0B, "\x1b[0;96;40m"}, {0x0C, "\x1b[0;91;40m"},
        {0x0E, "\x1b[0;93;40m"}, {0x07, "\x1b[0;37;40m"}, {0x01, "\x1b[0;34;40m"}, {0x14, "\x1b[0;31;44m"},
        {0x8E, "\x1b[0;93;40;5m"}, {0x70, "\x1b[0;30;47m"},
    };
    int row = 1;
    for (const auto& [attribute, sgr] : colours) {
        console.attribute = attribute;
        moveCursor(1, row++);
        consolePrint("x");
        presentConsole();
        EXPECT_NE(sent().find(std::string(sgr) + "x"), std::string::npos) << static_cast<int>(attribute);
    }
}

TEST_F(TerminalTest, TheShellPromptComesBelowTheLastRowUsed) {
    moveCursor(1, 6);
    consolePrint("banner");
    moveCursor(1, 2);
    presentConsole();
    sent();
    restoreTerminal();
    EXPECT_NE(sent().find("\x1b[7;1H"), std::string::npos);
}

} // namespace
