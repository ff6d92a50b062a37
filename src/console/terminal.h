// The real display that shows the console: a terminal on POSIX systems
// (console/posix/display.h), the console window on Windows. present() hands it what changed
// in the console since the last present (console/display.h), in one update, and nothing is
// ever drawn on an alternate screen, so what the program showed last stays when it ends.
#pragma once

#include <string_view>

// Whether a display shows the console.
bool terminalShown();

// Whether the display shows, beside each result line, the picture of its fit across speeds (the
// web page does; a terminal or a console window has nowhere to show one).
bool fitPicturesShown();

// Hands the display the picture (an SVG) of the result line just written.
void showFitPicture(std::string_view picture);

// Shows what changed in the console since the last call; nothing when headless.
void presentConsole();

// A headless console has no screen to present to; a test may watch, through this hook, each
// screen that a display would have been shown (before every wait for a key, and at the end).
using HeadlessPresentHook = void (*)();
void setHeadlessPresentHook(HeadlessPresentHook hook);

// Puts the display back as the program found it: its settings, colours and cursor, with the
// cursor on the row below the last one the program used, so the shell's prompt comes below the
// screen. Safe in a signal handler; a second call does nothing.
void restoreTerminal();

// Lets any display go (restored); the console stays in memory only.
void detachTerminal();
