// The real terminal that shows the console: the controlling terminal (/dev/tty), never standard
// output. present() compares the console's cells with what the terminal shows and sends only the
// changed cells, in one write, each run placed with an absolute cursor position. The terminal's
// own autowrap is off while the program runs, and nothing is ever drawn on the alternate screen,
// so what the program showed last stays when it ends.
#pragma once

// Opens the console for the program: on the controlling terminal when one can be opened, at its
// size; otherwise headless, 80 x 25 in memory. Keys come from keyFd; outputFd is standard
// output, which lands in the console when it is that same terminal.
void openConsole(int keyFd, int outputFd);

// The console in memory only, 80 x 25, with keys from keyFd: what tests drive.
void openHeadlessConsole(int keyFd);

// Shows the console on a terminal given as a descriptor (a pty in tests): raw mode without
// flushing, autowrap off. Returns false when fd is no terminal.
bool attachTerminal(int displayFd);

// Sends what changed in the console since the last call; nothing when headless.
void presentConsole();

// A headless console has no screen to present to; a test may watch, through this hook, each
// screen that a terminal would have been shown (before every wait for a key, and at the end).
using HeadlessPresentHook = void (*)();
void setHeadlessPresentHook(HeadlessPresentHook hook);

// Puts the terminal back as the program found it: its settings, colours, autowrap and cursor,
// with the cursor on the row below the last one the program used, so the shell's prompt comes
// below the screen. Safe in a signal handler; a second call does nothing.
void restoreTerminal();

// For SIGTSTP and SIGCONT: leave the terminal as restoreTerminal() does, and have the next
// present take it back and repaint the whole screen. Both are safe in a signal handler.
void suspendTerminal();
void resumeTerminal();

// From SIGWINCH: repaint from the console at the terminal's new size, clipped.
void noteTerminalResized();

// The descriptor that a signal handler makes readable to wake a key wait (-1 when no terminal
// is shown or read).
int terminalWakeFd();
