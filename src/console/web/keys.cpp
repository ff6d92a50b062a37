#include "console/keys.h"

#include "console/cp437.h"
#include "console/web/display.h"

#include <emscripten.h>

#include <array>
#include <cerrno>
#include <unistd.h>

namespace {

// Keys from the page when it shows the console (it gives them as the PC does: a character as
// its code page 437 byte, any other key as 0 and its scan code); otherwise from the descriptor,
// every byte a key, one for one, as from any key script.
struct KeyInput {
    int fd = -1;
    bool page = false;
    std::array<unsigned char, 256> buffer{};
    std::size_t start = 0;
    std::size_t end = 0;
    bool ended = false;
};

KeyInput keys;

int nextScriptByte() {
    while (keys.start == keys.end) {
        const ssize_t got = read(keys.fd, keys.buffer.data(), keys.buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            keys.ended = true;
            return kEndOfInput;
        }
        keys.start = 0;
        keys.end = static_cast<std::size_t>(got);
    }
    return keys.buffer[keys.start++];
}

} // namespace

void openKeys(int fd, bool) {
    keys = KeyInput{};
    keys.fd = fd;
    keys.page = terminalShown();
}

bool keyInputEnded() { return keys.ended; }

int readKey() {
    if (keys.ended) {
        return kEndOfInput;
    }
    presentConsole();
    return keys.page ? waitForPageKey() : nextScriptByte();
}

// For the page's script: the code page 437 byte of a typed character, or -1 when it has none.
extern "C" EMSCRIPTEN_KEEPALIVE int velmoraKeyByte(int codePoint) {
    return codePoint < 0 ? -1 : codePage437Byte(static_cast<char32_t>(codePoint));
}
