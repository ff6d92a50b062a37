// Opening the console for the program: which terminal shows it, where the keys come from, and
// what the ways out must undo.
#pragma once

// On the controlling terminal when one can be opened, at its size; else, when the keys come
// from a terminal (a program started under setsid from a shell), on that terminal; otherwise
// headless, 80 x 25 in memory. Keys come from keyFd; outputFd is standard output, which lands
// in the console when it is the terminal shown.
void openConsole(int keyFd, int outputFd);

// The console in memory only, 80 x 25, with keys from keyFd: what tests drive. (The same on
// every platform, console/open_headless.cpp; the rest is each backend's.)
void openHeadlessConsole(int keyFd);

// True when the keys come from a terminal that TERM says takes no escape sequences: "dumb", or
// set and empty (an editor's shell buffer, a serial line). The dialogue cannot be shown there.
// (Always false on Windows, whose console needs no TERM.)
bool keysFromDumbTerminal(int keyFd);
