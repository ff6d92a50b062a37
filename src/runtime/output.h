// Standard output and standard error as the program's text streams: each "\n" goes out as the
// line end in force, "\r\n" for the dialogue. Each line of standard output is written out in one
// write as soon as it is complete, so a line is never lost to a crash, a SIGKILL or a power loss
// once it is shown as computed, and a user watching a file sees each line as it comes. A batch
// gathers its lines into blocks instead, each text given in one call kept whole within a block.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A line longer than this is written out in parts. At most PIPE_BUF on Linux, so that a write
// to a pipe with room for it is never split.
inline constexpr std::size_t kStandardOutputBufferSize = 4096;
// A batch's blocks to a regular file: a file never makes a write wait for a reader, so a block
// can be larger than a pipe's, and a long table takes a sixteenth of the writes.
inline constexpr std::size_t kStandardOutputFileBlockSize = 65536;

// How a "\n" of a text goes out. The dialogue's CR LF is the default; the command line writes
// the platform's own (LF on POSIX, CR LF on Windows) unless asked for CR LF. LineFeed leaves a
// "\n" as it is: for texts that carry their own line ends (a batch's, in its table's).
enum class LineEnds { Dialogue, Platform, CarriageReturnLineFeed, LineFeed };
void setLineEnds(LineEnds ends);
LineEnds lineEnds();
// The bytes a "\n" becomes under the line ends in force.
std::string_view lineEnd();

// Standard output alone from now on ends its lines so, while messages keep the line ends in
// force; setLineEnds gives standard output those again.
void setStandardOutputLineEnds(LineEnds ends);

// With blocks on, standard output is written out when a text would not fit in the buffer
// (and by flushStandardOutput), not at each line end. To a regular file the blocks are of
// kStandardOutputFileBlockSize, written without a wait for room.
void setStandardOutputBlocks(bool blocks);

// The standard descriptors, the same numbers on every platform.
inline constexpr int kStandardInputFd = 0;
inline constexpr int kStandardOutputFd = 1;
inline constexpr int kStandardErrorFd = 2;

// Standard output is written to fd from now on.
void setUpStandardOutput(int fd);

// Standard output is a terminal (the Windows console; under node, a TTY), where a control byte
// would act rather than be kept: not a file, a pipe or a device such as /dev/null or NUL.
bool standardOutputIsTerminal();

// Appends text, translating each "\n", and writes out each complete line, and at the end of the
// call whatever the text left. Returns false when a write failed: the text is then lost.
[[nodiscard]] bool writeStandardOutput(const char* text, std::size_t count);

// Writes out whatever is not written yet; returns false when the write failed. Signals that end
// the program are let in while it waits for room.
bool flushStandardOutput();

// The same from a signal handler that ends the program: bytes go out at most once, the wait
// for room is bounded, and nothing is written while the main path waits on a stalled reader.
void flushStandardOutputFromSignal();

// While the main path waits for room in standard output, fd is watched as well; when it becomes
// readable, wake() runs (the console takes its terminal back there after a suspend). fd < 0:
// nothing to watch. (POSIX systems; on Windows a write simply waits.)
void setOutputWaitWake(int fd, void (*wake)());

// The length of the valid UTF-8 character that starts at text[at]: 1 for an ASCII byte, 2 to 4
// for a longer one, 0 when none starts there (no overlong form, no surrogate, nothing past
// U+10FFFF). With incomplete, 0 tells as well whether the text only ends before the character
// does, so that more text could still make one (a stream read in blocks).
std::size_t utf8Length(std::string_view text, std::size_t at, bool* incomplete = nullptr);

// The UTF-8 of a code point (up to U+10FFFF) into out, which has room for 4 bytes; returns how
// many it takes.
std::size_t encodeUtf8(char32_t codePoint, char* out);

// The one escaper of messages. C0 controls, DEL and the C1 controls (the bytes 0x80-0x9F that
// are no part of a UTF-8 character, and the characters U+0080-U+009F) are shown as \xNN, so
// that no text from outside can move the cursor, retitle a window or clear a screen; what a
// reader cannot see or that turns the text around is shown as \uNNNN, or as \UNNNNNNNN beyond
// U+FFFF: every character Unicode makes default ignorable, a format character, a bidirectional
// control or a noncharacter (the byte-order mark U+FEFF, the soft hyphen, the zero-width
// characters, the fillers, the variation selectors, the tags...), and the no-break spaces U+00A0
// and U+202F and the line and paragraph separators U+2028 and U+2029 (src/runtime/
// invisible_table.inc, made from Unicode's data by cmake/invisible_table.py); every other byte
// stands as it is, UTF-8 that is not valid included (a file name in another encoding still
// reads as its bytes).
struct MessageUnit {
    std::size_t length = 1;  // bytes of text it takes: 1, or a UTF-8 character's 2 to 4
    bool escaped = false;    // shown as \xNN, or when wide as \uNNNN (\UNNNNNNNN beyond U+FFFF)
    bool wide = false;
    char32_t code = 0;       // NN: the byte, or the character's number
};
// The longest form a unit is shown in: "\UNNNNNNNN".
inline constexpr std::size_t kLongestEscape = 10;
// The escape of a unit shown escaped, into text (kLongestEscape bytes at least); returns its length.
std::size_t escapeOf(const MessageUnit& unit, char* text);
MessageUnit messageUnitAt(std::string_view text, std::size_t at);

// Text from outside (an argument, a file name, a cell) as a message shows it: every control
// escaped, a line end too.
std::string messageText(std::string_view text);

// A value from outside as a message shows it: at most kQuotedCharacters characters of it, then
// "...", and escaped as messageText escapes, in that order (so that no escape is cut in two):
// the one way every message shows a value. quotedValue puts it in double quotes.
inline constexpr std::size_t kQuotedCharacters = 40;
std::string messageValue(std::string_view text);
std::string quotedValue(std::string_view text);

// Writes a message to standard error, as one write: each "\n" ends a line, as the line end in
// force (a "\r" just before it is kept, as the dialogue's fault stop has it), and every other control
// passes the escaper. With every signal held, so that no way out finds a message half
// written; the wait for room before it lets them in, so a stalled reader cannot keep the
// program from ending. A message longer than 4 KiB once escaped is written in parts, the
// later ones waiting for room with signals still held. Allocates nothing.
void writeStandardError(std::string_view text);

// Writes bytes to standard error as they are.
void writeStandardErrorRaw(const char* text);

// Writes all of count bytes to fd, going on after interruptions. Returns false on failure.
bool writeAll(int fd, const char* data, std::size_t count);
