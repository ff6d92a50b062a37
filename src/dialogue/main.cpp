// Velmora Friction Calculator: asks what rail vehicle is to be described, computes its running
// resistance and prints the friction values a railway simulation's vehicle definition needs.

#include "commandline/command_line.h"
#include "console/open.h"
#include "dialogue/dialogue.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include <new>

namespace {

// A terminal that takes no escape sequences would show the dialogue's screens as garbage.
constexpr char kDumbTerminalMessage[] =
    "velmora-friction: this terminal (TERM is dumb or empty) cannot show the dialogue; "
    "--class or --batch gives result lines without it (--help shows how)\n";

} // namespace

int main(int argc, char** argv) {
    startProgram();
    if (argc > 1) {
        try {
            endProgram(runCommandLine(argc, argv)); // no console, no terminal touched
        } catch (const std::bad_alloc&) { // one thrown by hand: a failed allocation ends in the new handler
            outOfMemory();
        }
    }
    // The dialogue allocates nothing once the console is open, and runs outside any try block:
    // in the browser its key reads suspend the module, which cannot unwind through one.
    if (keysFromDumbTerminal(kStandardInputFd)) {
        setExitMessage(kDumbTerminalMessage);
        endProgram(kStatusUsage); // as a usage error would, the terminal untouched
    }
    openConsole(kStandardInputFd, kStandardOutputFd);
    endProgram(runDialogue());
}
