// Velmora Friction Calculator: asks what rail vehicle is to be described, computes its running
// resistance and prints the friction values a railway simulation's vehicle definition needs.

#include "commandline/command_line.h"
#include "dialogue/dialogue.h"
#include "runtime/termination.h"

int main(int argc, char** argv) {
    if (argc > 1) {
        startWithoutConsole();
        endProgram(runCommandLine(argc, argv));
    }
    startProgram();
    endProgram(runDialogue());
}
