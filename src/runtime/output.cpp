#include "runtime/output.h"

#include "runtime/signal_hold.h"
#include "runtime/termination.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct StandardOutput {
    int fd = STDOUT_FILENO;
    bool buffered = false;
    char buffer[kStandardOutputBufferSize] = {};
    std::size_t used = 0;
};

StandardOutput standardOutput;

void failOutput() {
    setExitMessage(kOutputLostMessage);
    endProgram(1);
}

void put(char c) {
    standardOutput.buffer[standardOutput.used++] = c;
    if (standardOutput.used == kStandardOutputBufferSize && !flushStandardOutput()) {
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
    standardOutput.used = 0;
    standardOutput.buffered = !(fstat(fd, &status) == 0 && S_ISCHR(status.st_mode));
}

bool flushStandardOutput() {
    const std::size_t count = standardOutput.used;
    standardOutput.used = 0;
    return writeAll(standardOutput.fd, standardOutput.buffer, count);
}

void writeStandardOutput(const char* text, std::size_t count) {
    const SignalHold hold;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] == '\n') {
            put('\r');
        }
        put(text[i]);
    }
    if (!standardOutput.buffered && !flushStandardOutput()) {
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
