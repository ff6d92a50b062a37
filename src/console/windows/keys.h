// Keys from the Windows console's input events, as the PC keyboard gives them.
#pragma once

#include <cstddef>
#include <windows.h>

// The bytes of one key event (at most room of them): a character key as its code page 437 byte
// (dropped when it has none), any other key as 0 and its PC scan code, each as often as the
// event repeats it; nothing for a key release or a key that only modifies others (Shift, Ctrl,
// Alt, the lock keys).
std::size_t keyBytes(const KEY_EVENT_RECORD& key, unsigned char* out, std::size_t room);
