// In-memory files for the harnesses: the key script the program reads, and standard output to
// read back. A failure here is the harness's own, not a finding: it aborts with its message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

inline void memoryFileCheck(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz harness: %s\n", what);
        std::abort();
    }
}

inline int memoryFile(const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    memoryFileCheck(fd >= 0, "memfd_create failed");
    return fd;
}

// The file holds content from now on, read from its start.
inline void replaceContent(int fd, std::string_view content) {
    memoryFileCheck(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0, "cannot empty a memory file");
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t written = write(fd, content.data() + done, content.size() - done);
        memoryFileCheck(written > 0, "cannot write a memory file");
        done += static_cast<std::size_t>(written);
    }
    memoryFileCheck(lseek(fd, 0, SEEK_SET) == 0, "cannot rewind a memory file");
}

// Everything the file holds.
inline std::string readBack(int fd) {
    std::string content;
    memoryFileCheck(lseek(fd, 0, SEEK_SET) == 0, "cannot rewind a memory file");
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<std::size_t>(got));
    }
    memoryFileCheck(got == 0, "cannot read a memory file back");
    return content;
}

// Standard error, taken over for a run of the dialogue: what the program writes there (a
// vehicle beyond the model's reach, named by its number) is kept for the checks instead of
// filling the fuzzer's log; taken() gives it back and puts standard error back.
class StandardErrorCapture {
public:
    StandardErrorCapture() : saved_(dup(STDERR_FILENO)), file_(memoryFile("fuzz-standard-error")) {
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
        return readBack(file_);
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
