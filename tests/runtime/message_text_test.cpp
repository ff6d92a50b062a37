// The escaper that every message passes, and standard error's messages: what text from outside
// becomes in a message, and the bytes a message goes out as.
#include "runtime/output.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <array>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Table-driven and exhaustive checks of how text becomes message bytes. The first tests hand
// strings to messageText and compare the result byte for byte, first with tables of chosen cases,
// then over the whole Unicode range through the local encoder utf8. The value tests add the cut to
// a fixed number of characters that comes before the escaping. The last tests call
// writeStandardError with a pipe standing in for standard error, so they see the bytes that leave
// the process. There a line feed is structure and goes out as CR LF, while messageText shows it as
// \x0a.
TEST(MessageText, ControlsAreShownEscapedAndEverythingElseAsItIs) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view shown;
    };
    // Some literals are split, as in "\x9b" "2J" or "\xa0" "b", where a hex digit may follow an
    // escape: C++ lets \x take as many hex digits as it finds, so "\xa0b" would be one escape. The
    // row with NUL gives its length of 4, since a string_view made from a plain literal ends at
    // the first NUL.
    const Case cases[] = {
        {"plain ASCII", "freight, 50 t ~ \\ \"x\"", "freight, 50 t ~ \\ \"x\""},
        {"a title and a clear", "\x1b]2;PWNED\x07\x1b[2J", "\\x1b]2;PWNED\\x07\\x1b[2J"},
        {"every kind of line end", "a\r\nb\nc\rd", "a\\x0d\\x0ab\\x0ac\\x0dd"},
        {"NUL, tab, backspace, unit separator", std::string_view("\0\t\b\x1f", 4), "\\x00\\x09\\x08\\x1f"},
        {"DEL", "x\x7fy", "x\\x7fy"},
        {"C1 controls as bytes of no character", "\x80\x9b" "2J\x9f", "\\x80\\x9b2J\\x9f"},
        {"C1 controls as characters U+0080, U+009B, U+009F", "\xc2\x80\xc2\x9b\xc2\x9f", "\\x80\\x9b\\x9f"},
        {"U+00E9 and U+00A1 stand", "\xc3\xa9\xc2\xa1", "\xc3\xa9\xc2\xa1"},
        {"a no-break space is shown", "a\xc2\xa0" "b", "a\\u00a0b"},
        {"a byte-order mark is shown", "\xef\xbb\xbf" "class", "\\ufeffclass"},
        {"a byte-order mark inside a header name is shown", "cl\xef\xbb\xbf" "ass", "cl\\ufeffass"},
        {"the bidirectional marks, embeddings, overrides and isolates are shown",
         "\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c",
         "\\u200e\\u200f\\u202a\\u202e\\u2066\\u2069\\u061c"},
        {"the line and paragraph separators are shown", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029"},
        {"zero-width ones and the narrow no-break space are shown", "\xe2\x80\x8b\xe2\x80\x8d\xe2\x81\xa0\xe2\x80\xaf",
         "\\u200b\\u200d\\u2060\\u202f"},
        {"their visible neighbours stand", "\xe2\x80\x8a\xe2\x80\xa7\xe2\x80\xb0\xef\xbb\xbe",
         "\xe2\x80\x8a\xe2\x80\xa7\xe2\x80\xb0\xef\xbb\xbe"},
        {"three and four bytes stand", "\xe2\x82\xac \xf0\x9f\x9a\x82", "\xe2\x82\xac \xf0\x9f\x9a\x82"},
        {"a Latin-1 name stands as its bytes", "Gr\xfc\xdf", "Gr\xfc\xdf"},
        {"a lone lead byte before a C1 byte", "\xe2\x9b", "\xe2\\x9b"},
        {"an overlong form of ESC", "\xc0\x9b", "\xc0\\x9b"},
        {"an overlong form of U+0085", "\xe0\x82\x85", "\xe0\\x82\\x85"},
        {"a surrogate", "\xed\xa0\x80", "\xed\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\xf4\\x90\\x80\\x80"},
        {"a character cut short at the end", "\xe2\x82", "\xe2\\x82"},
        {"a character cut short by a control", "\xc2\x1b[2J", "\xc2\\x1b[2J"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In malformed UTF-8 the bytes are judged one at a time: 80 to 9F are escaped as C1
        // controls and higher ones stand. So f4 90 80 80, beyond the last code point, keeps f4 and
        // escapes the other three, while the surrogate ed a0 80 keeps ed and a0 and escapes only
        // 80.
        EXPECT_EQ(messageText(c.text), c.shown) << printable(messageText(c.text));
    }
}

// A character's UTF-8 bytes, written out here so that the cases below read as code points.
std::string utf8(char32_t code) {
    std::string text;
    // Takes the low eight bits; the masks and shifts below keep each value within one byte.
    const auto put = [&](unsigned bits) { text += static_cast<char>(bits); };
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
        put(0xC0 | (code >> 6));
        put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+20AC gives E2, 82, AC. A surrogate would be encoded here as well, without complaint,
        // so a caller going through ranges has to leave those out.
        put(0xE0 | (code >> 12));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    } else {
        // U+E0001 gives F3, A0, 80, 81, the same tag that the cut and standard error cases write
        // as raw bytes.
        put(0xF0 | (code >> 18));
        put(0x80 | ((code >> 12) & 0x3F));
        put(0x80 | ((code >> 6) & 0x3F));
        put(0x80 | (code & 0x3F));
    }
    return text;
}

