/*
 * Starts the program with fork and execve, feeds it a key script through a pipe, and gathers what
 * it writes and how it ends. The constructor fills the input pipe, forks and sets deadline_. Tests
 * may then look in with the waiting and reading methods, and finish() reads both output pipes and
 * reaps the child. Bytes taken before finish() are kept in earlyOutput_ and earlyError_, so the
 * final outcome still holds them. finished_ tells the destructor whether there is still a child to
 * kill. The state checks read /proc as Linux lays it out.
 */
#include "support/run_program.h"
#include "support/descriptors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;


// The state letter of /proc/PID/stat (R, S, D, Z...), or 0 when it cannot be read.
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string content{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // search is for the last one. In "42 (a) b) S 1" the state is two characters past it: S.
    const std::size_t close = content.rfind(')');
    if (close == std::string::npos || close + 2 >= content.size()) {
        return 0;
    }
    return content[close + 2];
}

// True when the process runs the program, not the runner's forked copy before exec: one of the
// words of its command line names the program (under an emulator the first word is the
// emulator's, for the runner and the program alike).
bool runsProgram(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string commandLine{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Both sides are resolved with realpath, so a symbolic link or a relative path still compares
    // equal.
    std::array<char, 4096> program{};
    if (realpath(VELMORA_PROGRAM, program.data()) == nullptr) {
        return false;
    }
    for (std::size_t start = 0; start < commandLine.size();) {
        // The words of cmdline are separated by NUL bytes, so c_str() + start reads just one of
        // them. With "emu\0/bin/p\0" the words start at 0 and 4. An empty word resolves to nothing
        // and still moves start on by one.
        const std::string word = commandLine.c_str() + start;
        std::array<char, 4096> resolved{};
        if (realpath(word.c_str(), resolved.data()) != nullptr && std::string_view(resolved.data()) == program.data()) {
            return true;
        }
        start += word.size() + 1;
    }
    return false;
}


// Builds the child's variables from the runner's own plus the overrides. An entry without '='
// removes the variable: given "TERM=dumb" and "LANG", the child gets TERM=dumb and no LANG at all.
std::vector<std::string> childEnvironment(const std::vector<std::string>& overrides) {
    // The default comes first, so that an override of TERM counts as given later and wins.
    std::vector<std::string> all{"TERM=xterm-256color"};
    all.insert(all.end(), overrides.begin(), overrides.end());
    auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited variable is dropped when its name is given, even if that entry only removes
        // it.
        const bool replaced = std::any_of(all.begin(), all.end(), [&](const std::string& given) {
            return nameOf(given) == nameOf(*entry);
        });
        if (!replaced) {
            environment.emplace_back(*entry);
        }
    }
    // The last given for a name wins.
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool givenLater = std::any_of(all.begin() + static_cast<std::ptrdiff_t>(i) + 1, all.end(),
                                            [&](const std::string& later) { return nameOf(later) == nameOf(all[i]); });
        if (!givenLater && all[i].find('=') != std::string::npos) {
            environment.push_back(all[i]);
        }
    }
    return environment;
}

