#include "runtime/output.h"

#include "runtime/signal_hold.h"
#include "runtime/termination.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A wait for room in the output while the program is asked to end gives up after this long:
// a reader that takes nothing cannot keep the program from ending.
constexpr int kEndingWriteWaitMs = 1000;

struct StandardOutput {
    int fd = STDOUT_FILENO;
    bool buffered = false;
    char buffer[kStandardOutputBufferSize] = {};
    std::size_t used = 0;    // bytes in the buffer
    std::size_t written = 0; // of those, bytes already written out
    volatile sig_atomic_t waiting = 0; // set while a write waits for room in the output
};

StandardOutput standardOutput;

void failOutput() {
    setExitMessage(kOutputLostMessage);
    endProgram(1);
}

// Writes buffer[written..used] out. The main path waits for room with every signal let in
// (so SIGTERM or Ctrl-C still ends a program whose reader has stalled); a signal handler waits
// a bounded time with signals held. Once there is room a write of at most 512 bytes does not
// block, so no signal ever finds a write half done.
bool writeOutBuffer(bool fromSignalHandler) {
    sigset_t noneHeld;
    sigemptyset(&noneHeld);
    while (standardOutput.written < standardOutput.used) {
        pollfd room{standardOutput.fd, POLLOUT, 0};
        if (fromSignalHandler) {
            if (poll(&room, 1, kEndingWriteWaitMs) == 0) {
                return false;
            }
        } else {
            standardOutput.waiting = 1;
            const int ready = ppoll(&room, 1, nullptr, &noneHeld);
            standardOutput.waiting = 0;
            if (ready < 0 && errno == EINTR) {
                continue;
            }
        }
        const ssize_t count = write(standardOutput.fd, standardOutput.buffer + standardOutput.written,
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

void put(char c) {
    standardOutput.buffer[standardOutput.used++] = c;
    if (standardOutput.used == kStandardOutputBufferSize && !writeOutBuffer(false)) {
        failOutput();
    }
}

} // namespace

bool writeAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, data, count);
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
    struct stat status {};
    standardOutput.fd = fd;
    standardOutput.used = standardOutput.written = 0;
    // A character device, the console's kind, is written unbuffered, as the PC's runtime did
    // for every device its isatty() reported.
    standardOutput.buffered = !(fstat(fd, &status) == 0 && S_ISCHR(status.st_mode));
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

void writeStandardOutput(const char* text, std::size_t count) {
    const SignalHold hold;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] == '\n') {
            put('\r');
        }
        put(text[i]);
    }
    if (!standardOutput.buffered && !writeOutBuffer(false)) {
        failOutput();
    }
}

void writeStandardError(const char* text) {
    for (const char* p = text; *p != '\0';) {
        const char* end = std::strchr(p, '\n');
        if (end == nullptr) {
            writeAll(STDERR_FILENO, p, std::strlen(p));
            return;
        }
        writeAll(STDERR_FILENO, p, static_cast<std::size_t>(end - p));
        writeAll(STDERR_FILENO, "\r\n", 2);
        p = end + 1;
    }
}

void writeStandardErrorRaw(const char* text) { writeAll(STDERR_FILENO, text, std::strlen(text)); }
