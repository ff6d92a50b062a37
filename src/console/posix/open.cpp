#include "console/open.h"

#include "console/keys.h"
#include "console/screen.h"
#include "console/posix/display.h"
#include "runtime/output.h"
#include "runtime/termination.h"

#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

// The terminal hooks of the ways out: the console takes a terminal, so it registers what must
// be undone and redone with it.
void registerTerminal() {
    setTerminalHooks(TerminalHooks{presentConsole, restoreTerminal, suspendTerminal, resumeTerminal,
                                   noteTerminalResized});
    setOutputWaitWake(terminalWakeFd(), serviceTerminalWake);
}

// The terminal keyFd is, opened anew for reading and writing (a descriptor inherited for
// reading alone cannot show the screen), or -1.
int openKeyTerminal(int keyFd) {
    if (isatty(keyFd) == 0) {
        return -1;
    }
    const char* name = ttyname(keyFd);
    return name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
}

} // namespace

bool keysFromDumbTerminal(int keyFd) {
    const char* const term = std::getenv("TERM");
    return isatty(keyFd) != 0 && term != nullptr && (*term == '\0' || std::string_view(term) == "dumb");
}

void openConsole(int keyFd, int outputFd) {
    bool controlling = true;
    int display = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (display < 0) {
        controlling = false;
        display = openKeyTerminal(keyFd);
    }
    if (display < 0 || !attachTerminal(display, controlling)) {
        if (display >= 0) {
            close(display);
        }
        resetConsole(kHeadlessColumns, kHeadlessRows);
    } else {
        console.standardOutputIsConsole = isDisplayTerminal(outputFd);
    }
    // Keys from a terminal other than the one shown (rare: a descriptor inherited across a new
    // session, or keys from a terminal while the program runs headless) need raw mode too.
    const bool keysFromTerminal = isatty(keyFd) != 0;
    const bool keysControlling = keysFromTerminal && isControllingTerminal(keyFd);
    if (keysFromTerminal && isDisplayTerminal(keyFd)) {
        keysFromDisplayTerminal();
    } else if (keysFromTerminal) {
        addKeyTerminal(keyFd, keysControlling);
    }
    openKeys(keyFd, keysFromTerminal && !keysControlling);
    registerTerminal();
}
