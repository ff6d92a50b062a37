// How a fuzzing harness reports a check that failed: what went wrong, a detail, and its input,
// printable bytes as they are, every other byte (and " and \) as \xNN, between quotes; then it
// aborts, and libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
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

// The harness and the input being run, for the report of a failed check.
struct HarnessInput {
    const char* harness = "fuzz";  // the target's name
    const char* name = "input";    // what its input is to it ("keys", "table")
    std::string_view bytes;        // the input being run
    std::size_t (*step)() = nullptr; // where in the input the harness is, where it counts (a read)
};
inline HarnessInput harnessInput;

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "%s: ", harnessInput.harness);
    if (harnessInput.step != nullptr) {
        std::fprintf(stderr, "step %zu: ", harnessInput.step());
    }
    std::fprintf(stderr, "%s", what);
    if (!detail.empty()) {
        std::fprintf(stderr, ": ");
        printKeys(stderr, detail);
    }
    std::fprintf(stderr, "\n%s: ", harnessInput.name);
    printKeys(stderr, harnessInput.bytes);
    std::fprintf(stderr, "\n");
    std::abort();
}

inline void require(bool condition, const char* what, std::string_view detail = {}) {
    if (!condition) {
        fail(what, detail);
    }
}

