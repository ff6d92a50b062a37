// The web page that shows the console (the page's script, web/velmora-page.js): the changed runs of
// cells that the display comparison finds go to the page, which keeps one element per row of
// 80 x 25 cells in the PC palette, blinking cells blinking and the cursor an underline. Under
// node there is no page: the console stays in memory, as headless as a key script makes it.
#pragma once

#include "console/terminal.h"

// Whether the module runs in a page that offers a screen (the page's script hands the module
// one before it starts).
bool pageOffered();

// Shows the console on the page, 80 x 25: the page is the console's display from now on.
void attachPage();

// The next byte of the page's keys, waiting for it: the wait gives the browser back its event
// loop (Asyncify) until the page has a key.
int waitForPageKey();
