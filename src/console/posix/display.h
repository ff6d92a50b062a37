// The POSIX terminal that shows the console: present() compares the console's cells with what
// the terminal shows and sends only what changed, in one write, by the fewest bytes it finds: a
// blank only where its background changes, blanks to a row's end as an erase in their
// background, a cursor move only where the next glyph would not land there anyway (the shorter
// of a relative move, an absolute one and the cells between written again), and of an
// attribute only the parameters that change. The terminal's own autowrap is off from the first
// present on, and nothing is ever drawn on the alternate screen, so what the program showed
// last stays when it ends.
//
// The terminal is shared with the shell and other programs: the program sets its modes and
// writes to it only while its process group is the terminal's foreground group (in the
// background it stops, as a job that wants its terminal does, until it is brought back), and at
// the end it restores only settings that are still the ones it set.
#pragma once

#include "console/terminal.h"

// Shows the console on the terminal open as displayFd (the controlling terminal when
// `controlling`, otherwise a terminal the keys come from): autowrap off, the console sized to
// it. Returns false when displayFd is no terminal.
bool attachTerminal(int displayFd, bool controlling);

// The keys come from the terminal shown: raw mode on it, without flushing (without the
// terminal's interrupt when it is not the controlling one).
void keysFromDisplayTerminal();

// Keys also come from a terminal of their own, not the one shown: raw mode on it too (without
// the terminal's interrupt when it is not the controlling one), undone with the other.
void addKeyTerminal(int keyFd, bool controlling);

// (detachTerminal: the descriptors given to attachTerminal and addKeyTerminal stay open; they
// belong to the caller.)

// Whether fd is the terminal that shows the console.
bool isDisplayTerminal(int fd);

// Whether fd is this process's controlling terminal.
bool isControllingTerminal(int fd);

// For SIGTSTP and SIGCONT: leave the terminal as restoreTerminal() does, and have the next
// present take it back and repaint the whole screen. Both are safe in a signal handler.
void suspendTerminal();
void resumeTerminal();

// From SIGWINCH: repaint from the console at the terminal's new size, clipped.
void noteTerminalResized();

// The descriptor that a signal handler makes readable to ask the main path for a present (-1
// when no terminal is shown or read), and what the main path does when it is readable.
int terminalWakeFd();
void serviceTerminalWake();
