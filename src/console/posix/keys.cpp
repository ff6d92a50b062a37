#include "console/keys.h"

#include "console/cp437.h"
#include "console/key_script.h"
#include "console/posix/display.h"
#include "runtime/termination.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <unistd.h>

namespace {

constexpr int kTimedOut = -2;
// A sequence longer than this is no key the program knows; it is still read to its end.
constexpr std::size_t kMaxSequence = 16;

// Waits for the key descriptor fd (timeoutMs < 0: as long as it takes). A signal that wants the
// screen repainted wakes the wait through the terminal's wake descriptor.
bool waitReadable(int fd, int timeoutMs) {
    for (;;) {
        std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {terminalWakeFd(), POLLIN, 0}}};
        const int ready = poll(fds.data(), fds[1].fd >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return true; // let the read report the failure
        }
        if (ready == 0) {
            return false;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            serviceTerminalWake();
            if (fds[0].revents == 0) {
                continue;
            }
        }
        return true;
    }
}

// A key script's bytes, as many as one read gives: a signal that wants the screen repainted
// wakes the wait for them, as it wakes the terminal's.
ScriptRead readScriptBytes(int fd, unsigned char* into, std::size_t room) {
    waitReadable(fd, -1);
    const ssize_t got = read(fd, into, room);
    return {got, got < 0 && (errno == EINTR || errno == EAGAIN)};
}

struct KeyInput {
    int fd = -1;
    bool terminal = false;
    bool interruptByte = false;
    KeyScript script{-1, readScriptBytes}; // the keys when fd is no terminal
    unsigned char lastByte = 0;            // the terminal's byte taken last
    bool unread = false;                   // lastByte is to be read again
    std::array<unsigned char, 2> pending{}; // the second byte of a two-byte key
    int pendingCount = 0;
};

KeyInput keys;

// The terminal's next byte, or kTimedOut when timeoutMs passed without one. One byte at a
// time: what the program does not read stays in the terminal. Its end is a hang-up.
int nextByte(int timeoutMs) {
    if (keys.unread) {
        keys.unread = false;
        return keys.lastByte;
    }
    for (;;) {
        if (!waitReadable(keys.fd, timeoutMs)) {
            return kTimedOut;
        }
        const ssize_t got = read(keys.fd, &keys.lastByte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            endProgram(kStatusHangUp); // the terminal went away: a hang-up
        }
        return keys.lastByte;
    }
}

// The byte just taken goes back to be read again.
void unreadByte() { keys.unread = true; }

int twoByteKey(unsigned char scanCode) {
    keys.pending[0] = scanCode;
    keys.pendingCount = 1;
    return 0;
}

// The keys of the CSI sequences ESC [ params final, unmodified.
int csiKey(std::string_view params, unsigned char final) {
    const bool plain = params.empty() || params == "1";
    switch (final) {
    case 'A':
        return plain ? kScanUp : -1;
    case 'B':
        return plain ? kScanDown : -1;
    case 'C':
        return plain ? kScanRight : -1;
    case 'D':
        return plain ? kScanLeft : -1;
    case 'H':
        return plain ? kScanHome : -1;
    case 'F':
        return plain ? kScanEnd : -1;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return plain ? kScanF1 + (final - 'P') : -1;
    case '~':
        break;
    default:
        return -1;
    }
    struct Tilde {
        std::string_view number;
        int scan;
    };
    static constexpr std::array<Tilde, 22> kTilde{{
        {"1", kScanHome},  {"2", kScanInsert}, {"3", kScanDelete},  {"4", kScanEnd},
        {"5", kScanPageUp}, {"6", kScanPageDown}, {"7", kScanHome}, {"8", kScanEnd},
        {"11", kScanF1},   {"12", kScanF1 + 1}, {"13", kScanF1 + 2}, {"14", kScanF1 + 3},
        {"15", kScanF1 + 4}, {"17", kScanF1 + 5}, {"18", kScanF1 + 6}, {"19", kScanF1 + 7},
        {"20", kScanF1 + 8}, {"21", kScanF1 + 9}, {"23", kScanF11}, {"24", kScanF12},
        {"25", -1},        {"26", -1},
    }};
    for (const Tilde& entry : kTilde) {
        if (entry.number == params) {
            return entry.scan;
        }
    }
    return -1;
}