// Every character Unicode makes default ignorable, a format character, a bidirectional control or
// a noncharacter is shown escaped, beyond U+FFFF in eight digits; what can be seen stands, the
// neighbours of those ranges too.
TEST(MessageText, WhatCannotBeSeenIsShownEscapedAndWhatCanStands) {
    struct Case {
        std::string_view name;
        char32_t code;
        std::string_view shown; // empty: the character stands as its bytes
    };
    const Case cases[] = {
        {"soft hyphen", 0x00AD, "\\u00ad"},
        {"combining grapheme joiner", 0x034F, "\\u034f"},
        {"Arabic number sign (format)", 0x0600, "\\u0600"},
        {"Arabic letter mark", 0x061C, "\\u061c"},
        {"Hangul choseong filler", 0x115F, "\\u115f"},
        {"Hangul jungseong filler", 0x1160, "\\u1160"},
        {"Mongolian vowel separator", 0x180E, "\\u180e"},
        {"zero width space", 0x200B, "\\u200b"},
        {"right-to-left override", 0x202E, "\\u202e"},
        {"an unassigned default ignorable", 0x2065, "\\u2065"},
        {"nominal digit shapes, the last of its range", 0x206F, "\\u206f"},
        {"Hangul filler", 0x3164, "\\u3164"},
        {"the first noncharacter", 0xFDD0, "\\ufdd0"},
        {"variation selector-16, as emoji carry it", 0xFE0F, "\\ufe0f"},
        {"byte-order mark", 0xFEFF, "\\ufeff"},
        {"halfwidth Hangul filler", 0xFFA0, "\\uffa0"},
        {"interlinear annotation anchor", 0xFFF9, "\\ufff9"},
        {"interlinear annotation separator", 0xFFFA, "\\ufffa"},
        {"interlinear annotation terminator", 0xFFFB, "\\ufffb"},
        {"noncharacter U+FFFE", 0xFFFE, "\\ufffe"},
        {"noncharacter U+FFFF", 0xFFFF, "\\uffff"},
        {"Kaithi number sign", 0x110BD, "\\U000110bd"},
        {"shorthand format letter overlap", 0x1BCA0, "\\U0001bca0"},
        {"musical symbol begin beam", 0x1D173, "\\U0001d173"},
        {"noncharacter U+1FFFE", 0x1FFFE, "\\U0001fffe"},
        {"the first of the tags' block", 0xE0000, "\\U000e0000"},
        {"language tag", 0xE0001, "\\U000e0001"},
        {"tag Latin capital letter A", 0xE0041, "\\U000e0041"},
        {"cancel tag", 0xE007F, "\\U000e007f"},
        {"variation selector-17", 0xE0100, "\\U000e0100"},
        {"the last code point, a noncharacter", 0x10FFFF, "\\U0010ffff"},
        {"no-break space, as always", 0x00A0, "\\u00a0"},
        {"line separator, as always", 0x2028, "\\u2028"},
        {"narrow no-break space, as always", 0x202F, "\\u202f"},
        {"e with acute", 0x00E9, ""},
        {"A with ring", 0x00C5, ""},
        {"o with double acute", 0x0151, ""},
        {"superscript two", 0x00B2, ""},
        {"not sign, before the soft hyphen", 0x00AC, ""},
        {"registered sign, after it", 0x00AE, ""},
        {"combining double breve below, after the grapheme joiner", 0x035C, ""},
        {"Hangul jungseong A, after the fillers", 0x1161, ""},
        {"euro sign", 0x20AC, ""},
        {"Hangul letter I, before the filler", 0x3163, ""},
        {"hiragana a", 0x3042, ""},
        {"CJK ideograph for middle", 0x4E2D, ""},
        {"Arabic ligature, after the noncharacters", 0xFDF0, ""},
        {"object replacement character, after the annotations", 0xFFFC, ""},
        {"replacement character", 0xFFFD, ""},
        {"the first character beyond U+FFFF", 0x10000, ""},
        {"steam locomotive", 0x1F682, ""},
        {"grinning face", 0x1F600, ""},
        {"a CJK ideograph of the second plane", 0x20000, ""},
        {"the first code point after the ignorable block U+E0000-U+E0FFF, unassigned", 0xE1000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The letters on both sides show that the escaper takes nothing from its neighbours. The b
        // is also a hex digit, which can follow an escape without confusion because each form has
        // a fixed number of digits.
        const std::string text = "a" + utf8(c.code) + "b";
        const std::string shown = c.shown.empty() ? text : "a" + std::string(c.shown) + "b";
        EXPECT_EQ(messageText(text), shown) << printable(messageText(text));
    }
}

// Each character is shown either as its own bytes or by an escape that gives back its number:
// \xNN for the controls, \uNNNN in the first plane, \UNNNNNNNN beyond it; never another form.
TEST(MessageText, EveryCharacterStandsOrIsEscapedAsItsOwnNumber) {
    // The upper bound is included, as U+10FFFF is itself a noncharacter to be escaped. The checks
    // are ASSERTs so that a broken escaper stops at its first wrong character instead of reporting
    // up to a million.
    for (std::uint32_t code = 0; code <= 0x10FFFF; ++code) { // (a char32_t is no number to gtest)
        if (code >= 0xD800 && code <= 0xDFFF) {
            continue; // a surrogate is no character in UTF-8
        }
        const std::string text = utf8(static_cast<char32_t>(code));
        const std::string shown = messageText(text);
        // Standing unchanged is accepted for anything but a control. Which invisible characters
        // must be escaped is settled by the table in the test above, not here.
        if (shown == text) {
            ASSERT_GE(code, 0x20U);
            ASSERT_TRUE(code < 0x7F || code > 0x9F) << std::hex << code;
            continue;
        }
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        // U+009F is still a control with two digits, U+00A0 already takes four, and U+10000 is the
        // first that would take eight.
        const std::size_t digits = control ? 2 : code > 0xFFFF ? 8 : 4;
        // The length is checked first because the steps after it rely on it: substr(2) throws on a
        // shorter string, and stoul throws when it finds no digits.
        ASSERT_EQ(shown.size(), 2 + digits) << std::hex << code << ": " << shown;
        ASSERT_EQ(shown.substr(0, 2), control ? "\\x" : digits == 8 ? "\\U" : "\\u") << std::hex << code;
        ASSERT_EQ(std::stoul(shown.substr(2), nullptr, 16), code) << shown;
        // Hex digits are lower case. The U of the long form is not among the letters searched for,
        // so the prefix can't trip this.
        ASSERT_EQ(shown.find_first_of("ABCDEF"), std::string::npos) << shown;
    }
}

TEST(MessageText, EscapingTwiceChangesNothing) {
    // This holds because an escape is plain ASCII and the backslash stands as it is. If the
    // backslash were escaped too, text that passes the escaper twice would change each time.
    const std::string once = messageText("\x1b[31m\xc2\x9b\x9b\x7f\n");
    EXPECT_EQ(messageText(once), once);
}

// A value is cut at kQuotedCharacters characters (not bytes) before it is escaped, so that an
// escape is never cut in two and a character of several bytes counts once.
TEST(MessageValue, CutAtFortyCharactersThenEscaped) {
    // The filler follows the constant, but the rows with 39 and 40 below are written for a limit
    // of forty and have to change with it.
    const std::string forty(kQuotedCharacters, 'x');
    std::string fortyEuros;
    for (std::size_t i = 0; i < kQuotedCharacters; ++i) {
        fortyEuros += "\xe2\x82\xac";
    }
    struct Case {
        const char* name;
        // Owned strings, not views as in the other tables: many rows are joined from temporaries,
        // and a view of one would dangle once the table is built.
        std::string text;
        std::string shown;
    };
    // The limit applies to the input, so what is shown can be longer: 39 letters, one ESC and the
    // dots make 39 + 4 + 3 = 46 characters. The dots appear only when something was left out, so
    // forty line feeds become 160 characters without them.
    const Case cases[] = {
        {"short", "52.5 t", "52.5 t"},
        {"exactly forty", forty, forty},
        {"forty-one", forty + "y", forty + "..."},
        {"forty characters of three bytes each stand whole", fortyEuros, fortyEuros},
        {"the forty-first multi-byte one is cut whole", fortyEuros + "\xe2\x82\xac", fortyEuros + "..."},
        {"an escape at the cut is whole", std::string(39, 'x') + "\x1b[2J", std::string(39, 'x') + "\\x1b..."},
        {"a tag at the cut is whole", std::string(39, 'x') + "\xf3\xa0\x80\x81" "z", std::string(39, 'x') + "\\U000e0001..."},
        {"controls count as one character each", std::string(40, '\n'), [] {
             std::string shown;
             for (int i = 0; i < 40; ++i) {
                 shown += "\\x0a";
             }
             return shown;
         }()},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageValue(c.text), c.shown);
        // The quotes are added around the finished value and don't count towards the limit: forty
        // letters stay whole and come back as 42 characters.
        EXPECT_EQ(quotedValue(c.text), "\"" + c.shown + "\"");
    }
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__) // standard error swapped for a pipe in the test's own process
// What writeStandardError sends for a message, read from a pipe in place of standard error.
std::string standardErrorOf(std::string_view message) {
    std::array<int, 2> ends{};
    // An EXPECT, since gtest's fatal assertions can't be used in a function that returns a value.
    EXPECT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
    // The message is written completely before anything reads, in the same thread, so a pipe that
    // filled up would block the write for ever.
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20); // room for the longest message here
    // Keeps the real standard error reachable under another number while the pipe takes its place.
    const int saved = dup(kStandardErrorFd);
    dup2(ends[1], kStandardErrorFd);
    writeStandardError(message);
    // Also drops the pipe's write end held under the standard error number. That one and ends[1]
    // both have to be closed before the loop below, or read would wait for more instead of
    // reporting the end.
    dup2(saved, kStandardErrorFd);
    close(saved);
    close(ends[1]);
    std::string written;
    std::array<char, 4096> buffer{};
    for (ssize_t got = 0; (got = read(ends[0], buffer.data(), buffer.size())) > 0;) {
        // Appends by count, as the buffer has no terminator and the bytes may include NUL.
        written.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(ends[0]);
    return written;
}

