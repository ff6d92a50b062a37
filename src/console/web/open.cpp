#include "console/open.h"

#include "console/keys.h"
#include "console/screen.h"
#include "console/web/display.h"
#include "runtime/output.h"
#include "runtime/termination.h"

namespace {

// The page shows standard output on its console, as a terminal does, and lists each line of it
// beside the screen: what the program writes there goes out on standard output as well, where
// the page's script collects it.
void copyToStandardOutput(const char* text, std::size_t count) {
    if (!writeStandardOutput(text, count)) {
        standardOutputLost();
    }
}

} // namespace

// The page draws its cells itself, and under node no screen is drawn: no terminal's TERM matters.
bool keysFromDumbTerminal(int) { return false; }

void openConsole(int keyFd, int) {
    if (pageOffered()) {
        attachPage();
        console.standardOutputIsConsole = true;
        setStandardOutputCopy(copyToStandardOutput);
    } else {
        resetConsole(kHeadlessColumns, kHeadlessRows);
    }
    openKeys(keyFd);
    setTerminalHooks(TerminalHooks{presentConsole, restoreTerminal, nullptr, nullptr, nullptr});
}
