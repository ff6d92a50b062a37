// What the command line's runs share: the way a usage error, a result and a message are
// written, and the files of --output and --plot, checked and written whole.
#pragma once

#include "commandline/options.h"
#include "runtime/termination.h" // kOutputLostMessage

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The message and the way to the help, as one message; the status of a usage error.
int usageError(const std::string& what);

// Standard output (or the results' file), where a text that cannot be written ends the program
// with status 1 and the message that says which text it was.
void writeResults(const char* text, std::size_t count, const char* lostMessage = kOutputLostMessage);
void writeResults(const std::string& text);

void writeMessage(const std::string& text);

// The files --output and --plot name, checked before anything is written: each can take what
// it is given, and they are not one file. The message of the first that cannot, or nothing.
std::optional<std::string> checkTargets(const Options& options, int inputFd);

// The whole text into the file of the option, which takes the place of the old one only once
// all of it is written: 0, or the status of its failure with the message written.
int writeWholeFile(std::string_view option, const std::string& path, const std::string& text);
