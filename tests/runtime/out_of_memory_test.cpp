// Memory running out, in a process of its own (a death test): what standard output holds is
// written out, the terminal restored, a file not finished removed, then the message, and the
// status is 4.
#include "runtime/output.h"
#include "runtime/termination.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

// AddressSanitizer reports a failed allocation itself and never lets the program see it.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ASAN 1
#endif
#endif

namespace {

#if !defined(_WIN32) && !defined(VELMORA_ASAN) && defined(GTEST_HAS_DEATH_TEST) // no processes to fork under node
int recordFd = -1; // the death test's file: standard output, the restore's mark, standard error

void markRestored() { writeAll(recordFd, "[terminal restored]", 19); }

// An allocation that cannot succeed: the way out of memory ends the program from there.
[[noreturn]] void allocateTooMuch() {
    volatile std::size_t huge = SIZE_MAX / 4;
    char* volatile memory = new char[huge];
    memory[0] = 1;
    std::_Exit(101); // not reached
}

[[noreturn]] void runOutOfMemory(const std::string& path) {
    recordFd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    startProgram();
    setUpStandardOutput(recordFd);
    dup2(recordFd, kStandardErrorFd);
    setTerminalHooks(TerminalHooks{nullptr, markRestored, nullptr, nullptr, nullptr});
    if (!writeStandardOutput("a computed line\n", 16)) {
        std::_Exit(100);
    }
    allocateTooMuch();
}

TEST(OutOfMemoryDeathTest, WritesTheLinesRestoresTheTerminalThenSaysSoWithStatusFour) {
    const std::string path = testing::TempDir() + "velmora-out-of-memory-" + std::to_string(getpid());
    EXPECT_EXIT(runOutOfMemory(path), testing::ExitedWithCode(4), "");
    std::ifstream file(path, std::ios::binary);
    const std::string record{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::remove(path.c_str());
    EXPECT_EQ(record, "a computed line\r\n[terminal restored]velmora-friction: out of memory\r\n");
}

[[noreturn]] void runOutOfMemoryWritingAFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::_Exit(100);
    }
    startProgram();
    setUnfinishedFile(path.c_str(), fd);
    allocateTooMuch();
}

TEST(OutOfMemoryDeathTest, RemovesTheFileItWasWriting) {
    const std::string path = testing::TempDir() + "velmora-unfinished-" + std::to_string(getpid());
    std::remove(path.c_str());
    EXPECT_EXIT(runOutOfMemoryWritingAFile(path), testing::ExitedWithCode(4), "out of memory");
    std::ifstream file(path, std::ios::binary);
    EXPECT_FALSE(file.is_open()) << path << " was left";
    file.close();
    std::remove(path.c_str());
}
#endif

} // namespace
