// Runs the built program as a child process, headless, on a key script, and collects how it
// ended and what it wrote. The child gets a session of its own (setsid), so it has no
// controlling terminal: it draws its screens in memory and shows nothing. (Built for
// WebAssembly, the tests run under node and start the program through node's child processes:
// there are no signals to send and no terminal to give it.)
#pragma once

// A POSIX child process: its pid, signals, a terminal of its own.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#define VELMORA_POSIX_CHILD 1
#endif

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <thread>
#include <windows.h>
#else
#include <sys/types.h>
#endif
#include <vector>

#ifndef VELMORA_PROGRAM
#error "VELMORA_PROGRAM must name the built program"
#endif
#ifndef VELMORA_LAUNCHER
#define VELMORA_LAUNCHER "" // the emulator's command line, in a cross build
#endif

struct ProgramOutcome {
    bool timedOut = false;  // killed by the runner when the time limit passed
    bool exited = false;    // ended by exit or _exit: exitStatus is meaningful
    int exitStatus = -1;
    int signal = 0;         // the signal that ended it, when it did not exit
    std::string standardOutput; // empty when standard output was given as a descriptor
    std::string standardError;
};

// For gtest failure messages.
void PrintTo(const ProgramOutcome& outcome, std::ostream* out);
std::string describe(const ProgramOutcome& outcome);
// Bytes as C-like text: \r, \n and other control bytes escaped.
std::string printable(std::string_view bytes);

struct ProgramOptions {
    // The program's arguments.
    std::vector<std::string> arguments{};
    // Keep the key pipe open after the script, so the program waits for a further key instead
    // of seeing the end of its input.
    bool keepInputOpen = false;
    // When >= 0, the child's standard output is this descriptor (a file, /dev/full, a pipe)
    // instead of a pipe the runner reads. The caller keeps ownership of it.
    int standardOutputFd = -1;
    // When >= 0, the child's standard input is this descriptor (a file, a pipe the caller fills)
    // instead of the key pipe, whose keys then go unread. The caller keeps ownership of it.
    // (POSIX systems.)
    int standardInputFd = -1;
    // When not empty, a terminal (a pty's slave) that the child opens after setsid, so that it
    // becomes its controlling terminal, and reads standard input from instead of the key pipe.
    // (POSIX systems.)
    std::string terminal{};
    // NAME=value, each replacing the variable of that name in the runner's environment, for
    // the child; NAME alone unsets it (childEnvironment). (POSIX systems.)
    std::vector<std::string> environment{};
    // A run that lasts longer is killed and reported as a test failure.
    std::chrono::milliseconds limit{10000};
};

// One child process. Start it, optionally wait for it to block on a key and signal it, then
// finish() to collect the outcome. A run that is never finished is killed on destruction.
class ProgramRun {
public:
    explicit ProgramRun(std::string_view keys, ProgramOptions options = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

#ifdef VELMORA_POSIX_CHILD
    pid_t pid() const { return pid_; }

    // True once every key of the script has been taken from the pipe and the program sleeps,
    // that is it waits for a key that has not come; false if that did not happen in time.
    bool waitUntilWaitingForKey(std::chrono::milliseconds limit = std::chrono::milliseconds{10000});

    void sendSignal(int signal);

    // Reads standard error until it holds at least `bytes` bytes (it stays part of the outcome);
    // false if the program ended or the limit passed first.
    bool waitForStandardError(std::size_t bytes, std::chrono::milliseconds limit = std::chrono::milliseconds{5000});
    // Bytes of standard error written and not yet read.
    std::size_t unreadStandardError() const;
#endif

    // True once the program has ended by itself, without more keys and without the key pipe
    // being closed; false if it still runs when the limit passes. Leaves it to finish().
    bool waitForEnd(std::chrono::milliseconds limit = std::chrono::milliseconds{5000});
    void closeInput();

    // What the program has written to standard output so far and not yet taken, without
    // waiting (it stays part of the outcome too).
    std::string standardOutputNow();

    // Closes the key pipe if still open, waits for the end (within the limit, from the start
    // of the run), reads what the program wrote.
    ProgramOutcome finish();

private:
#ifdef _WIN32
    HANDLE process_ = nullptr;
    HANDLE input_ = nullptr;  // the write end of the key pipe
    HANDLE output_ = nullptr; // the read end of the standard output pipe, if any
    HANDLE error_ = nullptr;  // the read end of the standard error pipe
    std::thread writer_;      // writes the keys while the program reads them
#elif defined(__EMSCRIPTEN__)
    // node runs the program to its end at once; what the calls learn comes from that run.
    ProgramOutcome outcome_;
    bool endedByItself_ = false; // with the keys kept open, it ended before they were closed
#else
    pid_t pid_ = -1;
    int inputFd_ = -1;  // the write end of the key pipe
    int outputFd_ = -1; // the read end of the standard output pipe, if any
    int errorFd_ = -1;  // the read end of the standard error pipe
#endif
    ProgramOptions options_;
    std::chrono::steady_clock::time_point deadline_;
    bool finished_ = false;
    std::string earlyOutput_;
    std::string earlyError_;
};

#ifdef VELMORA_POSIX_CHILD
// The state letter of /proc/PID/stat (R, S, T, Z...), or 0 when it cannot be read.
char processState(pid_t pid);

// True when the process runs the program (not a forked copy of the runner before exec).
bool runsProgram(pid_t pid);

// The runner's environment for a child, with each NAME=value of `overrides` in place of the
// variable of that name (NAME alone: the variable unset). TERM is xterm-256color unless overridden: the suite's own TERM (dumb
// under some CI runners) must not decide whether a terminal can show the dialogue.
std::vector<std::string> childEnvironment(const std::vector<std::string>& overrides);
#endif

// The command line that runs the program with these arguments: under an emulator (a cross
// build), the emulator's words first.
std::vector<std::string> programCommand(const std::vector<std::string>& arguments);

// Start, close the input after the keys (unless options say otherwise), finish.
ProgramOutcome runProgram(std::string_view keys, ProgramOptions options = {});
