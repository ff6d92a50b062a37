#include "commandline/run_output.h"

#include "commandline/output_file.h"
#include "commandline/rows.h" // kStatusUsage
#include "commandline/table_reading.h" // kMessagePrefix
#include "runtime/output.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string outputFailure; // the message a write to the results' file that fails ends the program with

} // namespace

// The message and the way to the help, as one message.
int usageError(const std::string& what) {
    writeStandardError(std::string(kMessagePrefix) + what +
                       "\nTry 'velmora-friction --help' for more information.\n");
    return kStatusUsage;
}

// Standard output (or the results' file), where a text that cannot be written ends the program
// with status 1 and the message that says which text it was.
void writeResults(const char* text, std::size_t count, const char* lostMessage) {
    if (writeStandardOutput(text, count)) {
        return;
    }
    if (!outputFileStarted()) {
        standardOutputLost(lostMessage);
    }
    outputFailure = std::string(kMessagePrefix) + "--output: " + messageText(outputFileName()) + ": " +
                    std::strerror(errno) + "\n";
    setExitMessage(outputFailure.c_str());
    endProgram(kStatusFailure);
}

void writeResults(const std::string& text) { writeResults(text.data(), text.size()); }

void writeMessage(const std::string& text) { writeStandardError(text); }

// The files --output and --plot name, checked before anything is written: each can take what
// it is given, and they are not one file.
std::optional<std::string> checkTargets(const Options& options, int inputFd) {
    const bool output = timesGiven(options.output) > 0;
    const bool plot = timesGiven(options.plot) > 0;
    if (output) {
        if (std::optional<std::string> refused = checkOutputTarget(options.outputFile, inputFd)) {
            return refused;
        }
    }
    if (plot) {
        if (std::optional<std::string> refused = checkOutputTarget(options.plotFile, inputFd, "--plot")) {
            return refused;
        }
    }
    if (output && plot && sameFile(options.outputFile, options.plotFile)) {
        return "--plot: " + messageText(options.plotFile) + " is the file of --output too";
    }
    return std::nullopt;
}

// The whole text into the file of the option, which takes the place of the old one only once
// all of it is written: 0, or the status of its failure with the message written.
int writeWholeFile(std::string_view option, const std::string& path, const std::string& text) {
    const auto failure = [&] {
        return std::string(kMessagePrefix) + std::string(option) + ": " + messageText(path) + ": " +
               std::strerror(errno) + "\n";
    };
    if (!startOutputFile(path)) {
        return usageError(std::string(option) + ": " + messageText(path) + ": " + std::strerror(errno));
    }
    if (!writeStandardOutput(text.data(), text.size())) {
        const std::string message = failure();
        abandonOutputFile();
        writeMessage(message);
        return kStatusFailure;
    }
    if (!finishOutputFile()) {
        writeMessage(failure());
        return kStatusFailure;
    }
    return 0;
}
