// Standard output and standard error as the program's text streams: each "\n" goes out as the
// line end in force, "\r\n" for the dialogue. Each line of standard output is written out in one
// write as soon as it is complete, so a line is never lost to a crash, a SIGKILL or a power loss
// once it is shown as computed, and a user watching a file sees each line as it comes. A batch
// gathers its lines into blocks instead, each text given in one call kept whole within a block.
#pragma once

#include <cstddef>
#include <string_view>

// A line longer than this is written out in parts. At most PIPE_BUF on Linux, so that a write
// to a pipe with room for it is never split.
inline constexpr std::size_t kStandardOutputBufferSize = 4096;

// How a "\n" of a text goes out. The dialogue's CR LF is the default; the command line writes
// the platform's own (LF on POSIX, CR LF on Windows) unless asked for CR LF.
enum class LineEnds { Dialogue, Platform, CarriageReturnLineFeed };
void setLineEnds(LineEnds ends);
LineEnds lineEnds();
// The bytes a "\n" becomes under the line ends in force.
std::string_view lineEnd();

// With blocks on, standard output is written out when a text would not fit in the buffer
// (and by flushStandardOutput), not at each line end.
void setStandardOutputBlocks(bool blocks);

// The standard descriptors, the same numbers on every platform.
inline constexpr int kStandardInputFd = 0;
inline constexpr int kStandardOutputFd = 1;
inline constexpr int kStandardErrorFd = 2;

// Standard output is written to fd from now on.
void setUpStandardOutput(int fd);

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

// Writes text to standard error, each "\n" as "\r\n". Safe in a signal handler.
void writeStandardError(const char* text);

// Writes bytes to standard error as they are.
void writeStandardErrorRaw(const char* text);

// Writes all of count bytes to fd, going on after interruptions. Returns false on failure.
bool writeAll(int fd, const char* data, std::size_t count);
