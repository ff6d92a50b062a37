#include "console/open.h"

#include "console/keys.h"
#include "console/screen.h"
#include "console/windows/display.h"
#include "runtime/termination.h"

#include <io.h>

namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// What the ways out must undo: the console's modes, cursor and colours.
void registerConsole() { setTerminalHooks(TerminalHooks{presentConsole, restoreTerminal, nullptr, nullptr, nullptr}); }

} // namespace

bool keysFromDumbTerminal(int) { return false; }

void openConsole(int keyFd, int outputFd) {
    // The console's screen buffer even when standard output is redirected; none at all for a
    // program without a console (a service): then the dialogue runs in memory.
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE || !attachWindowsConsole(screen, handleOf(keyFd))) {
        if (screen != INVALID_HANDLE_VALUE) {
            CloseHandle(screen);
        }
        resetConsole(kHeadlessColumns, kHeadlessRows);
    } else {
        console.standardOutputIsConsole = isConsoleHandle(handleOf(outputFd));
    }
    openKeys(keyFd);
    registerConsole();
}
