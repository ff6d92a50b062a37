#include "runtime/output.h"

#include "runtime/signal_hold.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>
#endif
#include <sys/stat.h> // fstat
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// Waits, with no timeout, until one of fds is ready as poll tells it, with every signal let in
// for the wait alone: the mask is set and the wait begun in one step, so that no signal is
// let in before the wait and missed by it, nor held during it. ppoll where the system has it
// (Linux); else POSIX's pselect, which does the same for the readable and writable sets
// (cmake/PosixCalls.cmake chooses).
int waitLettingSignalsIn(pollfd* fds, nfds_t count) {
    sigset_t noneHeld;
    sigemptyset(&noneHeld);
#if VELMORA_HAVE_PPOLL
    return ppoll(fds, count, nullptr, &noneHeld);
#else
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    int highest = -1;
    bool readyAlready = false;
    for (nfds_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        if (fds[i].fd < 0) {
            continue; // as poll leaves it out
        }
        if (fds[i].fd >= FD_SETSIZE) {
            // Beyond what a set holds. Only --output's regular file can be numbered so high in
            // practice (standard output and standard error are 1 and 2), and a regular file
            // always has room: a write there is let through at once. Anything else so
            // numbered is not watched.
            if ((fds[i].events & POLLOUT) != 0) {
                fds[i].revents = POLLOUT;
                readyAlready = true;
            }
            continue;
        }
        if ((fds[i].events & POLLIN) != 0) {
            FD_SET(fds[i].fd, &readable);
        }
        if ((fds[i].events & POLLOUT) != 0) {
            FD_SET(fds[i].fd, &writable);
        }
        highest = std::max(highest, fds[i].fd);
    }
    if (readyAlready) {
        return 1;
    }
    // (A descriptor that is closed makes pselect fail with EBADF where poll would report
    // POLLNVAL: either way the caller goes on to the write, which reports it.)
    const int ready = pselect(highest + 1, &readable, &writable, nullptr, nullptr, &noneHeld);
    if (ready <= 0) {
        return ready;
    }
    int counted = 0; // as poll counts: descriptors, not set entries
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].fd < 0 || fds[i].fd >= FD_SETSIZE) {
            continue;
        }
        if (FD_ISSET(fds[i].fd, &readable)) {
            fds[i].revents = static_cast<short>(fds[i].revents | POLLIN);
        }
        if (FD_ISSET(fds[i].fd, &writable)) {
            fds[i].revents = static_cast<short>(fds[i].revents | POLLOUT);
        }
        counted += fds[i].revents != 0 ? 1 : 0;
    }
    return counted;
#endif
}
#endif

#ifdef _WIN32
using WriteResult = int;
WriteResult writeSome(int fd, const char* data, std::size_t count) {
    return _write(fd, data, static_cast<unsigned>(count));
}
#else
using WriteResult = ssize_t;
WriteResult writeSome(int fd, const char* data, std::size_t count) { return write(fd, data, count); }
#endif


struct StandardOutput {
    int fd = kStandardOutputFd;
    char buffer[kStandardOutputFileBlockSize] = {};
    std::size_t size = kStandardOutputBufferSize; // of the buffer in use: a block, or a line's room
    std::size_t nextSize = kStandardOutputBufferSize; // taken once the buffer is empty
    bool regularFile = false; // fd is one: a write never waits for room
    std::size_t used = 0;    // bytes in the buffer
    std::size_t written = 0; // of those, bytes already written out
    volatile sig_atomic_t waiting = 0; // set while a write waits for room in the output
    int wakeFd = -1;
    void (*wake)() = nullptr;
};

StandardOutput standardOutput;

LineEnds lineEndsInForce = LineEnds::Dialogue;
LineEnds standardOutputLineEnds = LineEnds::Dialogue;
bool writeInBlocks = false;

#ifdef _WIN32
constexpr std::string_view kPlatformLineEnd = "\r\n";
#else
constexpr std::string_view kPlatformLineEnd = "\n";
#endif

std::string_view lineEndOf(LineEnds ends) {
    switch (ends) {
    case LineEnds::Platform:
        return kPlatformLineEnd;
    case LineEnds::LineFeed:
        return "\n";
    case LineEnds::Dialogue:
    case LineEnds::CarriageReturnLineFeed:
        break;
    }
    return "\r\n";
}

std::string_view standardOutputLineEnd() { return lineEndOf(standardOutputLineEnds); }

// The buffer is empty again: a size asked for while it held bytes is taken now.
void bufferWrittenOut() {
    standardOutput.used = standardOutput.written = 0;
    standardOutput.size = standardOutput.nextSize;
}

