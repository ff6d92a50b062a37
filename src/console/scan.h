// consoleScan: the keyboard reads of the dialogue, with echo and one held-back key.
#pragma once

#include "console/keys.h"
#include "numbertext/number_reader.h"

#include <string_view>

// "%c": the next key, unchanged, into a byte. Returns 1, or kEndOfInput when no key came.
int consoleScan(std::string_view format, unsigned char* target);

// "%f": a number into a single. Returns 1 when one was stored, 0 when none could be read (the
// target is unchanged and the offending key held back), or kEndOfInput when the keys ended
// before any digit.
int consoleScan(std::string_view format, float* target);

// What "%f" returns for what the number reader did.
constexpr int consoleScanResult(ReadResult result) {
    switch (result) {
    case ReadResult::Stored:
        return 1;
    case ReadResult::NotStored:
        return 0;
    case ReadResult::Ended:
        break;
    }
    return kEndOfInput;
}

// Empties the held-back key slot.
void clearHeldBackKey();
