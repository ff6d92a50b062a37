// The Windows console's own parts, in-process: the bytes of key events as the PC keyboard gives
// them, and the terminal sequence of blinking cells.
#include "console/windows/keys.h"
#include "console/windows/display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the Windows console's conversions with hand-made values, so the checks open no console.
// Key event records are built field by field and go through keyBytes, whose output is compared
// byte by byte, and rows of cells go through blinkingSequence, whose whole string is compared.
KEY_EVENT_RECORD key(WORD virtualKey, WORD scanCode, wchar_t character, BOOL down = TRUE, WORD repeat = 1) {
    KEY_EVENT_RECORD record{};
    record.bKeyDown = down;
    record.wRepeatCount = repeat;
    record.wVirtualKeyCode = virtualKey;
    record.wVirtualScanCode = scanCode;
    record.uChar.UnicodeChar = character;
    return record;
}

// The returned count decides how much of the buffer is compared, so an event that gives nothing
// becomes an empty vector. As ints, the bytes above 127 compare with plain literals such as 0x82.
std::vector<int> bytesOf(const KEY_EVENT_RECORD& record) {
    unsigned char out[16];
    const std::size_t count = keyBytes(record, out, sizeof out);
    return std::vector<int>(out, out + count);
}

TEST(WindowsKeys, EachKeyEventGivesThePcsBytes) {
    struct Case {
        const char* name;
        KEY_EVENT_RECORD record;
        std::vector<int> bytes;
    };
    // Keys without a character give 0 and then a code. For Up, Delete and F1 that is the scan code
    // itself, but F11 has scan code 87 and must give 133, and F12 has 88 and must give 134.
    const Case cases[] = {
        {"a letter", key('F', 33, L'f'), {'f'}},
        {"Enter", key(VK_RETURN, 28, L'\r'), {13}},
        {"Backspace", key(VK_BACK, 14, 8), {8}},
        {"Ctrl-A", key('A', 30, 1), {1}},
        {"Escape with its character", key(VK_ESCAPE, 1, 27), {27}},
        {"Escape without one (wine's console)", key(VK_ESCAPE, 1, 0), {27}},
        {"Up", key(VK_UP, 72, 0), {0, 72}},
        {"Delete", key(VK_DELETE, 83, 0), {0, 83}},
        {"F1", key(VK_F1, 59, 0), {0, 59}},
        {"F11, the PC's extended code", key(VK_F11, 87, 0), {0, 133}},
        {"F12", key(VK_F12, 88, 0), {0, 134}},
        {"a code page 437 character", key(0, 0, L'\u00e9'), {0x82}},
        {"a box drawing character", key(0, 0, L'\u2500'), {0xC4}},
        {"a character code page 437 lacks", key(0, 0, L'\u20ac'), {}},
        {"a key held down, repeated", key('X', 45, L'x', TRUE, 3), {'x', 'x', 'x'}},
        {"a key released", key('F', 33, L'f', FALSE), {}},
        {"Shift alone", key(VK_SHIFT, 42, 0), {}},
        {"Ctrl alone", key(VK_CONTROL, 29, 0), {}},
        {"Caps Lock", key(VK_CAPITAL, 58, 0), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesOf(c.record), c.bytes) << c.name;
    }
}

TEST(WindowsConsoleOutput, BlinkingCellsAreOneSequenceInTheirColours) {
    // In 0x8E the top bit is the blink, the background is 0 and the foreground 14, hence 5, 40 and
    // 93. The first two cells share it, so the colours are sent once for both. Column 44 and row 6
    // count from 0, while the terminal counts from 1: 7;45.
    const Cell cells[] = {{'4', 0x8E}, {'2', 0x8E}, {'x', 0x8A}};
    EXPECT_EQ(blinkingSequence(44, 6, cells, 3), L"\x1b[7;45H\x1b[0;93;40;5m42\x1b[0;92;40;5mx\x1b[0m");
    const Cell box[] = {{0xC4, 0x9F}};
    EXPECT_EQ(blinkingSequence(0, 0, box, 1), L"\x1b[1;1H\x1b[0;97;44;5m\u2500\x1b[0m");
}

} // namespace