#if defined(_WIN32) || defined(__EMSCRIPTEN__)
// Writes buffer[written..used] out. A write to a stalled reader simply waits: on Windows the
// console's control events end the program from a thread of their own; WebAssembly has no
// signals to let in, and under node a full pipe is tried again until its reader takes some.
bool writeOutBuffer(bool) {
    while (standardOutput.written < standardOutput.used) {
        const WriteResult count = writeSome(standardOutput.fd, standardOutput.buffer + standardOutput.written,
                                            standardOutput.used - standardOutput.written);
        if (count < 0 && errno == EAGAIN) {
            continue; // (node may hand a child a pipe that does not wait)
        }
        if (count <= 0) {
            bufferWrittenOut(); // (what could not be written is dropped)
            return false;
        }
        standardOutput.written += static_cast<std::size_t>(count);
    }
    bufferWrittenOut();
    return true;
}
#else
// A wait for room in the output while the program is asked to end gives up after this long:
// a reader that takes nothing cannot keep the program from ending.
constexpr int kEndingWriteWaitMs = 1000;

// Writes buffer[written..used] out. The main path waits for room with every signal let in (so
// SIGTERM or Ctrl-C still ends a program whose reader has stalled), watching the wake descriptor
// too; a signal handler waits a bounded time with signals held. Once there is room a write of at
// most kStandardOutputBufferSize bytes (PIPE_BUF) does not block, so no signal ever finds a
// write half done.
bool writeOutBuffer(bool fromSignalHandler) {
    sigset_t noneHeld;
    sigemptyset(&noneHeld);
    while (standardOutput.written < standardOutput.used) {
        std::array<pollfd, 2> fds{{{standardOutput.fd, POLLOUT, 0}, {standardOutput.wakeFd, POLLIN, 0}}};
        if (standardOutput.regularFile) {
            // No wait: a regular file always has room (a full disk fails the write instead).
        } else if (fromSignalHandler) {
            if (poll(fds.data(), 1, kEndingWriteWaitMs) == 0) {
                return false;
            }
        } else {
            const nfds_t count = standardOutput.wakeFd >= 0 ? 2 : 1;
            standardOutput.waiting = 1;
            const int ready = waitLettingSignalsIn(fds.data(), count);
            if (ready > 0 && count == 2 && (fds[1].revents & POLLIN) != 0 && standardOutput.wake != nullptr) {
                // With signals let in, as the wait itself: taking a terminal back may have to
                // stop the program until it is in the foreground again.
                sigset_t held;
                sigprocmask(SIG_SETMASK, &noneHeld, &held);
                standardOutput.wake();
                sigprocmask(SIG_SETMASK, &held, nullptr);
            }
            standardOutput.waiting = 0;
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready > 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) == 0) {
                continue;
            }
        }
        const WriteResult count = writeSome(standardOutput.fd, standardOutput.buffer + standardOutput.written,
                                            standardOutput.used - standardOutput.written);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count < 0) {
            bufferWrittenOut(); // (what could not be written is dropped)
            return false;
        }
        standardOutput.written += static_cast<std::size_t>(count);
    }
    bufferWrittenOut();
    return true;
}
#endif

// Appends one byte; a full buffer, or a complete line unless blocks are on, is written out.
bool put(char c) {
    standardOutput.buffer[standardOutput.used++] = c;
    if ((c == '\n' && !writeInBlocks) || standardOutput.used >= standardOutput.size) {
        return writeOutBuffer(false);
    }
    return true;
}

