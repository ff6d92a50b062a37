// The Windows console that shows the console model: the cells of the model written to the
// console's screen buffer (its primary one, so what the program showed last stays), each PC
// attribute byte as the console's own attribute. Blinking has no console attribute: where the
// console takes terminal sequences (virtual-terminal processing), blinking cells are written
// with one; otherwise they show their colour without blinking. The cursor is an underline while
// the program runs; the user's cursor, the console's modes and its colours come back at the end.
#pragma once

#include "console/screen.h"
#include "console/terminal.h"

#include <string>
#include <windows.h>

// Shows the console on the console screen buffer `output`, at the size of its window; keys from
// `input` when it is the console's input (INVALID_HANDLE_VALUE when the keys come from
// elsewhere): no line input, no echo, Ctrl-C still the console's interrupt. False when `output`
// is no console.
bool attachWindowsConsole(HANDLE output, HANDLE input);

// Whether handle is a console (its input or a screen buffer).
bool isConsoleHandle(HANDLE handle);

// The terminal sequence that writes count cells at column, row (0-based) blinking, each in its
// colour, then ends the blinking.
std::wstring blinkingSequence(int column, int row, const Cell* cells, int count);

// The console window changed its size: the next present repaints at the new size, clipped.
void noteConsoleResized();
