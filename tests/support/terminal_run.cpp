#include "support/terminal_run.h"

#include "support/descriptors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace {

// Repeats partial and interrupted writes, and gives up silently on any other error. The shell
// calls it after a fork, so it must keep to async-signal-safe calls.
void writeFully(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t got = write(fd, bytes, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
}

// The timeout applies to each wait, not to the whole read. On false the target may be partly
// filled and must not be used.
bool readFully(int fd, void* data, std::size_t size, int timeoutMs) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) {
            return false;
        }
        const ssize_t got = read(fd, bytes, size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// What the stand-in shell reports when the job ends: an exit status, or 128 + the signal.
constexpr int kSignalled = 1000;

// Marks written on the terminal, an application program command no terminal shows: by the
// stand-in shell once the job has ended, and by the test once the program waits for a key.
// Bytes reach the test's side of a pty in the order they were written, so once a mark has come
// everything the program wrote before it has too: no wait for a quiet moment that a loaded
// machine may not give.
constexpr std::string_view kJobEndedMark = "\x1b_velmora-test job ended\x1b\\";
constexpr std::string_view kProbeMark = "\x1b_velmora-test probe\x1b\\";

// The stand-in shell, in the child: leads the session, starts the job, and does what a shell
// does with its terminal: gives it to the job in the foreground, takes it back when the job
// stops, and obeys fg and bg from the control pipe. Only async-signal-safe calls: the test
// process that forked it may have threads.
[[noreturn]] void runShell(const TerminalOptions& options, int slave, int control, int report, int outputWrite,
                           const std::array<int, 4>& testsEnds, char* const* argv, char* const* envp) {
    // The test's ends of the terminal and the pipes: held here, the terminal could never hang up
    // and the control pipe never end.
    for (const int fd : testsEnds) {
        close(fd);
    }
    // Only a session leader without a controlling terminal can take one, so this comes before
    // TIOCSCTTY.
    setsid();
    if (options.controlling) {
        ioctl(slave, TIOCSCTTY, 0);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // With SIGTTOU ignored the shell can call tcsetpgrp from the background without being stopped.
    // The others keep typed control keys and a hang-up from ending it before it has reported the
    // job's end.
    for (const int signal : {SIGTTOU, SIGTTIN, SIGTSTP, SIGINT, SIGQUIT, SIGHUP}) {
        sigaction(signal, &ignore, nullptr);
    }
    const bool foreground = options.controlling && !options.background;
    const pid_t job = fork();
    if (job == 0) {
        // Both the job and the shell set the group, here and after the fork. Whichever runs first,
        // the group exists before the terminal is given to it or a signal is sent to it.
        setpgid(0, 0);
        if (foreground) {
            tcsetpgrp(slave, getpgrp()); // SIGTTOU is still ignored here
        }
        const int output = options.outputToTerminal ? slave : outputWrite;
        if (dup2(slave, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(slave, STDERR_FILENO) < 0) {
            _exit(126);
        }
        // Closed after the redirection, so a test can start the program without, say, its standard
        // output.
        for (const int fd : options.closed) {
            close(fd);
        }
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        // Ignored signals would stay ignored across execve, and the job could then not be stopped
        // or interrupted from the terminal. This has to come after tcsetpgrp above, which relies
        // on SIGTTOU being ignored.
        for (int signal = 1; signal < NSIG; ++signal) {
            sigaction(signal, &standard, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv, envp);
        _exit(127);
    }
    setpgid(job, job);
    if (foreground) {
        tcsetpgrp(slave, job);
    }
    // The first message on the report pipe is the process number and the second, an int, is the
    // end. The test's side reads them in that order and with those sizes.
    writeFully(report, &job, sizeof job);
    for (;;) {
        int status = 0;
        // WUNTRACED also reports a stopped job, and WNOHANG lets the loop go on to look at the
        // control pipe.
        const pid_t got = waitpid(job, &status, WUNTRACED | WNOHANG);
        if (got == job && (WIFEXITED(status) || WIFSIGNALED(status))) {
            // An exit status is at most 255, so values from 1000 up can only mean a signal: signal
            // 9 is sent as 1009, and finish() subtracts the 1000 again.
            const int end = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalled + WTERMSIG(status);
            writeFully(slave, kJobEndedMark.data(), kJobEndedMark.size()); // fails at once after a hang-up
            writeFully(report, &end, sizeof end);
            _exit(0);
        }
        if (got == job && WIFSTOPPED(status) && options.controlling) {
            tcsetpgrp(slave, getpgrp()); // as a shell does when its job stops
        }
        pollfd ready{control, POLLIN, 0};
        // The timeout of 5 ms also sets how often the job is looked at.
        if (poll(&ready, 1, 5) > 0) {
            char what = 0;
            // The end of the control pipe means the test's side has closed it, so the job is
            // killed and the shell leaves.
            if (read(control, &what, 1) <= 0) {
                kill(-job, SIGKILL);
                _exit(0);
            }
            // The terminal is handed over before SIGCONT. A job continued first could touch the
            // terminal while still in the background and be stopped again. Letters other than 'f'
            // only continue the job.
            if (what == 'f' && options.controlling) {
                tcsetpgrp(slave, job);
            }
            kill(-job, SIGCONT);
        }
    }
}

} // namespace

TerminalRun::TerminalRun(TerminalOptions options) : options_(std::move(options)) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        fail("openpty");
    }
    // openpty leaves both ends open across exec. An extra master end in the program would keep the
    // terminal from ever hanging up.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // Saved before the program exists, as the settings it found at its start.
    tcgetattr(slave_, &settingsBefore_);
    std::array<int, 2> control{};
    std::array<int, 2> report{};
    std::array<int, 2> output{};
    if (pipe2(control.data(), O_CLOEXEC) != 0 || pipe2(report.data(), O_CLOEXEC) != 0 ||
        pipe2(output.data(), O_CLOEXEC) != 0) {
        fail("pipe");
    }
    // A small pipe lets a test fill it with little output. The kernel rounds the capacity up, to
    // one page at least.
    if (options_.outputPipeCapacity > 0) {
        fcntl(output[1], F_SETPIPE_SZ, options_.outputPipeCapacity);
    }
    // Everything the child needs, built before the fork.
    std::vector<std::string> command = programCommand(options_.arguments);
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = childEnvironment(options_.environment);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    shell_ = fork();
    if (shell_ < 0) {
        fail("fork");
    }
    if (shell_ == 0) {
        // The slave must survive exec in the job: it becomes its standard descriptors by dup2,
        // which clears close-on-exec on the copies.
        runShell(options_, slave_, control[0], report[1], output[1], {master_, control[1], report[0], output[0]},
                 argv.data(), envp.data());
    }
    deadline_ = std::chrono::steady_clock::now() + options_.limit;
    // With the shell's ends closed here, the death of the shell shows as the end of the report
    // pipe instead of as silence.
    close(control[0]);
    close(report[1]);
    close(output[1]);
    control_ = control[1];
    report_ = report[0];
    output_ = output[0];
    // After this program_ holds the job's number, on which the signals and state checks depend.
    if (!readFully(report_, &program_, sizeof program_, 5000)) {
        throw std::runtime_error("the stand-in shell did not start the program");
    }
    // Started last, when the descriptors it reads are in place and the fork is over.
    reader_ = std::thread([this] { readTerminal(); });
}

TerminalRun::~TerminalRun() {
    // SIGKILL also ends a stopped job, which would not act on a milder signal until continued.
    if (!finished_ && program_ > 0) {
        kill(-program_, SIGKILL);
        kill(program_, SIGKILL);
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    if (reader_.joinable()) {
        // The thread still polls master_, so it must be gone before that descriptor is closed.
        reader_.join();
    }
    closeFd(control_); // the shell kills the job, if still there, and ends
    if (shell_ > 0) {
        waitpid(shell_, nullptr, 0);
    }
    closeFd(report_);
    closeFd(output_);
    closeFd(master_);
    closeFd(slave_);
}

// Reads all the time, because a program writing to a terminal nobody reads would block once its
// buffer is full. The lock is not held while polling, and the 10 ms timeout bounds how long a set
// stop_ goes unseen.
void TerminalRun::readTerminal() {
    std::array<char, 4096> buffer{};
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) {
                return;
            }
        }
        pollfd ready{master_, POLLIN, 0};
        if (poll(&ready, 1, 10) <= 0) {
            continue;
        }
        const ssize_t got = read(master_, buffer.data(), buffer.size());
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{10}); // hung up: nothing more comes
            continue;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        terminalOutput_.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

