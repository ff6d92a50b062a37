// Start-up and every way out of the program. Each way out reaches endProgram() or, from a
// signal, the same steps in the same order: standard output written out, the terminal
// restored, then any message on standard error, which thus lands below the screen.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

// Where every message of the program starts.
inline constexpr std::string_view kMessagePrefix = "velmora-friction: ";

// The floating-point faults that stop the program, by the kind word of their message.
enum class FaultKind { Domain, DivideByZero, Overflow };

const char* faultWord(FaultKind kind);

// Exit statuses beyond the normal end.
inline constexpr int kStatusFailure = 1;      // keys ended mid-vehicle, a vehicle got no line, or output lost
inline constexpr int kStatusUsage = 2;        // a usage error, a table that cannot be used, a malformed row
inline constexpr int kStatusFault = 3;        // a floating-point fault stop
inline constexpr int kStatusOutOfMemory = 4;  // memory ran out
inline constexpr int kStatusSignalBase = 128; // 128 + the signal: 129 HUP, 130 INT, 143 TERM
inline constexpr int kStatusHangUp = kStatusSignalBase + 1;    // SIGHUP; the console window closed
inline constexpr int kStatusInterrupt = kStatusSignalBase + 2; // SIGINT, Ctrl-C; Ctrl-Break

inline constexpr char kOutputLostMessage[] =
    "velmora-friction: the result line could not be written to standard output\n";
inline constexpr char kOutputTooLargeMessage[] =
    "velmora-friction: the result line could not be written to standard output: File too large\n";
inline constexpr char kOutOfMemoryMessage[] = "velmora-friction: out of memory\n";

// The ways out (signal handlers; on Windows the console's control events), standard
// descriptors that are closed at start-up held on /dev/null (so that nothing the program opens
// later takes their numbers), standard output, and the end when memory runs out. Before the
// console is opened.
void startProgram();

// What a terminal shown by the console needs from the ways out, registered when the console
// takes one. Each may be null; all but present run in signal handlers too, so they must be
// async-signal-safe.
struct TerminalHooks {
    void (*present)();  // shows the console one last time (the main path's end only)
    void (*restore)();  // puts the terminal back as it was found, for good
    void (*suspend)();  // gives the terminal back before the program stops (SIGTSTP)
    void (*resume)();   // asks for it back once the program goes on (SIGCONT)
    void (*resized)();  // the terminal's size changed (SIGWINCH)
};
void setTerminalHooks(const TerminalHooks& hooks);

// A message for standard error once the terminal is restored (the text must outlive the call).
void setExitMessage(const char* text);

// The end: the console shown one last time, standard output written out (a failure makes the
// status 1 with its message), the terminal restored, the message written.
[[noreturn]] void endProgram(int status);

// A text for standard output could not be written: status 1 with the message that says which
// (the result line, unless told otherwise; the message must outlive the call).
[[noreturn]] void standardOutputLost(const char* message = kOutputLostMessage);

// Memory ran out (a failed allocation anywhere, std::bad_alloc): what standard output holds is
// written out, the terminal restored, an unfinished file removed, "velmora-friction: out of
// memory" written, status 4. Uses no memory of the heap.
[[noreturn]] void outOfMemory();

// The fault stop: "Floating point error: <kind>." and "Abnormal program termination" on
// standard error, status 3; the screen keeps what it shows.
[[noreturn]] void floatingPointFault(FaultKind kind);

// Runs work with the fault stop turned into an answer: a fault inside it ends work, not the
// program, and its kind is returned; nothing is written. For callers that go on after a fault,
// such as a batch whose other rows still get their lines.
std::optional<FaultKind> catchFaults(const std::function<void()>& work);

namespace termination_detail {
// What the fault stop throws inside catchFaults, and the count of catchFaults running.
struct CaughtFault {
    FaultKind kind;
};
struct FaultCatching {
    FaultCatching();
    ~FaultCatching();
    FaultCatching(const FaultCatching&) = delete;
    FaultCatching& operator=(const FaultCatching&) = delete;
};
} // namespace termination_detail

// The same for any callable, without a std::function around it (a batch calls it for every
// value of every row).
template <class Work>
    requires(!std::is_same_v<std::remove_cvref_t<Work>, std::function<void()>>)
std::optional<FaultKind> catchFaults(Work&& work) {
    const termination_detail::FaultCatching catching;
    try {
        work();
    } catch (const termination_detail::CaughtFault& fault) {
        return fault.kind;
    }
    return std::nullopt;
}

// A file the program is writing that must not outlive an end before its work is done (output
// written beside its destination, to be renamed there): any end from now on, by endProgram, a
// signal or a console event, closes fd and removes the file. The text must outlive its use;
// null: no such file any more (it was renamed, or closed and removed by the caller). fd -1: the
// caller has closed it already (a file about to be renamed). Two such files at most, each in a
// slot of its own (0: the results' file; 1: a file replaced together with it).
inline constexpr int kUnfinishedFiles = 2;
void setUnfinishedFile(const char* path, int fd, int slot = 0);

// Replaces the last steps of endProgram (the message on standard error and the end of the
// process) for in-process callers such as a fuzzing harness, which learn the status and the
// message instead. The hook must not return (it may throw).
using EndHook = void (*)(int status, const char* message);
void setEndHook(EndHook hook);
