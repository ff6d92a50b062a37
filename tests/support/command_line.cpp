/*
 * Runs the program with given arguments or keys and prepares the text that tests compare. Dialogue
 * output ends its lines in CR LF, so platformLines turns it into what the command line should
 * print, while withoutWarnings strips warning lines before a comparison. Table files are written
 * under unique names and removed with their object.
 */
#include "support/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

using namespace std::string_literals;

const std::string kTryHelp = "Try 'velmora-friction --help' for more information."s + std::string(kLineEnd);

// Only CR LF pairs are replaced; a lone LF or CR passes through, and so does a last piece without
// a line end. For "a\r\nb", end is 1 and the next search starts at 3.
std::string platformLines(std::string_view text) {
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string_view::npos) {
            result += text.substr(at);
            break;
        }
        result += text.substr(at, end - at);
        result += kLineEnd;
        at = end + 2;
    }
    return result;
}

std::string withoutWarnings(std::string_view text) {
    std::string rest;
    for (std::size_t at = 0; at < text.size();) {
        // Without a final LF, find gives npos, and the minimum makes end the text's size: for
        // "ab", min(npos, 1) + 1 = 2. The loop condition keeps empty text away from size() - 1.
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string_view line = text.substr(at, end - at);
        if (line.find(": warning: ") == std::string_view::npos) {
            rest += line;
        }
        at = end;
    }
    return rest;
}

ProgramOutcome runArguments(std::vector<std::string> arguments, std::string_view input) {
    return runProgram(input, {.arguments = std::move(arguments)});
}

std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += (text.empty() ? "" : " ") + ("\"" + printable(argument) + "\"");
    }
    return text;
}

std::string dialogueLines(std::string_view keys, int status) {
    const ProgramOutcome outcome = runProgram(keys);
    // EXPECT, not ASSERT: a wrong status fails the test, yet the output is still returned.
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == status) << "the dialogue on \"" << printable(keys)
                                                                << "\": " << describe(outcome);
    return outcome.standardOutput;
}

std::size_t lineCount(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string fileContent(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The counter separates names within one process; the process number and random value separate
// test processes running side by side.
std::string uniqueName(std::string_view stem) {
    static int made = 0;
    static const unsigned random = std::random_device{}();
#ifdef _WIN32
    const int process = _getpid();
#else
    const int process = getpid();
#endif
    return std::string(stem) + std::to_string(process) + "-" + std::to_string(random) + "-" + std::to_string(made++);
}

TableFile::TableFile(std::string_view content) {
    path_ = testing::TempDir() + uniqueName("velmora-fleet-") + ".csv";
    // Binary mode keeps the content's line ends byte for byte on Windows too.
    std::ofstream file(path_, std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    EXPECT_TRUE(file.good()) << path_;
}

// The object must outlive every run that reads its file.
TableFile::~TableFile() { std::remove(path_.c_str()); }