// Written to the master side, the bytes pass through the terminal's line handling like typed keys.
// Control-C, for instance, becomes SIGINT for the foreground group while the terminal generates
// signals.
void TerminalRun::type(std::string_view keys) { writeFully(master_, keys.data(), keys.size()); }

std::string TerminalRun::output() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return terminalOutput_;
}

void TerminalRun::mark() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Only a position is kept, so output() still returns everything from the start.
    mark_ = terminalOutput_.size();
}

std::string TerminalRun::sinceMark() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return terminalOutput_.substr(mark_);
}

bool TerminalRun::waitForOutput(std::string_view text, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        // Searches all the text since the mark each time, so a text split between two reads is
        // found. With a limit of 0 it does not look at all.
        if (sinceMark().find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    return false;
}

// Waits for one of the marks above and removes it, so that tests see only the terminal's real
// text. It looks at least once, whatever the limit.
bool TerminalRun::takeMark(std::string_view mark, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The search begins at mark_, so the erase below never removes anything before it and
            // mark_ stays valid for sinceMark().
            const std::size_t at = terminalOutput_.find(mark, std::min(mark_, terminalOutput_.size()));
            if (at != std::string::npos) {
                terminalOutput_.erase(at, mark.size());
                return true;
            }
            // Checked after the search, so a mark that was read before the hang-up still counts.
            if (stop_) {
                return false; // hung up: nothing more comes
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
    }
}

std::string TerminalRun::sinceMarkOnceWaitingForKey() {
    EXPECT_TRUE(waitUntilWaitingForKey()) << "the program never waited for a key";
    // The probe goes in on the slave side, as the program's own output does, and so arrives behind
    // what the program has already written there.
    writeFully(slave_, kProbeMark.data(), kProbeMark.size());
    EXPECT_TRUE(takeMark(kProbeMark, std::chrono::milliseconds{10000})) << "the probe never came back";
    return sinceMark();
}

termios TerminalRun::settings() const {
    termios now{};
    // The slave end kept open by the test shows the same settings the program sees and changes.
    tcgetattr(slave_, &now);
    return now;
}

bool TerminalRun::raw() const {
    const termios now = settings();
    // True only when line editing and echo are both off. With either one still on the answer is
    // false.
    return (now.c_lflag & (ICANON | ECHO)) == 0;
}

bool TerminalRun::waitForState(char state, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (processState(program_) == state) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{5});
    }
    return false;
}

