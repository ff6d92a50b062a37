// Runs the built program on a pty, the way a shell in a terminal runs it: a small stand-in for
// the shell leads a session whose controlling terminal is the pty and starts the program as a
// job in a process group of its own, in the foreground or in the background. The test then acts
// as the user at the terminal (keys typed, what the terminal was sent, its settings, a hang-up)
// and as the shell (fg, bg). Standard output goes to a pipe that the run collects.
#pragma once

#include "support/run_program.h"

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <thread>
#include <vector>

struct TerminalOptions {
    // The pty is the session's controlling terminal; false: the session has none, and the pty
    // is only where the program's standard input and error are (as under setsid).
    bool controlling = true;
    bool background = false;       // started as a background job, as with `&`
    bool outputToTerminal = false; // standard output the terminal too, not a pipe
    int outputPipeCapacity = 0;    // > 0: the pipe shrunk to this (it is read only by finish())
    std::vector<int> closed{};     // standard descriptors closed when the program starts
    std::vector<std::string> environment{}; // NAME=value, in place of the variable (childEnvironment)
    std::vector<std::string> arguments{};
    std::chrono::milliseconds limit{10000};
};

class TerminalRun {
public:
    explicit TerminalRun(TerminalOptions options = {});
    ~TerminalRun();
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    pid_t pid() const { return program_; }
    // The terminal, as another program on it would have it open.
    int terminal() const { return slave_; }

    // Keys as typed at the terminal, all at once.
    void type(std::string_view keys);

    // Everything the terminal has been sent so far, and from a mark on.
    std::string output();
    void mark();
    std::string sinceMark();
    // The waits below wait for an event; their limits only end a test that would otherwise wait
    // for ever, and are generous: an emulator on a loaded machine is slow.
    // Waits until what the terminal was sent since the mark holds text.
    bool waitForOutput(std::string_view text, std::chrono::milliseconds limit = std::chrono::milliseconds{10000});
    // Waits until the program waits for a key and everything it sent before has come, and
    // gives what came since the mark.
    std::string sinceMarkOnceWaitingForKey();

    // The terminal's settings now, and as they were before the program started.
    termios settings() const;
    const termios& settingsBefore() const { return settingsBefore_; }
    // Whether the terminal is in the program's raw mode (no canonical input, no echo).
    bool raw() const;

    // Waits for the program's state letter of /proc/PID/stat ('T' stopped, 'S' asleep).
    bool waitForState(char state, std::chrono::milliseconds limit = std::chrono::milliseconds{10000});
    // True once the program waits for a key: asleep, twice in a row, with nothing typed unread.
    bool waitUntilWaitingForKey(std::chrono::milliseconds limit = std::chrono::milliseconds{10000});

    void foreground();           // fg: the job to the foreground, continued
    void continueInBackground(); // bg: continued where it is
    void sendSignal(int signal);
    void hangUp(); // the terminal goes away: its master side closed

    // Keys typed that the program has not read yet.
    std::size_t unreadKeys() const;
    // True when the program is asleep (in a wait) twice in a row.
    bool waitUntilAsleep();

    // Bytes of standard output written and not yet read (nothing reads them before finish()).
    std::size_t unreadOutput() const;

    // Waits for the end (within the limit from the start) and collects standard output; the
    // outcome's standardError is everything the terminal was sent (standard error is the
    // terminal).
    ProgramOutcome finish();
    // After finish: keys typed that the program left in the terminal for the next reader.
    std::string leftInTerminal();

private:
    void readTerminal();
    void command(char what);
    // Waits until the mark has come on the terminal after the test's mark, and takes it out.
    bool takeMark(std::string_view mark, std::chrono::milliseconds limit);
    bool stopped();

    TerminalOptions options_;
    int master_ = -1;
    int slave_ = -1;
    int control_ = -1; // to the shell: f(oreground), b(ackground)
    int report_ = -1;  // from the shell: the program's pid, then its end
    int output_ = -1;  // the program's standard output
    pid_t shell_ = -1;
    pid_t program_ = -1;
    termios settingsBefore_{};
    std::chrono::steady_clock::time_point deadline_;
    bool finished_ = false;

    std::mutex mutex_;
    std::string terminalOutput_;
    std::size_t mark_ = 0;
    bool stop_ = false;
    std::thread reader_;
};
