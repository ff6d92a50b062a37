// How a fuzzing harness shows the keys of a failing input: printable bytes as they are, every
// other byte (and " and \) as \xNN, between quotes.
#pragma once

#include <cstdio>
#include <string_view>

inline void printKeys(std::FILE* out, std::string_view keys) {
    std::fputc('"', out);
    for (const char c : keys) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            std::fputc(byte, out);
        } else {
            std::fprintf(out, "\\x%02x", byte);
        }
    }
    std::fputc('"', out);
}

#include <string>
#include <sys/mman.h>
#include <unistd.h>

// Standard error, taken over for a run of the dialogue: what the program writes there (a
// vehicle beyond the model's reach, named by its number) is kept for the checks instead of
// filling the fuzzer's log; taken() gives it back and puts standard error back.
class StandardErrorCapture {
public:
    StandardErrorCapture() : saved_(dup(STDERR_FILENO)), file_(memfd_create("fuzz-standard-error", MFD_CLOEXEC)) {
        dup2(file_, STDERR_FILENO);
    }
    ~StandardErrorCapture() {
        restore();
        close(file_);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    std::string taken() {
        restore();
        std::string content;
        lseek(file_, 0, SEEK_SET);
        char buffer[4096];
        for (ssize_t got = 0; (got = read(file_, buffer, sizeof buffer)) > 0;) {
            content.append(buffer, static_cast<std::size_t>(got));
        }
        return content;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }
    int saved_;
    int file_;
};
