/*
 * Starts the program with CreateProcessW on inherited pipe handles and gathers its output and exit
 * code. The constructor makes the pipes, starts the process and leaves a thread, writer_, to feed
 * it the keys. finish() closes the input, reads both outputs in two more threads and waits for the
 * process until deadline_. Output taken earlier by standardOutputNow() is kept in earlyOutput_ and
 * put in front of the rest. The writer thread uses input_ through this, so the handle is normally
 * closed only by that thread or after joining it.
 */
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <array>
#include <io.h>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + " failed, error " + std::to_string(GetLastError()));
}

// Sets the handle to null, so a second call for the same one does nothing.
void closeHandle(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    handle = nullptr;
}

// A pipe whose `inherited` end the child gets; the other end stays the runner's alone.
void makePipe(HANDLE& read, HANDLE& write, bool childReads) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    if (CreatePipe(&read, &write, &inheritable, 0) == 0) {
        fail("CreatePipe");
    }
    // CreatePipe made both ends inheritable. If the child also got the runner's end of its own
    // input, it would hold a write end open and never see the end of the keys.
    SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
}

std::wstring wide(const std::string& text) {
    // The first call only measures and the second converts. The length is passed explicitly, so no
    // terminating zero is counted, and an empty text gives an empty result.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

// One word of a command line, quoted as the C runtime splits it again: backslashes are literal
// except before a quote.
std::wstring quoted(const std::wstring& word) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote itself: one
        // backslash and a quote become three backslashes and a quote. Before any other character
        // they stay as they are.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::string readToEnd(HANDLE pipe) {
    std::string content;
    std::array<char, 4096> buffer{};
    DWORD got = 0;
    // ReadFile fails once every write end is closed and the pipe is empty, which is the normal way
    // out of this loop.
    while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != 0 && got > 0) {
        content.append(buffer.data(), got);
    }
    return content;
}

} // namespace

ProgramRun::ProgramRun(std::string_view keys, ProgramOptions options) : options_(options) {
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    HANDLE childError = nullptr;
    makePipe(childInput, input_, true);
    makePipe(error_, childError, false);
    if (options_.standardOutputFd >= 0) {
        const auto given = reinterpret_cast<HANDLE>(_get_osfhandle(options_.standardOutputFd));
        // The child gets an inheritable duplicate. The test's own handle keeps its settings and
        // stays open when the duplicate is closed below.
        if (DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &childOutput, 0, TRUE,
                            DUPLICATE_SAME_ACCESS) == 0) {
            fail("DuplicateHandle");
        }
    } else {
        makePipe(output_, childOutput, false);
    }
    std::wstring commandLine;
    for (const std::string& word : programCommand(options_.arguments)) {
        commandLine += (commandLine.empty() ? L"" : L" ") + quoted(wide(word));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childError;
    PROCESS_INFORMATION process{};
    // DETACHED_PROCESS: no console at all, as a service has none (a hidden one would still be a
    // console to show the dialogue on); the program runs headless, as under setsid on Linux.
    // Wine's server now and then fails a start with ERROR_INTERNAL_ERROR when many tests start
    // processes at once: that is tried again, a few times; every other error is the test's.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        // No application name is passed, so the program is taken from the first quoted word. The
        // command line must be a writable buffer, as CreateProcessW may change it.
        started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                 nullptr, &startup, &process) != 0;
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
        if (!started) {
            Sleep(100);
        }
    }
    if (!started) {
        fail("CreateProcessW");
    }
    process_ = process.hProcess;
    CloseHandle(process.hThread);
    // The child has its own copies now. While the runner held these write ends, reading the
    // outputs would never come to an end.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    CloseHandle(childError);
    deadline_ = std::chrono::steady_clock::now() + options_.limit;
    // The keys go in while the program reads them: a script may be longer than the pipe holds.
    const std::string script(keys);
    const bool close = !options_.keepInputOpen;
    writer_ = std::thread([this, script, close] {
        DWORD written = 0;
        // A write may take only part of the script, so the position moves on by what was written.
        // A failed write, as after the program has ended, gives up the rest.
        for (std::size_t at = 0; at < script.size(); at += written) {
            if (WriteFile(input_, script.data() + at, static_cast<DWORD>(script.size() - at), &written, nullptr) == 0) {
                break;
            }
        }
        if (close) {
            // Closing after the last key is what the program sees as the end of its input.
            closeHandle(input_);
        }
    });
}

ProgramRun::~ProgramRun() {
    // The process is ended first, so that no reader is left to keep the writer waiting.
    if (!finished_ && process_ != nullptr) {
        TerminateProcess(process_, 9);
        WaitForSingleObject(process_, INFINITE);
    }
    if (writer_.joinable()) {
        closeHandle(input_); // ends a write the program will never read
        writer_.join();
    }
    closeHandle(input_);
    closeHandle(output_);
    closeHandle(error_);
    closeHandle(process_);
}

// Joins before closing, so the handle is not taken away from a write in progress. The call
// therefore lasts until the script has been written or a write has failed.
void ProgramRun::closeInput() {
    if (writer_.joinable()) {
        writer_.join();
    }
    closeHandle(input_);
}

bool ProgramRun::waitForEnd(std::chrono::milliseconds limit) {
    // Waiting does not use up the end of the process: its handle stays signalled, and finish() can
    // wait on it again.
    return WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

std::string ProgramRun::standardOutputNow() {
    std::string taken;
    DWORD available = 0;
    // Peeking gives the number of bytes already there, and reading just that many does not block.
    // output_ is null when the test gave its own descriptor, and nothing is taken then.
    while (output_ != nullptr && PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr) != 0 && available > 0) {
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (ReadFile(output_, chunk.data(), available, &got, nullptr) == 0) {
            break;
        }
        taken.append(chunk.data(), got);
    }
    earlyOutput_ += taken;
    return taken;
}

ProgramOutcome ProgramRun::finish() {
    ProgramOutcome outcome;
    outcome.standardOutput = earlyOutput_;
    closeInput();
    std::string output;
    std::string error;
    // One thread for each pipe, so the program cannot get stuck on a full one while the other is
    // read. Each fills its own string, which is used only after the join.
    std::thread outputReader([&] {
        if (output_ != nullptr) {
            output = readToEnd(output_);
        }
    });
    std::thread errorReader([&] { error = readToEnd(error_); });
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    // Time already used up counts as 0. A value of -1 would turn into 4294967295, which is
    // INFINITE.
    if (WaitForSingleObject(process_, static_cast<DWORD>(std::max<long long>(left.count(), 0))) != WAIT_OBJECT_0) {
        TerminateProcess(process_, 9);
        WaitForSingleObject(process_, INFINITE);
        outcome.timedOut = true;
    }
    // The readers finish once the process is gone and its write ends are closed, whether it ended
    // or was terminated.
    outputReader.join();
    errorReader.join();
    finished_ = true;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    outcome.exited = !outcome.timedOut;
    // The code is unsigned, so large ones come out negative: 0xC0000005 becomes -1073741819. After
    // a timeout it is normally the 9 given to TerminateProcess.
    outcome.exitStatus = static_cast<int>(code);
    outcome.standardOutput += output;
    outcome.standardError = error;
    if (outcome.timedOut) {
        ADD_FAILURE() << "the program did not end within " << options_.limit.count() << " ms; " << describe(outcome);
    }
    return outcome;
}
