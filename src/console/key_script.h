// Keys from a key script: a descriptor that is no terminal (a file, a pipe), every byte of it a
// key, one for one, until its end. Every backend reads a script the same way; only how bytes
// come off the descriptor is its platform's, and the backend hands that in.
#pragma once

#include <array>
#include <cstddef>

// What one read of a script's descriptor gave: count bytes, where count <= 0 (nothing, or a
// failure) is the end of the script; unless `again`, a read that was interrupted before it got
// a byte and is made anew.
struct ScriptRead {
    long count = 0;
    bool again = false;
};

// Reads at most room bytes of fd into `into`, waiting for the first.
using ScriptReader = ScriptRead (*)(int fd, unsigned char* into, std::size_t room);

class KeyScript {
public:
    KeyScript(int fd, ScriptReader reader) : fd_(fd), reader_(reader) {}

    // The next key, waiting for it; kEndOfInput once the script has ended. The console is shown
    // before each wait, and no more once the end was found.
    int readKey();

    // True once a read found the end: the last key taken does not end the script yet.
    bool ended() const { return ended_; }

private:
    int nextByte();

    int fd_;
    ScriptReader reader_;
    std::array<unsigned char, 256> buffer_{};
    std::size_t start_ = 0; // the bytes read and not yet taken: buffer_[start_, end_)
    std::size_t end_ = 0;
    bool ended_ = false;
};
