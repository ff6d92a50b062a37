// Velmora Friction Calculator: asks what rail vehicle is to be described, computes its running
// resistance and prints the friction values a railway simulation's vehicle definition needs.

#include "dialogue/dialogue.h"
#include "runtime/termination.h"

int main() {
    startProgram();
    endProgram(runDialogue());
}
