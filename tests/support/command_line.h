// What the tests of the command line share: the built program run with arguments, the line
// ends it writes, the dialogue's line for the same vehicle, and a table in a file of its own.
#pragma once

#include "support/run_program.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kPrefix = "velmora-friction: ";

// The line end of everything the command line writes: the platform's.
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// "Try 'velmora-friction --help' for more information." and its line end.
extern const std::string kTryHelp;

// The text with each of the dialogue's CR LF as the platform's line end.
std::string platformLines(std::string_view text);

// Standard error without its warnings (values beyond what rail vehicles have, columns that
// take their defaults), which a test of something else may well meet.
std::string withoutWarnings(std::string_view text);

ProgramOutcome runArguments(std::vector<std::string> arguments, std::string_view input = "");

// Whether the arguments reach the program as the bytes they are: Windows hands a program its
// arguments in the ANSI code page, and node its child process its own UTF-8 text, so only ASCII
// ones are sure to.
inline bool passesAsBytes(const std::vector<std::string>& arguments) {
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
    for (const std::string& argument : arguments) {
        for (const char c : argument) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                return false;
            }
        }
    }
#else
    static_cast<void>(arguments);
#endif
    return true;
}

// The arguments as a trace shows them.
std::string joined(const std::vector<std::string>& arguments);

// The dialogue's output for a key script that describes one vehicle and ends with N (status 1:
// a vehicle beyond the model's reach).
std::string dialogueLines(std::string_view keys, int status = 0);

// Lines of the dialogue (CR LF) or of the command line (the platform's).
std::size_t lineCount(std::string_view text);

// Everything a file holds.
std::string fileContent(const std::string& path);

// A name of its own for a file or folder of one test: the process's number, a random number
// (under node every process is number 42, and the suite runs several at once) and a count.
std::string uniqueName(std::string_view stem);

// A CSV table in a file of its own for the length of a test.
class TableFile {
public:
    explicit TableFile(std::string_view content);
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
