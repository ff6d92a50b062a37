// Velmora Friction Calculator: asks what rail vehicle is to be described, computes its running
// resistance and prints the friction values a railway simulation's vehicle definition needs.

#include "console/open.h"
#include "dialogue/dialogue.h"
#include "runtime/termination.h"

#include <unistd.h>

int main() {
    startProgram();
    openConsole(STDIN_FILENO, STDOUT_FILENO);
    endProgram(runDialogue());
}
