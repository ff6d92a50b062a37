// Holds off everything that may end the program for the life of the object, so that a way out
// that ends it never finds a buffer or a terminal sequence half written. On POSIX systems the
// ways out are signal handlers: every signal is blocked. On Windows they are the console's
// control events (Ctrl-C, the window closed), handled on a thread of their own: the hold is a
// lock that the handler takes too.
#pragma once

#ifdef _WIN32
#include <mutex>

inline std::recursive_timed_mutex& programHold() {
    static std::recursive_timed_mutex hold;
    return hold;
}

class SignalHold {
public:
    SignalHold() { programHold().lock(); }
    ~SignalHold() { programHold().unlock(); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
};
#else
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
#endif
