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