ProgramRun::ProgramRun(std::string_view keys, ProgramOptions options) : options_(options) {
    std::array<int, 2> input{-1, -1};
    std::array<int, 2> output{-1, -1};
    std::array<int, 2> error{-1, -1};
    if (pipe2(input.data(), O_CLOEXEC) != 0) {
        fail("pipe");
    }
    // The whole script goes into the pipe before the child exists: no write can then meet a
    // reader that has already gone.
    const int capacity = fcntl(input[1], F_GETPIPE_SZ);
    if (capacity < 0 || keys.size() >= static_cast<std::size_t>(capacity)) {
        throw std::length_error("key script longer than the pipe holds");
    }
    for (std::size_t written = 0; written < keys.size();) {
        const ssize_t got = write(input[1], keys.data() + written, keys.size() - written);
        if (got < 0) {
            fail("write keys");
        }
        written += static_cast<std::size_t>(got);
    }
    // With a descriptor given for standard output no pipe is made, and outputFd_ stays out of use:
    // the outcome then holds no standard output.
    if ((options_.standardOutputFd < 0 && pipe2(output.data(), O_CLOEXEC) != 0) ||
        pipe2(error.data(), O_CLOEXEC) != 0) {
        fail("pipe");
    }
    const int childOutput = options_.standardOutputFd >= 0 ? options_.standardOutputFd : output[1];
    // The program's command line, built before the fork: under an emulator (a cross build), the
    // emulator's words come first.
    std::vector<std::string> command = programCommand(options_.arguments);
    // The pointers lead into the strings of command, which must stay alive and unchanged until
    // execve. The same holds for envp and environment.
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
    // Copied before the fork, because building a string may allocate, which is not
    // async-signal-safe.
    const std::string terminal = options_.terminal;
    const int givenInput = options_.standardInputFd >= 0 ? options_.standardInputFd : input[0];

    pid_ = fork();
    if (pid_ < 0) {
        fail("fork");
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec: the runner may have threads.
        setsid();
        // After setsid() the child leads a session without a controlling terminal, so on Linux
        // opening a terminal here makes it the controlling one.
        const int childInput = terminal.empty() ? givenInput : open(terminal.c_str(), O_RDWR);
        // The pipes are close-on-exec, but dup2 clears that flag on the copies, so the program
        // keeps only its three standard descriptors from them.
        if (childInput < 0 || dup2(childInput, STDIN_FILENO) < 0 || dup2(childOutput, STDOUT_FILENO) < 0 ||
            dup2(error[1], STDERR_FILENO) < 0) {
            _exit(126);
        }
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        // An ignored signal stays ignored across execve, and so does the signal mask. Both are
        // reset so that the program does not depend on how the runner was started.
        for (int signal = 1; signal < NSIG; ++signal) {
            sigaction(signal, &standard, nullptr); // fails harmlessly for KILL and STOP
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve failed. The runner sees it as exit status 127, while 126 above
        // stands for a failed redirection.
        _exit(127);
    }
    deadline_ = std::chrono::steady_clock::now() + options_.limit;
    // The runner gives up its copies of the child's ends. If it kept the write ends, its own reads
    // would never meet the end of the output.
    close(input[0]);
    inputFd_ = input[1];
    if (options_.standardOutputFd < 0) {
        close(output[1]);
        outputFd_ = output[0];
    }
    close(error[1]);
    errorFd_ = error[0];
    if (!options_.keepInputOpen) {
        closeInput();
    }
}

ProgramRun::~ProgramRun() {
    // Skipped after finish(), which has reaped the child: its number could by then belong to
    // another process.
    if (!finished_ && pid_ > 0) {
        // The negative number reaches the whole process group that setsid() created. The second
        // kill covers a child that had not got as far as setsid().
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    closeFd(inputFd_);
    closeFd(outputFd_);
    closeFd(errorFd_);
}

void ProgramRun::closeInput() { closeFd(inputFd_); }

// Takes what is in the pipe at this moment and never waits for more. The bytes are returned once
// here and again as part of what finish() reports.
std::string ProgramRun::standardOutputNow() {
    std::string taken;
    std::array<char, 4096> buffer{};
    for (;;) {
        pollfd ready{outputFd_, POLLIN, 0};
        if (outputFd_ < 0 || poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) {
            break;
        }
        const ssize_t got = read(outputFd_, buffer.data(), buffer.size());
        if (got <= 0) {
            break;
        }
        taken.append(buffer.data(), static_cast<std::size_t>(got));
    }
    earlyOutput_ += taken;
    return taken;
}

void ProgramRun::sendSignal(int signal) {
    if (kill(pid_, signal) != 0) {
        fail("kill");
    }
}

// Waits until the standard error read so far has reached the given size, counted from the start of
// the run. If 10 bytes came earlier and 15 are asked for, 5 more are enough. The limit covers all
// the reads together.
bool ProgramRun::waitForStandardError(std::size_t bytes, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::array<char, 4096> buffer{};
    while (earlyError_.size() < bytes && errorFd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd ready{errorFd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        const ssize_t got = read(errorFd_, buffer.data(), buffer.size());
        if (got <= 0) {
            return false; // the program ended, and with it its standard error
        }
        earlyError_.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return earlyError_.size() >= bytes;
}

// Counts the bytes still in the pipe without taking them, so a later read still finds them.
std::size_t ProgramRun::unreadStandardError() const {
    int unread = 0;
    ioctl(errorFd_, FIONREAD, &unread);
    return static_cast<std::size_t>(unread);
}

bool ProgramRun::waitUntilWaitingForKey(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    int sleepingInARow = 0;
    while (std::chrono::steady_clock::now() < until) {
        // Stays -1 when the pipe cannot be asked, which counts as keys not yet taken.
        int unread = -1;
        if (inputFd_ >= 0 && ioctl(inputFd_, FIONREAD, &unread) != 0) {
            unread = -1;
        }
        const bool keysTaken = inputFd_ < 0 || unread == 0;
        const char state = processState(pid_);
        if (state == 0 || state == 'Z') {
            return false; // it ended instead
        }
        // Two looks in a row, so a sleep inside start-up is not taken for the wait.
        sleepingInARow = keysTaken && state == 'S' && runsProgram(pid_) ? sleepingInARow + 1 : 0;
        if (sleepingInARow >= 2) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

bool ProgramRun::waitForEnd(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // waitid also returns 0 when nothing has ended, and leaves si_pid at the 0 set here.
        // WNOWAIT leaves the ended child unreaped, so finish() can still collect its status.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
    }
}

ProgramOutcome ProgramRun::finish() {
    ProgramOutcome outcome;
    outcome.standardOutput = earlyOutput_;
    outcome.standardError = earlyError_;
    closeInput();
    // Never negative, since poll takes a negative timeout as no limit at all.
    auto remainingMs = [this] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    };
    // Makes one read. End of file or a real error closes the descriptor, which ends the loops
    // below, while an interrupted read leaves it for the next round.
    auto drain = [&](int& fd, std::string& into) {
        std::array<char, 4096> buffer{};
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            closeFd(fd);
        }
    };
    // Both pipes are watched together: reading one to its end first could leave the program
    // blocked on the other when that is full. poll skips an entry whose descriptor is negative.
    while (outputFd_ >= 0 || errorFd_ >= 0) {
        std::array<pollfd, 2> fds{{{outputFd_, POLLIN, 0}, {errorFd_, POLLIN, 0}}};
        const int ready = poll(fds.data(), fds.size(), remainingMs());
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break; // the time is up; the descriptors close when the child is killed
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            drain(outputFd_, outcome.standardOutput);
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            drain(errorFd_, outcome.standardError);
        }
    }
    int status = 0;
    // The program may close its outputs and go on running, so its end is awaited separately,
    // against the same deadline. The status is asked for before the clock, so a program that has
    // already ended is not counted as late.
    for (;;) {
        const pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            break;
        }
        if (got < 0 && errno != EINTR) {
            fail("waitpid");
        }
        if (remainingMs() == 0) {
            kill(-pid_, SIGKILL); // its session's process group, anything it started included
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            outcome.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    finished_ = true;
    // After the end (or the kill) every write end is closed: what is left reads to the end.
    while (outputFd_ >= 0) {
        drain(outputFd_, outcome.standardOutput);
    }
    while (errorFd_ >= 0) {
        drain(errorFd_, outcome.standardError);
    }
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    if (outcome.timedOut) {
        // Records a test failure without throwing, so the caller still gets the partial output.
        ADD_FAILURE() << "the program did not end within " << options_.limit.count() << " ms; "
                      << describe(outcome);
    }
    return outcome;
}
