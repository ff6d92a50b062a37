#include "runtime/output.h"

#include "runtime/signal_hold.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using WriteResult = int;
WriteResult writeSome(int fd, const char* data, std::size_t count) {
    return _write(fd, data, static_cast<unsigned>(count));
}
#else
using WriteResult = ssize_t;
WriteResult writeSome(int fd, const char* data, std::size_t count) { return write(fd, data, count); }
#endif

// A wait for room in the output while the program is asked to end gives up after this long:
// a reader that takes nothing cannot keep the program from ending.
constexpr int kEndingWriteWaitMs = 1000;

struct StandardOutput {
    int fd = kStandardOutputFd;
    char buffer[kStandardOutputBufferSize] = {};
    std::size_t used = 0;    // bytes in the buffer
    std::size_t written = 0; // of those, bytes already written out
    volatile sig_atomic_t waiting = 0; // set while a write waits for room in the output
    int wakeFd = -1;
    void (*wake)() = nullptr;
};

StandardOutput standardOutput;

LineEnds lineEndsInForce = LineEnds::Dialogue;
bool writeInBlocks = false;

#ifdef _WIN32
constexpr std::string_view kPlatformLineEnd = "\r\n";
#else
constexpr std::string_view kPlatformLineEnd = "\n";
#endif

#ifdef _WIN32
// Writes buffer[written..used] out. A write to a stalled reader simply waits: the console's
// control events end the program from a thread of their own.
bool writeOutBuffer(bool) {
    while (standardOutput.written < standardOutput.used) {
        const WriteResult count = writeSome(standardOutput.fd, standardOutput.buffer + standardOutput.written,
                                            standardOutput.used - standardOutput.written);
        if (count <= 0) {
            standardOutput.used = standardOutput.written = 0;
            return false;
        }
        standardOutput.written += static_cast<std::size_t>(count);
    }
    standardOutput.used = standardOutput.written = 0;
    return true;
}
#else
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
        if (fromSignalHandler) {
            if (poll(fds.data(), 1, kEndingWriteWaitMs) == 0) {
                return false;
            }
        } else {
            const nfds_t count = standardOutput.wakeFd >= 0 ? 2 : 1;
            standardOutput.waiting = 1;
            const int ready = ppoll(fds.data(), count, nullptr, &noneHeld);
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
            standardOutput.used = standardOutput.written = 0;
            return false;
        }
        standardOutput.written += static_cast<std::size_t>(count);
    }
    standardOutput.used = standardOutput.written = 0;
    return true;
}
#endif

// Appends one byte; a full buffer, or a complete line unless blocks are on, is written out.
bool put(char c) {
    standardOutput.buffer[standardOutput.used++] = c;
    if ((c == '\n' && !writeInBlocks) || standardOutput.used == kStandardOutputBufferSize) {
        return writeOutBuffer(false);
    }
    return true;
}

// Appends text with each "\n" as the line end in force.
bool putText(const char* text, std::size_t count) {
    const std::string_view end = lineEnd();
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] == '\n') {
            for (std::size_t j = 0; j + 1 < end.size(); ++j) {
                if (!put(end[j])) {
                    return false;
                }
            }
        }
        if (!put(text[i])) {
            return false;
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

void setUpStandardOutput(int fd) {
    standardOutput.fd = fd;
    standardOutput.used = standardOutput.written = 0;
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

void setLineEnds(LineEnds ends) { lineEndsInForce = ends; }

LineEnds lineEnds() { return lineEndsInForce; }

std::string_view lineEnd() { return lineEndsInForce == LineEnds::Platform ? kPlatformLineEnd : "\r\n"; }

void setStandardOutputBlocks(bool blocks) { writeInBlocks = blocks; }

// Copies the text, with its line ends, after the buffer's bytes when it fits in the room left,
// and only then counts it in: a signal handler that writes the buffer out finds whole texts
// only. (On Windows the handler runs on a thread of its own, so the hold is taken here too.)
bool appendWhole(const char* text, std::size_t count) {
    const std::string_view end = lineEnd();
    std::size_t at = standardOutput.used;
    for (std::size_t i = 0; i < count;) {
        const auto* const found = static_cast<const char*>(std::memchr(text + i, '\n', count - i));
        const std::size_t run = found != nullptr ? static_cast<std::size_t>(found - (text + i)) : count - i;
        const std::size_t added = run + (found != nullptr ? end.size() : 0);
        if (added > kStandardOutputBufferSize - at) {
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

bool writeStandardOutput(const char* text, std::size_t count) {
    if (writeInBlocks) {
#ifdef _WIN32
        const SignalHold appending;
#endif
        if (count <= kStandardOutputBufferSize && appendWhole(text, count)) {
            return true;
        }
    }
    const SignalHold hold;
    if (writeInBlocks) {
        // The whole text into one block when it can fit in one: a block written out never ends
        // inside it.
        const std::size_t room = kStandardOutputBufferSize - standardOutput.used;
        if (count * lineEnd().size() > room && standardOutput.used > 0 && !writeOutBuffer(false)) {
            return false;
        }
        return putText(text, count);
    }
    return putText(text, count) && writeOutBuffer(false);
}

void writeStandardError(const char* text) {
    const std::string_view lineEndText = lineEnd();
    for (const char* p = text; *p != '\0';) {
        const char* end = std::strchr(p, '\n');
        if (end == nullptr) {
            writeAll(kStandardErrorFd, p, std::strlen(p));
            return;
        }
        writeAll(kStandardErrorFd, p, static_cast<std::size_t>(end - p));
        writeAll(kStandardErrorFd, lineEndText.data(), lineEndText.size());
        p = end + 1;
    }
}

void writeStandardErrorRaw(const char* text) { writeAll(kStandardErrorFd, text, std::strlen(text)); }
