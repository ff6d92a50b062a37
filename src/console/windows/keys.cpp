#include "console/keys.h"

#include "console/cp437.h"
#include "console/key_script.h"
#include "console/windows/keys.h"
#include "console/windows/display.h"

#include <algorithm>
#include <array>
#include <io.h>

namespace {

// A key script's bytes, one a read: what follows the key taken stays unread in the descriptor.
ScriptRead readScriptBytes(int fd, unsigned char* into, std::size_t) { return {_read(fd, into, 1), false}; }

struct KeyInput {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool console = false; // key events from the console's input; otherwise a key script
    KeyScript script{-1, readScriptBytes};
    // The bytes of a key event not yet read: its repeats, and the scan code after a 0.
    std::array<unsigned char, 64> pending{};
    std::size_t pendingStart = 0;
    std::size_t pendingEnd = 0;
    bool ended = false; // the console's input is gone
};

KeyInput keys;

void push(unsigned char byte) {
    if (keys.pendingEnd < keys.pending.size()) {
        keys.pending[keys.pendingEnd++] = byte;
    }
}

// Keys that give neither a character nor a key of their own on the PC: Shift, Ctrl, Alt and the
// lock keys only change what the others give.
bool modifierOnly(WORD virtualKey) {
    switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
        return true;
    default:
        return false;
    }
}

// One key press as the PC keyboard gives it, into the pending bytes.
void translate(const KEY_EVENT_RECORD& key) {
    std::array<unsigned char, 64> bytes{};
    const std::size_t count = keyBytes(key, bytes.data(), bytes.size());
    for (std::size_t i = 0; i < count; ++i) {
        push(bytes[i]);
    }
}
int takePending() {
    const unsigned char byte = keys.pending[keys.pendingStart++];
    if (keys.pendingStart == keys.pendingEnd) {
        keys.pendingStart = keys.pendingEnd = 0;
    }
    return byte;
}

// The next key event of the console: key releases, the mouse, focus and menu events are
// ignored; a resize repaints.
int readConsoleKey() {
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (ReadConsoleInputW(keys.handle, &record, 1, &read) == 0 || read == 0) {
            keys.ended = true;
            return kEndOfInput;
        }
        if (record.EventType == KEY_EVENT) {
            translate(record.Event.KeyEvent);
            if (keys.pendingEnd > 0) {
                return takePending();
            }
        } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            noteConsoleResized();
            presentConsole();
        }
    }
}

} // namespace

std::size_t keyBytes(const KEY_EVENT_RECORD& key, unsigned char* out, std::size_t room) {
    if (!key.bKeyDown || modifierOnly(key.wVirtualKeyCode)) {
        return 0;
    }
    std::size_t count = 0;
    auto push = [&](unsigned char byte) {
        if (count < room) {
            out[count++] = byte;
        }
    };
    const wchar_t character = key.uChar.UnicodeChar;
    for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1); ++repeat) {
        if (character != 0) {
            const int byte = codePage437Byte(static_cast<char32_t>(character));
            if (byte >= 0) {
                push(static_cast<unsigned char>(byte));
            }
        } else if (key.wVirtualKeyCode == VK_ESCAPE) {
            push(27); // a console that gives Escape no character: still the PC's 27
        } else {
            push(0);
            // F11 and F12 have the PC's extended codes, which come after its other scan codes.
            push(key.wVirtualKeyCode == VK_F11   ? static_cast<unsigned char>(kScanF11)
                 : key.wVirtualKeyCode == VK_F12 ? static_cast<unsigned char>(kScanF12)
                                                 : static_cast<unsigned char>(key.wVirtualScanCode));
        }
    }
    return count;
}

void openKeys(int fd, bool) {
    keys = KeyInput{};
    keys.handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    keys.console = isConsoleHandle(keys.handle);
    keys.script = KeyScript(fd, readScriptBytes);
}

bool keyInputEnded() { return keys.console ? keys.ended && keys.pendingEnd == 0 : keys.script.ended(); }

int readKey() {
    if (!keys.console) {
        return keys.script.readKey();
    }
    if (keys.pendingEnd > 0) {
        return takePending();
    }
    if (keys.ended) {
        return kEndOfInput;
    }
    presentConsole();
    return readConsoleKey();
}