// Appends text with each "\n" as standard output's line end.
bool putText(const char* text, std::size_t count) {
    const std::string_view end = standardOutputLineEnd();
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] != '\n') {
            if (!put(text[i])) {
                return false;
            }
            continue;
        }
        for (const char c : end) {
            if (!put(c)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool writeAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        const WriteResult written = writeSome(fd, data, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

namespace {

bool isRegularFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

void setUpStandardOutput(int fd) {
    standardOutput.fd = fd;
    bufferWrittenOut();
    setStandardOutputBlocks(writeInBlocks); // the blocks that suit the new descriptor
}

#ifdef __EMSCRIPTEN__
// The C library's isatty knows no more than the module's own streams; node knows the process's.
EM_JS(int, velmoraStandardOutputIsTerminal, (), {
    return typeof process === 'object' && process.stdout && process.stdout.isTTY ? 1 : 0;
});
#endif

bool standardOutputIsTerminal() {
#if defined(__EMSCRIPTEN__)
    return velmoraStandardOutputIsTerminal() != 0;
#elif defined(_WIN32)
    // (_isatty holds for every character device, NUL included: a console has a mode.)
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
    return isatty(kStandardOutputFd) == 1;
#endif
}

void setOutputWaitWake(int fd, void (*wake)()) {
    standardOutput.wakeFd = fd;
    standardOutput.wake = wake;
}

bool flushStandardOutput() {
    const SignalHold hold;
    return writeOutBuffer(false);
}

void flushStandardOutputFromSignal() {
    if (standardOutput.waiting == 0) { // a stalled reader: what it did not take stays unwritten
        writeOutBuffer(true);
    }
}

void setLineEnds(LineEnds ends) { lineEndsInForce = standardOutputLineEnds = ends; }

LineEnds lineEnds() { return lineEndsInForce; }

std::string_view lineEnd() { return lineEndOf(lineEndsInForce); }

void setStandardOutputLineEnds(LineEnds ends) { standardOutputLineEnds = ends; }

void setStandardOutputBlocks(bool blocks) {
    writeInBlocks = blocks;
    standardOutput.regularFile = blocks && isRegularFile(standardOutput.fd);
    standardOutput.nextSize = standardOutput.regularFile ? kStandardOutputFileBlockSize : kStandardOutputBufferSize;
    if (standardOutput.used == 0 || standardOutput.nextSize > standardOutput.size) {
        standardOutput.size = standardOutput.nextSize;
    }
}

namespace {

// Copies the text, with its line ends, after the buffer's bytes when it fits in the room left,
// and only then counts it in: a signal handler that writes the buffer out finds whole texts
// only. (On Windows the handler runs on a thread of its own, so the hold is taken here too.)
bool appendWhole(const char* text, std::size_t count) {
    const std::string_view end = standardOutputLineEnd();
    std::size_t at = standardOutput.used;
    const bool asTheyAre = end == "\n"; // then the text goes in at once
    for (std::size_t i = 0; i < count;) {
        const auto* const found = asTheyAre ? nullptr : static_cast<const char*>(std::memchr(text + i, '\n', count - i));
        const std::size_t run = found != nullptr ? static_cast<std::size_t>(found - (text + i)) : count - i;
        const std::size_t added = run + (found != nullptr ? end.size() : 0);
        if (added > standardOutput.size - at) {
            return false;
        }
        std::memcpy(standardOutput.buffer + at, text + i, run);
        at += run;
        i += run;
        if (found != nullptr) {
            std::memcpy(standardOutput.buffer + at, end.data(), end.size());
            at += end.size();
            ++i;
        }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    standardOutput.used = at;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
}

} // namespace

bool writeStandardOutput(const char* text, std::size_t count) {
    if (writeInBlocks) {
#ifdef _WIN32
        const SignalHold appending;
#endif
        if (count <= standardOutput.size && appendWhole(text, count)) {
            return true;
        }
    }
    const SignalHold hold;
    if (writeInBlocks) {
        // The whole text into one block when it can fit in one: a block written out never ends
        // inside it.
        const std::size_t room = standardOutput.size - standardOutput.used;
        if (count * standardOutputLineEnd().size() > room && standardOutput.used > 0 && !writeOutBuffer(false)) {
            return false;
        }
        // Into the empty block at once when it fits there; a byte at a time only when it does
        // not, writing out each full block.
        return (count <= standardOutput.size && appendWhole(text, count)) || putText(text, count);
    }
    return putText(text, count) && writeOutBuffer(false);
}

namespace {

// A byte after the first of a UTF-8 character.
bool isContinuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

} // namespace

std::size_t encodeUtf8(char32_t codePoint, char* out) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

std::size_t utf8Length(std::string_view text, std::size_t at, bool* incomplete) {
    if (incomplete != nullptr) {
        *incomplete = false;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF; // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i == text.size()) {
            if (incomplete != nullptr) {
                *incomplete = true; // every byte there so far fits
            }
            return 0;
        }
        const auto next = static_cast<unsigned char>(text[at + i]);
        if (i == 1 ? next < low || next > high : !isContinuation(next)) {
            return 0;
        }
    }
    return length;
}

namespace {

// The characters that show nothing, or turn the text around them, as ranges of code points made
// from Unicode's data by cmake/invisible_table.py (which says which sets they are).
struct CodePointRange {
    char32_t first;
    char32_t last;
};
constexpr CodePointRange kInvisible[] = {
#include "runtime/invisible_table.inc"
};

// Whether the ranges are as the binary search needs them: each in order, sorted, none touching
// the next (the generator merges neighbours), none a control the escaper shows as \xNN, and
// none beyond U+10FFFF.
constexpr bool searchable(const CodePointRange* ranges, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const bool control = ranges[i].first <= 0x9F;
        const bool apart = i == 0 || ranges[i - 1].last + 1 < ranges[i].first;
        if (ranges[i].first > ranges[i].last || ranges[i].last > 0x10FFFF || control || !apart) {
            return false;
        }
    }
    return count > 0;
}
static_assert(searchable(kInvisible, std::size(kInvisible)), "src/runtime/invisible_table.inc is not as the search needs it");

// The character of two to four bytes that starts at text[at] (valid UTF-8).
char32_t codePointAt(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
    // The lead byte keeps 5, 4 or 3 bits of the number; each continuation byte 6.
    char32_t code = byte(0) & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        code = (code << 6U) | (byte(i) & 0x3FU);
    }
    return code;
}

bool invisible(char32_t code) {
    // The first range that ends at or after code holds it if it starts at or before it.
    const auto* range = std::lower_bound(std::begin(kInvisible), std::end(kInvisible), code,
                                         [](const CodePointRange& r, char32_t c) { return r.last < c; });
    return range != std::end(kInvisible) && range->first <= code;
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// Waits until fd takes bytes, with every signal let in: a way out may end the program here,
// before any byte of the message is written.
void waitForRoom(int fd) {
    pollfd ready{fd, POLLOUT, 0};
    while (waitLettingSignalsIn(&ready, 1) < 0 && errno == EINTR) {
    }
}
#endif

// At most this much goes out in one write: as much as a pipe with room takes whole (PIPE_BUF),
// as for standard output.
constexpr std::size_t kMessageWriteSize = kStandardOutputBufferSize;

} // namespace

MessageUnit messageUnitAt(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) {
        return {1, true, false, byte};
    }
    if (byte < 0x80) {
        return {1, false, false, byte};
    }
    const std::size_t length = utf8Length(text, at);
    if (length == 0) {
        return {1, byte <= 0x9F, false, byte}; // no part of a character: a C1 control, or a byte as it is
    }
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (byte == 0xC2 && second <= 0x9F) {
        return {2, true, false, second}; // U+0080-U+009F
    }
    const char32_t code = codePointAt(text, at, length);
    const bool shownEscaped = invisible(code);
    return {length, shownEscaped, shownEscaped, code};
}

std::size_t escapeOf(const MessageUnit& unit, char* text) {
    constexpr char kDigits[] = "0123456789abcdef";
    // \xNN for a byte or a C1 control, \uNNNN for a character of the first plane, \UNNNNNNNN
    // beyond it (as C++ and Python write them).
    const bool beyond = unit.wide && unit.code > 0xFFFF;
    const std::size_t digits = !unit.wide ? 2 : beyond ? 8 : 4;
    text[0] = '\\';
    text[1] = !unit.wide ? 'x' : beyond ? 'U' : 'u';
    for (std::size_t i = 0; i < digits; ++i) {
        text[2 + i] = kDigits[(unit.code >> (4 * (digits - 1 - i))) & 0x0FU];
    }
    return 2 + digits;
}

std::string messageText(std::string_view text) {
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const MessageUnit unit = messageUnitAt(text, at);
        if (unit.escaped) {
            std::array<char, kLongestEscape> escape{};
            shown.append(escape.data(), escapeOf(unit, escape.data()));
        } else {
            shown.append(text.substr(at, unit.length));
        }
        at += unit.length;
    }
    return shown;
}

std::string messageValue(std::string_view text) {
    for (std::size_t i = 0, characters = 0; i < text.size(); ++i) {
        // A character starts at any byte that does not continue a UTF-8 sequence.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == kQuotedCharacters) {
            return messageText(text.substr(0, i)) + "...";
        }
    }
    return messageText(text);
}

