#include "console/scan.h"

#include "console/screen.h"
#include "numbertext/number_reader.h"

#include <cassert>

namespace {

// The one-key push-back slot: the key that ended a number, read again by the next read.
struct HeldBackKey {
    bool full = false;
    unsigned char key = 0;
};

HeldBackKey heldBack;

// The keyboard as a number source: the held-back key first, without echo; a fresh key is
// echoed in the current attribute.
struct KeySource {
    int get() {
        if (heldBack.full) {
            heldBack.full = false;
            return heldBack.key;
        }
        const int key = readKey();
        if (key == kEndOfInput) {
            return kSourceEnded;
        }
        const char echo = static_cast<char>(key);
        consoleWrite(&echo, 1);
        return key;
    }
    void unget(int key) {
        heldBack.full = true;
        heldBack.key = static_cast<unsigned char>(key);
    }
};

} // namespace

int consoleScan(std::string_view format, unsigned char* target) {
    assert(format == "%c");
    (void)format;
    KeySource source;
    const int key = source.get();
    if (key == kSourceEnded) {
        return kEndOfInput;
    }
    *target = static_cast<unsigned char>(key);
    return 1;
}

int consoleScan(std::string_view format, float* target) {
    assert(format == "%f");
    (void)format;
    KeySource source;
    return consoleScanResult(readNumber(source, *target));
}

void clearHeldBackKey() { heldBack = HeldBackKey{}; }
