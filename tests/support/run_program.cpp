/*
 * Puts together the command that starts the program, runs it from start to finish in one call, and
 * turns its outcome into text for failure messages.
 */
#include "support/run_program.h"

#include <algorithm>
#include <array>
#include <cstdio>

std::string printable(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xC3 would be negative and fail the range tests
        // below as meant for 0 to 255.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\\') {
            // Doubled, so that a backslash followed by n in the output cannot be mistaken for an
            // escaped line end.
            text += "\\\\";
        } else if (byte < 32 || byte >= 127) {
            std::array<char, 8> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02x", byte);
            text += hex.data();
        } else {
            text += c;
        }
    }
    return text;
}

namespace {

// The words of a command line, split at spaces.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        // Leading and repeated spaces give no empty words.
        if (end > start) {
            result.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return result;
}

} // namespace

std::vector<std::string> programCommand(const std::vector<std::string>& arguments) {
    // An empty launcher gives no words, and the program itself then comes first. Its path is added
    // whole, so spaces in it do not split it.
    std::vector<std::string> command = words(VELMORA_LAUNCHER);
    command.emplace_back(VELMORA_PROGRAM);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::string describe(const ProgramOutcome& outcome) {
    std::string text;
    // Tested first, because a run killed at its limit has not exited either and would be reported
    // as ended by a signal.
    if (outcome.timedOut) {
        text = "timed out (killed)";
    } else if (outcome.exited) {
        text = "exited with status " + std::to_string(outcome.exitStatus);
    } else {
        text = "ended by signal " + std::to_string(outcome.signal);
    }
    text += "; stdout \"" + printable(outcome.standardOutput) + "\"; stderr \"" + printable(outcome.standardError) + "\"";
    return text;
}

void PrintTo(const ProgramOutcome& outcome, std::ostream* out) { *out << describe(outcome); }

ProgramOutcome runProgram(std::string_view keys, ProgramOptions options) {
    ProgramRun run(keys, options);
    return run.finish();
}
