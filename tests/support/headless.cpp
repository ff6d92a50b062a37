/*
 * Plays a key script through the dialogue inside the test process. Opening the headless console
 * gives it a file of keys and a fresh file for standard output; a present hook then copies the
 * screen at each present, and an end hook throws ProgramEnd so that the end of the program comes
 * back to the test as a value. The hooks, the console and the descriptors are shared by the whole
 * process, so runs must follow one another and not overlap.
 */
#include "support/headless.h"

#include "console/scan.h"
#include "console/open.h"
#include "console/terminal.h"
#include "dialogue/dialogue.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include "support/files.h"

#include <stdexcept>

namespace {

std::vector<Screen>* recording = nullptr;
int keyFd = -1;
int outputFd = -1;

[[noreturn]] void throwEnd(int status, const char* message) {
    throw ProgramEnd{status, message != nullptr ? message : ""};
}

// Does nothing unless runHeadless has set a list to record into.
void recordScreen() {
    if (recording != nullptr) {
        recording->push_back(currentScreen());
    }
}

} // namespace

std::string Screen::text(int row) const {
    std::string line;
    for (int column = 0; column < kHeadlessColumns; ++column) {
        line += static_cast<char>(cells[static_cast<std::size_t>((row - 1) * kHeadlessColumns + column)].glyph);
    }
    // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

unsigned char Screen::attribute(int column, int row) const {
    return cells[static_cast<std::size_t>((row - 1) * kHeadlessColumns + column - 1)].attribute;
}

// Blanks are passed over whatever their attribute, so a wholly blank row gives true.
bool Screen::rowHasAttribute(int row, unsigned char wanted) const {
    for (int column = 1; column <= kHeadlessColumns; ++column) {
        const Cell& cell = cells[static_cast<std::size_t>((row - 1) * kHeadlessColumns + column - 1)];
        if (cell.glyph != ' ' && cell.attribute != wanted) {
            return false;
        }
    }
    return true;
}

int Screen::find(int row, std::string_view wanted) const {
    const std::size_t at = text(row).find(wanted);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

Screen currentScreen() {
    // The console counts its cursor from 0, Screen from 1.
    return Screen{console.cells, console.cursorColumn + 1, console.cursorRow + 1};
}

std::optional<ProgramEnd> endOf(const std::function<void()>& work) {
    setEndHook(throwEnd);
    std::optional<ProgramEnd> end;
    try {
        work();
    } catch (const ProgramEnd& caught) {
        end = caught;
    }
    setEndHook(nullptr);
    return end;
}

std::string standardOutputSoFar() {
    // Output still in the buffer is not in the file yet, so it has to be flushed before the file
    // is read.
    flushStandardOutput();
    return readAll(outputFd);
}

int keyScript(std::string_view keys) { return memoryFile(keys); }

void openHeadless(std::string_view keys, bool standardOutputIsConsole) {
    // The files of one run are closed only when the next one opens, which keeps its output
    // readable after the run.
    if (keyFd >= 0) {
        closeFile(keyFd);
    }
    keyFd = keyScript(keys);
    openHeadlessConsole(keyFd);
    clearHeldBackKey();
    console.standardOutputIsConsole = standardOutputIsConsole;
    if (outputFd >= 0) {
        closeFile(outputFd);
    }
    outputFd = memoryFile("");
    setUpStandardOutput(outputFd);
}

HeadlessRun runHeadless(std::string_view keys, bool standardOutputIsConsole) {
    HeadlessRun run;
    openHeadless(keys, standardOutputIsConsole);
    recording = &run.waits;
    setHeadlessPresentHook(recordScreen);
    setEndHook(throwEnd);
    try {
        const int status = runDialogue();
        setHeadlessPresentHook(nullptr); // the last screen is run.last
        // A normal return also ends in a throw, so the status and message are collected in the one
        // handler below, as for an end in the middle of the dialogue.
        endProgram(status);              // as the program's main does
    } catch (const ProgramEnd& end) {
        run.status = end.status;
        run.message = end.message;
    }
    setEndHook(nullptr);
    setHeadlessPresentHook(nullptr);
    recording = nullptr;
    run.last = currentScreen();
    run.standardOutput = standardOutputSoFar();
    return run;
}