std::string quotedValue(std::string_view text) {
    std::string quoted = "\"";
    quoted += messageValue(text);
    quoted += '"';
    return quoted;
}

void writeStandardError(std::string_view text) {
    std::array<char, kMessageWriteSize> buffer{};
    std::size_t used = 0;
    bool started = false;
    const SignalHold hold;
    const auto writeOut = [&] {
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__) // no signals to let in there
        if (!started) {
            waitForRoom(kStandardErrorFd);
        }
#endif
        started = true;
        writeAll(kStandardErrorFd, buffer.data(), used);
        used = 0;
    };
    const auto put = [&](const char* bytes, std::size_t count) {
        if (used + count > buffer.size()) {
            writeOut();
        }
        std::memcpy(buffer.data() + used, bytes, count);
        used += count;
    };
    const std::string_view end = lineEnd();
    for (std::size_t at = 0; at < text.size();) {
        const bool atLineEnd = text[at] == '\n';
        if (atLineEnd || (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
            put(atLineEnd ? end.data() : "\r", atLineEnd ? end.size() : 1);
            ++at;
            continue;
        }
        const MessageUnit unit = messageUnitAt(text, at);
        if (unit.escaped) {
            std::array<char, kLongestEscape> escape{};
            put(escape.data(), escapeOf(unit, escape.data()));
        } else {
            put(text.data() + at, unit.length);
        }
        at += unit.length;
    }
    if (used > 0) {
        writeOut();
    }
}

void writeStandardErrorRaw(const char* text) { writeAll(kStandardErrorFd, text, std::strlen(text)); }
