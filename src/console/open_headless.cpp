// The headless opening, the same on every platform: the console in memory only, keys from a
// descriptor, and whatever the backend showed before let go.
#include "console/open.h"

#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "runtime/output.h"

void openHeadlessConsole(int keyFd) {
    detachTerminal(); // a display shown before (in tests) is let go
    resetConsole(kHeadlessColumns, kHeadlessRows);
    openKeys(keyFd);
    setOutputWaitWake(-1, nullptr); // no terminal's wake to watch while output waits for room
}
