#include "runtime/termination.h"

#include "runtime/output.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#ifdef _WIN32
#include "runtime/signal_hold.h"

#include <chrono>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const char* exitMessage = nullptr;
EndHook endHook = nullptr;
TerminalHooks terminalHooks{};

void call(void (*hook)()) {
    if (hook != nullptr) {
        hook();
    }
}

// The files that an end before its time removes, and their descriptors (closed first, as
// Windows removes no open file): the results' file, and a second one replaced with it.
const char* volatile unfinishedPath[kUnfinishedFiles] = {};
volatile int unfinishedFd[kUnfinishedFiles] = {-1, -1};

void discardUnfinishedFile() {
    for (int slot = 0; slot < kUnfinishedFiles; ++slot) {
        const char* const path = unfinishedPath[slot];
        if (path == nullptr) {
            continue;
        }
        unfinishedPath[slot] = nullptr;
        const int fd = unfinishedFd[slot];
#ifdef _WIN32
        if (fd >= 0) { // (-1: the caller has closed it)
            _close(fd);
        }
        _unlink(path);
#else
        if (fd >= 0) {
            close(fd);
        }
        unlink(path);
#endif
    }
}

// How many catchFaults are running: the fault stop throws a CaughtFault inside one.
using termination_detail::CaughtFault;
int faultCatchers = 0;

// "Floating point error: " + the longest kind word + ".\nAbnormal program termination\r\n",
// written as text like every message: each "\n" goes out as "\r\n", so the second line ends in
// "\r\r\n" as it always has.
std::array<char, 96> faultMessage{};

#ifdef _WIN32
// The console's control events, on a thread of their own: Ctrl-C and Ctrl-Break end the
// program as an interrupt does, the window closed (or the session ending) as a hang-up does:
// what the user computed is written out, the console restored. The main path's hold is waited
// for a little, so that no line or console update is found half done; a main path that keeps
// it, stuck on a stalled reader, does not keep the program from ending, and what it was
// writing stays unwritten.
BOOL WINAPI endOnConsoleEvent(DWORD event) {
    const int status = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? kStatusInterrupt : kStatusHangUp;
    const bool held = programHold().try_lock_for(std::chrono::seconds(1));
    if (held) {
        flushStandardOutputFromSignal();
    }
    call(terminalHooks.restore);
    discardUnfinishedFile();
    if (held) {
        programHold().unlock();
    }
    std::_Exit(status);
}

// A crash: the console restored, then the crash takes its course.
LONG WINAPI restoreOnCrash(EXCEPTION_POINTERS*) {
    call(terminalHooks.restore);
    return EXCEPTION_CONTINUE_SEARCH;
}

void installWaysOut() {
    SetConsoleCtrlHandler(endOnConsoleEvent, TRUE);
    SetUnhandledExceptionFilter(restoreOnCrash);
    // Bytes as they are: every byte of a key script is a key, and a line ends in exactly the
    // CR LF it is written with.
    for (const int fd : {kStandardInputFd, kStandardOutputFd, kStandardErrorFd}) {
        _setmode(fd, _O_BINARY);
    }
}
#else
// SIGINT, SIGTERM, SIGHUP: what the user computed is written out, the terminal restored, and
// the program ends with 128 + the signal.
void endOnSignal(int signal) {
    flushStandardOutputFromSignal();
    call(terminalHooks.restore);
    discardUnfinishedFile();
    std::_Exit(kStatusSignalBase + signal);
}

// Every other signal whose default action ends the program and that can be caught (SIGUSR1,
// SIGALRM, SIGXCPU, a real-time signal...): what the user computed is written out and the
// terminal restored, as for SIGTERM, then the signal takes its default course, so that the
// status a shell sees is the signal's own.
void endBySignal(int signal) {
    flushStandardOutputFromSignal();
    call(terminalHooks.restore);
    discardUnfinishedFile();
    std::signal(signal, SIG_DFL);
    raise(signal); // blocked in this handler; delivered as soon as it returns
}

// The catchable signals, besides those above and the crashes, whose default action ends the
// program, as POSIX and Linux name them.
constexpr int kEndingSignals[] = {
    SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS, SIGTRAP,
#ifdef SIGPOLL
    SIGPOLL,
#elif defined(SIGIO)
    SIGIO,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// A crash or SIGQUIT: the terminal is restored, then the signal takes its default course (a
// core dump, the status the shell reports).
void restoreAndResignal(int signal) {
    call(terminalHooks.restore);
    discardUnfinishedFile();
    std::signal(signal, SIG_DFL);
    raise(signal); // blocked in this handler; delivered as soon as it returns
}

void install(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask); // one handler at a time, none inside another...
    if (signal == SIGTSTP) {
        sigdelset(&action.sa_mask, SIGCONT); // ...but SIGCONT, which ends the stop in there
    }
    sigaction(signal, &action, nullptr);
}

