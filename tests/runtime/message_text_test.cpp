// The escaper that every message passes, and standard error's messages: what text from outside
// becomes in a message, and the bytes a message goes out as.
#include "runtime/output.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#ifndef _WIN32
#include <array>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

TEST(MessageText, ControlsAreShownEscapedAndEverythingElseAsItIs) {
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view shown;
    };
    // Some literals are split, as in "\x9b" "2J", because a hex escape takes in every hex digit
    // that follows. The NUL row passes its length, 4, since a view of the bare literal would end
    // at the first byte. In malformed UTF-8 each byte is judged alone: of ED A0 80 only 80 lies in
    // the C1 range 80 to 9F, so only it is escaped.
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
        EXPECT_EQ(messageText(c.text), c.shown) << printable(messageText(c.text));
    }
}

TEST(MessageText, EscapingTwiceChangesNothing) {
    // One of each sort: ESC, a C1 control as a character and as a lone byte, DEL and a line end.
    // Their escapes are plain ASCII and the backslash is not escaped itself, so a second pass
    // finds nothing to change.
    const std::string once = messageText("\x1b[31m\xc2\x9b\x9b\x7f\n");
    EXPECT_EQ(messageText(once), once);
}

// A value is cut at kQuotedCharacters characters (not bytes) before it is escaped, so that an
// escape is never cut in two and a character of several bytes counts once.
TEST(MessageValue, CutAtFortyCharactersThenEscaped) {
    const std::string forty(kQuotedCharacters, 'x');
    // Forty characters in 120 bytes: a limit counted in bytes would cut this after the thirteenth.
    std::string fortyEuros;
    for (std::size_t i = 0; i < kQuotedCharacters; ++i) {
        fortyEuros += "\xe2\x82\xac";
    }
    struct Case {
        const char* name;
        // Owned strings, because most rows are built from temporaries that a view would outlive.
        std::string text;
        std::string shown;
    };
    // The rows that write out 39 and 40 rely on kQuotedCharacters being 40. With 39 x's and ESC,
    // ESC is the fortieth character and is kept, "[2J" is dropped, and the escape then makes the
    // result longer than forty.
    const Case cases[] = {
        {"short", "52.5 t", "52.5 t"},
        {"exactly forty", forty, forty},
        {"forty-one", forty + "y", forty + "..."},
        {"forty characters of three bytes each stand whole", fortyEuros, fortyEuros},
        {"the forty-first multi-byte one is cut whole", fortyEuros + "\xe2\x82\xac", fortyEuros + "..."},
        {"an escape at the cut is whole", std::string(39, 'x') + "\x1b[2J", std::string(39, 'x') + "\\x1b..."},
        {"controls count as one character each", std::string(40, '\n'), [] {
             // Forty line ends give 160 characters and no dots, as the limit applies to the text
             // before escaping.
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
        // The dots of a cut value stand inside the quotation marks.
        EXPECT_EQ(quotedValue(c.text), "\"" + c.shown + "\"");
    }
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__) // standard error swapped for a pipe in the test's own process
// What writeStandardError sends for a message, read from a pipe in place of standard error.
std::string standardErrorOf(std::string_view message) {
    std::array<int, 2> ends{};
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
    // Nothing reads the pipe until writeStandardError has returned, so a message that did not fit
    // would block the test for good.
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20); // room for the longest message here
    const int saved = dup(kStandardErrorFd);
    dup2(ends[1], kStandardErrorFd);
    writeStandardError(message);
    // Puts the real standard error back and so drops one of the two write ends. The other is
    // closed below; with either still open, the read loop would never see the end of the pipe.
    dup2(saved, kStandardErrorFd);
    close(saved);
    close(ends[1]);
    std::string written;
    std::array<char, 4096> buffer{};
    for (ssize_t got = 0; (got = read(ends[0], buffer.data(), buffer.size())) > 0;) {
        written.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(ends[0]);
    return written;
}

// Unlike messageText, which escapes a line end, this path keeps it and writes CR LF. A carriage
// return directly before a line feed is kept too, so "\r\n" goes out as "\r\r\n"; anywhere else it
// becomes \x0d.
TEST(StandardErrorMessage, LineEndsAreCrLfAndEveryOtherControlIsEscaped) {
    struct Case {
        std::string_view name;
        std::string_view message;
        std::string_view written;
    };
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
        {"no line end", "tail", "tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(standardErrorOf(c.message), c.written) << printable(standardErrorOf(c.message));
    }
}

TEST(StandardErrorMessage, AMessageLongerThanOneWriteTakesComesOutWhole) {
    std::string message;
    std::string written;
    // The number in each line makes a lost, repeated or misplaced piece show. Escaping also
    // lengthens the text: a line with a four-digit number grows from 11 bytes to 15, and the whole
    // from 31890 to 43890, so output positions drift away from input positions.
    for (int i = 0; i < 3000; ++i) { // some 30 KiB, and an escape across every 4 KiB boundary
        message += "line \x1b" + std::to_string(i) + "\n";
        written += "line \\x1b" + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(standardErrorOf(message), written);
}
#endif

} // namespace