TEST(StandardErrorMessage, LineEndsAreCrLfAndEveryOtherControlIsEscaped) {
    struct Case {
        std::string_view name;
        std::string_view message;
        std::string_view written;
    };
    // A carriage return passes unescaped only directly before a line feed, and that line feed
    // still gains its own, hence \r\r\n in the third row. Text without a final line end gets none
    // added.
    const Case cases[] = {
        {"one line", "velmora-friction: x\n", "velmora-friction: x\r\n"},
        {"two lines", "a\nb\n", "a\r\nb\r\n"},
        // The fault stop's second line, written as "\r\n" in text mode.
        {"a carriage return before a line end stays",
         "Floating point error: Domain.\nAbnormal program termination\r\n",
         "Floating point error: Domain.\r\nAbnormal program termination\r\r\n"},
        {"a carriage return elsewhere", "a\rb\n", "a\\x0db\r\n"},
        {"escape sequences that reached the message", "x \x1b[2J\x9b\xc2\x85\x7f\n", "x \\x1b[2J\\x9b\\x85\\x7f\r\n"},
        {"UTF-8 stands", "caf\xc3\xa9\n", "caf\xc3\xa9\r\n"},
        {"a soft hyphen and a tag, the longest escape", "x\xc2\xad\xf3\xa0\x80\x81y\n", "x\\u00ad\\U000e0001y\r\n"},
        {"no line end", "tail", "tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second call, with a pipe of its own, runs only on a mismatch, because gtest
        // evaluates the streamed part only then.
        EXPECT_EQ(standardErrorOf(c.message), c.written) << printable(standardErrorOf(c.message));
    }
}

TEST(StandardErrorMessage, AMessageLongerThanOneWriteTakesComesOutWhole) {
    std::string message;
    std::string written;
    for (int i = 0; i < 3000; ++i) { // some 30 KiB, and an escape across every 4 KiB boundary
        // The number makes each line different, so a piece lost, repeated or out of order can't go
        // unnoticed. For 7, the 8 bytes put in become 12: the ESC grows from one byte to four and
        // the line feed to two.
        message += "line \x1b" + std::to_string(i) + "\n";
        written += "line \\x1b" + std::to_string(i) + "\r\n";
    }
    // The expected text is 43,890 bytes: 11 fixed ones in each of 3000 lines and 10,890 digits. A
    // longer loop has to stay within the pipe size set in standardErrorOf.
    EXPECT_EQ(standardErrorOf(message), written);
}
#endif

} // namespace
