#include "console/keys.h"

#include "console/cp437.h"
#include "console/key_script.h"
#include "console/web/display.h"

#include <emscripten.h>

#include <cerrno>
#include <unistd.h>

namespace {

// A key script's bytes, as many as one read gives.
ScriptRead readScriptBytes(int fd, unsigned char* into, std::size_t room) {
    const ssize_t got = read(fd, into, room);
    return {got, got < 0 && (errno == EINTR || errno == EAGAIN)};
}

// Keys from the page when it shows the console (it gives them as the PC does: a character as
// its code page 437 byte, any other key as 0 and its scan code); otherwise from the descriptor,
// every byte a key, one for one, as from any key script.
struct KeyInput {
    bool page = false;
    KeyScript script{-1, readScriptBytes};
};

KeyInput keys;

} // namespace

void openKeys(int fd, bool) {
    keys = KeyInput{};
    keys.page = terminalShown();
    keys.script = KeyScript(fd, readScriptBytes);
}

// (The page's keys never end.)
bool keyInputEnded() { return keys.script.ended(); }

int readKey() {
    if (!keys.page) {
        return keys.script.readKey();
    }
    presentConsole();
    return waitForPageKey();
}

// For the page's script: the code page 437 byte of a typed character, or -1 when it has none.
extern "C" EMSCRIPTEN_KEEPALIVE int velmoraKeyByte(int codePoint) {
    return codePoint < 0 ? -1 : codePage437Byte(static_cast<char32_t>(codePoint));
}