// SIGTSTP from outside: the terminal is given back, the program stops with the default action,
// and once continued it is ready to be suspended again.
void handleSuspend(int) {
    call(terminalHooks.suspend);
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP); // stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    install(SIGTSTP, handleSuspend);
    // SIGCONT asks for the terminal back; so does a stop the system discarded, as it does for
    // a process group no shell controls (the program started under setsid).
    call(terminalHooks.resume);
}

void handleContinue(int) { call(terminalHooks.resume); }

void handleResize(int) { call(terminalHooks.resized); }

// A standard descriptor closed at start-up stays closed for the program's purposes: it is held
// on /dev/null, read-only, so that reading it gives the end at once and writing it fails, and
// nothing opened later (the terminal, a pipe) can take its number and be taken for it.
void holdClosedStandardDescriptors() {
    for (int fd = kStandardInputFd; fd <= kStandardErrorFd; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            open("/dev/null", O_RDONLY); // the lowest free number: fd itself, the lower ones being open
        }
    }
}

void installWaysOut() {
    holdClosedStandardDescriptors();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        install(signal, endOnSignal);
    }
    for (const int signal : {SIGQUIT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        install(signal, restoreAndResignal);
    }
    for (const int signal : kEndingSignals) {
        install(signal, endBySignal);
    }
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        install(signal, endBySignal);
    }
#endif
    install(SIGTSTP, handleSuspend);
    install(SIGCONT, handleContinue);
    install(SIGWINCH, handleResize);
    // A closed pipe is a failed write, reported as such, not a silent death; so is a file grown
    // past the limit of `ulimit -f` (the write fails with EFBIG: "File too large").
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}
#endif

} // namespace

const char* faultWord(FaultKind kind) {
    switch (kind) {
    case FaultKind::Domain:
        return "Domain";
    case FaultKind::DivideByZero:
        return "Divide by 0";
    case FaultKind::Overflow:
        return "Overflow";
    }
    return "Domain";
}

void startProgram() {
    installWaysOut(); // before raw mode, so that no way out can leave the terminal raw
    setUpStandardOutput(kStandardOutputFd);
    // Every allocation that fails comes here instead of throwing std::bad_alloc.
    std::set_new_handler(outOfMemory);
}

void setTerminalHooks(const TerminalHooks& hooks) { terminalHooks = hooks; }

termination_detail::FaultCatching::FaultCatching() { ++faultCatchers; }

termination_detail::FaultCatching::~FaultCatching() { --faultCatchers; }

std::optional<FaultKind> catchFaults(const std::function<void()>& work) {
    const termination_detail::FaultCatching catching;
    try {
        work();
    } catch (const CaughtFault& fault) {
        return fault.kind;
    }
    return std::nullopt;
}

void setExitMessage(const char* text) { exitMessage = text; }

void setEndHook(EndHook hook) { endHook = hook; }

void setUnfinishedFile(const char* path, int fd, int slot) {
    unfinishedFd[slot] = fd;
    unfinishedPath[slot] = path;
}

void endProgram(int status) {
    call(terminalHooks.present);
    if (!flushStandardOutput() && status == 0) {
        status = kStatusFailure;
        exitMessage = errno == EFBIG ? kOutputTooLargeMessage : kOutputLostMessage;
    }
    call(terminalHooks.restore);
    discardUnfinishedFile();
    const char* message = exitMessage;
    exitMessage = nullptr;
    if (endHook != nullptr) {
        endHook(status, message);
    }
    if (message != nullptr) {
        writeStandardError(message);
    }
    std::_Exit(status);
}

void standardOutputLost(const char* message) {
    // A file grown to its size limit (`ulimit -f`; SIGXFSZ is ignored, so the write fails).
    setExitMessage(errno == EFBIG && message == kOutputLostMessage ? kOutputTooLargeMessage : message);
    endProgram(kStatusFailure);
}

void outOfMemory() {
    // The console is not shown one last time: that might want memory. Standard output and the
    // terminal need none.
    flushStandardOutput();
    call(terminalHooks.restore);
    discardUnfinishedFile();
    if (endHook != nullptr) {
        endHook(kStatusOutOfMemory, kOutOfMemoryMessage);
    }
    writeStandardError(kOutOfMemoryMessage);
    std::_Exit(kStatusOutOfMemory);
}

void floatingPointFault(FaultKind kind) {
    if (faultCatchers > 0) {
        throw CaughtFault{kind};
    }
    // The dialogue's second line has always ended in "\r\r\n"; outside it the line ends are
    // those in force, as in every other message.
    const char* const tail = lineEnds() == LineEnds::Dialogue ? ".\nAbnormal program termination\r\n"
                                                               : ".\nAbnormal program termination\n";
    const char* parts[] = {"Floating point error: ", faultWord(kind), tail};
    std::size_t length = 0;
    for (const char* part : parts) {
        const std::size_t n = std::strlen(part);
        std::memcpy(faultMessage.data() + length, part, n);
        length += n;
    }
    faultMessage[length] = '\0';
    exitMessage = faultMessage.data();
    endProgram(kStatusFault);
}