bool TerminalRun::waitUntilWaitingForKey(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int asleepInARow = 0;
    while (std::chrono::steady_clock::now() < until) {
        // Stays -1 if the terminal cannot be asked, and that look then does not count.
        int unread = -1;
        ioctl(slave_, FIONREAD, &unread);
        asleepInARow = unread == 0 && processState(program_) == 'S' && runsProgram(program_) ? asleepInARow + 1 : 0;
        // Three looks in a row, 10 ms apart, must find no keys left and the program asleep, so a
        // short sleep between two steps of its work is not enough.
        if (asleepInARow >= 3) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

std::size_t TerminalRun::unreadKeys() const {
    int unread = 0;
    ioctl(slave_, FIONREAD, &unread);
    return static_cast<std::size_t>(unread);
}

// Looks twice, 20 ms apart, and returns false as soon as the program is found in another state. It
// does not wait for the program to fall asleep.
bool TerminalRun::waitUntilAsleep() {
    for (int i = 0; i < 2; ++i) {
        if (processState(program_) != 'S') {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    return true;
}

// Counts what waits in the standard output pipe and takes nothing, so finish() still gets it.
std::size_t TerminalRun::unreadOutput() const {
    int unread = 0;
    ioctl(output_, FIONREAD, &unread);
    return static_cast<std::size_t>(unread);
}

bool TerminalRun::stopped() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

void TerminalRun::command(char what) { writeFully(control_, &what, 1); }

void TerminalRun::foreground() { command('f'); }

// The shell gives this letter no terminal change: the job gets SIGCONT and the foreground stays as
// it is.
void TerminalRun::continueInBackground() { command('b'); }

void TerminalRun::sendSignal(int signal) {
    // Goes to the program alone, not to its process group.
    if (kill(program_, signal) != 0) {
        fail("kill");
    }
}

// Closing the last master end is what hangs the terminal up. The reader is joined first, so it
// cannot poll a closed descriptor. It can be joined only once, so this must not be called twice.
void TerminalRun::hangUp() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    reader_.join();
    closeFd(master_);
}

ProgramOutcome TerminalRun::finish() {
    ProgramOutcome outcome;
    int end = -1;
    bool ended = false;
    // Standard output is drained while waiting, since a program blocked on a full pipe would never
    // end.
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        std::array<pollfd, 2> fds{{{report_, POLLIN, 0}, {output_, POLLIN, 0}}};
        if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) {
            // A timeout or an interrupted wait goes back to the deadline check above.
            continue;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            ended = readFully(report_, &end, sizeof end, 1000);
            if (!ended) {
                break;
            }
        }
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            std::array<char, 4096> buffer{};
            const ssize_t got = read(output_, buffer.data(), buffer.size());
            if (got > 0) {
                outcome.standardOutput.append(buffer.data(), static_cast<std::size_t>(got));
            }
        }
    }
    if (!ended) {
        kill(-program_, SIGKILL);
        kill(program_, SIGKILL);
        outcome.timedOut = true;
        ADD_FAILURE() << "the program did not end within " << options_.limit.count() << " ms";
    } else if (end >= kSignalled) {
        outcome.signal = end - kSignalled;
    } else {
        outcome.exited = true;
        outcome.exitStatus = end;
    }
    finished_ = true;
    // The job is gone: what its standard output still holds reads to the end.
    fcntl(output_, F_SETFL, O_NONBLOCK);
    // Now non-blocking: the shell may hold a write end a moment longer, and an empty pipe should
    // end the loop instead of blocking it.
    std::array<char, 4096> buffer{};
    for (ssize_t got = 0; (got = read(output_, buffer.data(), buffer.size())) > 0;) {
        outcome.standardOutput.append(buffer.data(), static_cast<std::size_t>(got));
    }
    if (ended) {
        // The terminal's last bytes are in once the shell's mark, written after them, is.
        EXPECT_TRUE(takeMark(kJobEndedMark, std::chrono::milliseconds{10000}) || stopped())
            << "the terminal's last bytes never came";
    }
    // This is everything seen on the terminal from the start: standard error, the echo of typed
    // keys, and standard output too when it was sent there.
    outcome.standardError = output();
    return outcome;
}

// Returns the typed keys the program never read. The terminal is left in raw mode, so settings()
// must be asked before this call.
std::string TerminalRun::leftInTerminal() {
    termios raw = settings();
    // In line mode an unfinished line could not be read. VMIN and VTIME of 0 make a read return at
    // once when nothing is left.
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // TCSANOW keeps the unread input, while TCSAFLUSH would discard the very keys asked for.
    tcsetattr(slave_, TCSANOW, &raw);
    std::string left;
    std::array<char, 256> buffer{};
    for (ssize_t got = 0; (got = read(slave_, buffer.data(), buffer.size())) > 0;) {
        left.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return left;
}
