// Standard output and standard error as the program's text streams: each "\n" goes out as
// "\r\n". Standard output is unbuffered on a terminal and otherwise kept in a 512-byte buffer
// that is written out when full and whenever the program ends.
#pragma once

#include <cstddef>

inline constexpr std::size_t kStandardOutputBufferSize = 512;

inline constexpr char kOutputLostMessage[] =
    "velmora-friction: the result line could not be written to standard output\n";

// Chooses buffering for the descriptor standard output is written to.
void setUpStandardOutput(int fd);

// Appends text, translating each "\n"; writes the buffer out when it is full. A failed write
// ends the program with status 1 and a message.
void writeStandardOutput(const char* text, std::size_t count);

// Writes out whatever the buffer holds; returns false when the write failed. Signals that end
// the program are let in while it waits for room.
bool flushStandardOutput();

// The same from a signal handler that ends the program: bytes go out at most once, the wait
// for room is bounded, and nothing is written while the main path waits on a stalled reader.
void flushStandardOutputFromSignal();

// Writes text to standard error, each "\n" as "\r\n". Safe in a signal handler.
void writeStandardError(const char* text);

// Writes bytes to standard error as they are.
void writeStandardErrorRaw(const char* text);

// Writes all of count bytes to fd, going on after interruptions. Returns false on failure.
bool writeAll(int fd, const char* data, std::size_t count);
