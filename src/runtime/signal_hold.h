// Holds off every signal for the life of the object, so that a handler that ends the program
// never sees a buffer or a terminal sequence half written.
#pragma once

#include <csignal>

class SignalHold {
public:
    SignalHold() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalHold() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t saved_{};
};
