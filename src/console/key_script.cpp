/*
 * Serves keys from a buffer that the reader refills only once it is used up; an end, once found,
 * is final.
 */
#include "console/key_script.h"

#include "console/keys.h"
#include "console/terminal.h"

int KeyScript::readKey() {
    if (ended_) {
        return kEndOfInput;
    }
    presentConsole();
    return nextByte();
}

int KeyScript::nextByte() {
    while (start_ == end_) {
        const ScriptRead got = reader_(fd_, buffer_.data(), buffer_.size());
        if (got.again) {
            continue;
        }
        if (got.count <= 0) {
            ended_ = true;
            return kEndOfInput;
        }
        start_ = 0;
        end_ = static_cast<std::size_t>(got.count);
    }
    // The bytes are unsigned, so 255 comes back as 255, distinct from kEndOfInput (-1).
    return buffer_[start_++];
}
