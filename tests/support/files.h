// Files for the tests that the program's code reads and writes through a descriptor like any
// other, kept in memory (or in a temporary file where there is no memory file).
#pragma once

#include <string>
#include <string_view>

// A descriptor of a new file holding content, positioned at its start.
int memoryFile(std::string_view content);

// Everything the file holds, from its start.
std::string readAll(int fd);

void closeFile(int fd);