int ss3Key(unsigned char final) {
    switch (final) {
    case 'A':
        return kScanUp;
    case 'B':
        return kScanDown;
    case 'C':
        return kScanRight;
    case 'D':
        return kScanLeft;
    case 'H':
        return kScanHome;
    case 'F':
        return kScanEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return kScanF1 + (final - 'P');
    default:
        return -1;
    }
}

// After ESC [: parameter bytes, intermediate bytes, one final byte. Gives the scan code, or -1
// for a sequence dropped whole.
int readCsi() {
    std::array<char, kMaxSequence> params{};
    std::size_t count = 0;
    int byte = nextByte(kEscapeWaitMs);
    if (byte == '[') { // the Linux console's F1-F5: ESC [ [ A to E
        byte = nextByte(kEscapeWaitMs);
        return byte >= 'A' && byte <= 'E' ? kScanF1 + (byte - 'A') : -1;
    }
    while (byte >= 0x20 && byte <= 0x3F) {
        if (count < params.size()) {
            params[count] = static_cast<char>(byte);
        }
        ++count;
        byte = nextByte(kEscapeWaitMs);
    }
    if (byte < 0x40 || byte > 0x7E) {
        if (byte >= 0) {
            unreadByte(); // not part of a sequence: a key of its own
        }
        return -1;
    }
    if (count > params.size()) {
        return -1;
    }
    return csiKey(std::string_view(params.data(), count), static_cast<unsigned char>(byte));
}

// An Escape: alone, or the start of a key's sequence. -1 when the sequence is dropped.
int readEscape() {
    const int next = nextByte(kEscapeWaitMs);
    if (next < 0) {
        return 27;
    }
    int scan = -1;
    if (next == '[') {
        scan = readCsi();
    } else if (next == 'O') {
        const int final = nextByte(kEscapeWaitMs);
        if (final < 0) {
            unreadByte(); // the O stands for itself after a lone Escape
            return 27;
        }
        scan = ss3Key(static_cast<unsigned char>(final));
    } else {
        unreadByte();
        return 27;
    }
    return scan < 0 ? -1 : twoByteKey(static_cast<unsigned char>(scan));
}

// A UTF-8 character from its lead byte: its code page 437 byte, or -1 when it has none or the
// bytes are no valid UTF-8 (an overlong form, a surrogate, beyond U+10FFFF).
int readUtf8(int lead) {
    int length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0; // below it the form is overlong
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 1;
        codePoint = static_cast<char32_t>(lead & 0x1F);
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 2;
        codePoint = static_cast<char32_t>(lead & 0x0F);
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 3;
        codePoint = static_cast<char32_t>(lead & 0x07);
        smallest = 0x10000;
    } else {
        return -1;
    }
    for (int i = 0; i < length; ++i) {
        const int byte = nextByte(kEscapeWaitMs);
        if (byte < 0 || (byte & 0xC0) != 0x80) {
            if (byte >= 0) {
                unreadByte();
            }
            return -1;
        }
        codePoint = (codePoint << 6) | static_cast<char32_t>(byte & 0x3F);
    }
    const bool valid = codePoint >= smallest && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
    return valid ? codePage437Byte(codePoint) : -1;
}

int decodeTerminalKey(int byte) {
    switch (byte) {
    case 127: // Backspace sends DEL on today's terminals; the PC's Backspace is 8
        return 8;
    case 27:
        return readEscape();
    default:
        return byte >= 0x80 ? readUtf8(byte) : byte;
    }
}

} // namespace

void openKeys(int fd, bool interruptByte) {
    keys = KeyInput{};
    keys.fd = fd;
    keys.terminal = isatty(fd) != 0;
    keys.interruptByte = keys.terminal && interruptByte;
    keys.script = KeyScript(fd, readScriptBytes);
}

// (A terminal never ends: its end is a hang-up, which ends the program.)
bool keyInputEnded() { return !keys.terminal && keys.script.ended(); }

int readKey() {
    if (!keys.terminal) {
        return keys.script.readKey();
    }
    if (keys.pendingCount > 0) {
        keys.pendingCount = 0;
        return keys.pending[0];
    }
    presentConsole();
    for (;;) {
        const int byte = nextByte(-1);
        if (byte == 3 && keys.interruptByte) {
            endProgram(kStatusInterrupt);
        }
        const int key = decodeTerminalKey(byte);
        if (key >= 0) {
            return key;
        }
    }
}
