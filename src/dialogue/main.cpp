// Velmora Friction Calculator: asks what rail vehicle is to be described, computes its running
// resistance and prints the friction values a railway simulation's vehicle definition needs.

#include "commandline/command_line.h"
#include "console/open.h"
#include "dialogue/dialogue.h"
#include "runtime/output.h"
#include "runtime/termination.h"

int main(int argc, char** argv) {
    startProgram();
    if (argc > 1) {
        endProgram(runCommandLine(argc, argv)); // no console, no terminal touched
    }
    openConsole(kStandardInputFd, kStandardOutputFd);
    endProgram(runDialogue());
}
