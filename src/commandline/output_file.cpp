#include "commandline/output_file.h"

#include "runtime/output.h"
#include "runtime/termination.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// A new file can have no name until it is complete where the kernel and the file system make
// one so (O_TMPFILE) and /proc/self/fd can name it afterwards: Linux's own, found or left out
// (Emscripten, POSIX systems, VELMORA_PORTABLE_POSIX) by cmake/PosixCalls.cmake; elsewhere the
// new file is named from the start.
#if VELMORA_HAVE_O_TMPFILE
#define VELMORA_UNNAMED_FILES 1
#endif

namespace {

namespace fs = std::filesystem;

struct OutputFile {
    std::string name;      // as the user gave it, for messages
    fs::path target;       // the file replaced: name, its links followed
    std::string temporary; // the new file's name beside target; empty while it has none
    int fd = -1;
};
OutputFile outputFile;

// Links followed before a name is taken for a loop: Linux's own limit.
constexpr int kMostLinks = 40;

// Temporary names tried before giving up, when others (left by a program killed with the same
// process number, or made meanwhile) are taken.
constexpr int kTemporaryAttempts = 100;

// The file that path finally names, its symbolic links followed; a relative link goes from the
// link's folder. A name that does not exist (a dangling link's target too) is returned as it is.
fs::path finalTarget(const std::string& path, std::error_code& error) {
    fs::path at(path);
    for (int links = 0; links <= kMostLinks; ++links) {
        if (!fs::is_symlink(fs::symlink_status(at, error))) {
            error.clear(); // what cannot be looked at is reported by whoever uses it
            return at;
        }
        const fs::path next = fs::read_symlink(at, error);
        if (error) {
            return {};
        }
        at = at.parent_path() / next; // an absolute next replaces the folder
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
}

// What a file that cannot take the results is, in a message's words.
std::optional<std::string> notAFile(fs::file_type type) {
    switch (type) {
    case fs::file_type::regular:
    case fs::file_type::not_found:
        return std::nullopt;
    case fs::file_type::directory:
        return "is a directory, not a file";
    case fs::file_type::block:
    case fs::file_type::character:
        return "is a device, not a file";
    case fs::file_type::fifo:
        return "is a FIFO (a named pipe), not a file";
    case fs::file_type::socket:
        return "is a socket, not a file";
    default:
        return "is not a regular file";
    }
}

#ifdef _WIN32
// The same file: the same volume and index there (Windows gives no inode numbers to _fstat).
bool isInput(const fs::path& target, int inputFd) {
    if (inputFd < 0) {
        return false;
    }
    const auto input = reinterpret_cast<HANDLE>(_get_osfhandle(inputFd));
    const HANDLE output = CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION inputInformation{};
    BY_HANDLE_FILE_INFORMATION outputInformation{};
    const bool same = GetFileInformationByHandle(input, &inputInformation) != 0 &&
                      GetFileInformationByHandle(output, &outputInformation) != 0 &&
                      inputInformation.dwVolumeSerialNumber == outputInformation.dwVolumeSerialNumber &&
                      inputInformation.nFileIndexHigh == outputInformation.nFileIndexHigh &&
                      inputInformation.nFileIndexLow == outputInformation.nFileIndexLow;
    CloseHandle(output);
    return same;
}

int openNamed(const std::string& path, bool) {
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int closeFile(int fd) { return _close(fd); }
int syncFile(int fd) { return _commit(fd); }
int processId() { return _getpid(); }
// (A Windows file has no mode beyond read-only, and a read-only one cannot be replaced.)
bool takeReplacedFilesMode(int) { return true; }
#else
bool isInput(const fs::path& target, int inputFd) {
    struct stat input {};
    struct stat output {};
    return inputFd >= 0 && fstat(inputFd, &input) == 0 && stat(target.c_str(), &output) == 0 &&
           input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

// A file that replaces one is made readable by its owner alone until it takes the mode of the
// one it replaces, so that nobody reads it who could not read that one; a new one is made as
// any program makes one, 0666 less the umask.
mode_t creationMode(bool replacing) { return static_cast<mode_t>(replacing ? 0600 : 0666); }

int openNamed(const std::string& path, bool replacing) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creationMode(replacing));
}
int closeFile(int fd) { return close(fd); }
int syncFile(int fd) { return fsync(fd); }
int processId() { return getpid(); }

// The new file takes the replaced one's mode, and run as root its owner and group too (the
// owner first: a change of owner clears the set-user-ID bit that the mode may give back).
bool takeReplacedFilesMode(int fd) {
    struct stat replaced {};
    if (stat(outputFile.target.c_str(), &replaced) != 0) {
        return true; // gone meanwhile: a new file's mode is as good
    }
#ifndef __EMSCRIPTEN__ // (whose geteuid is 0 whoever runs it)
    if (geteuid() == 0 && fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
        return false;
    }
#endif
    return fchmod(fd, replaced.st_mode & static_cast<mode_t>(07777)) == 0;
}
#endif

std::string temporaryName(int attempt) {
    std::string name = outputFile.target.string() + ".velmora-" + std::to_string(processId());
    if (attempt > 0) {
        name += '-';
        name += std::to_string(attempt);
    }
    return name + ".tmp";
}

// The first temporary name free beside the target, made through make (which returns a number
// >= 0, or -1 with errno set); outputFile.temporary is that name, or empty when none was made.
template <class Make>
int makeTemporary(Make make) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        outputFile.temporary = temporaryName(attempt);
        const int made = make(outputFile.temporary);
        if (made >= 0 || errno != EEXIST) {
            if (made < 0) {
                outputFile.temporary.clear();
            }
            return made;
        }
    }
    outputFile.temporary.clear();
    return -1;
}

#ifdef VELMORA_UNNAMED_FILES
std::string selfLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The mode with the umask taken off, as open takes it off. (Linux before 5.19 left the umask
// out of O_TMPFILE's mode on file systems without ACLs.)
mode_t withoutUmask(mode_t mode) {
    const mode_t mask = umask(0);
    umask(mask);
    return mode & ~mask;
}

// A file of no name in the target's folder, -1 when the kernel, the file system or /proc does
// not allow one.
int openUnnamed(bool replacing) {
    fs::path folder = outputFile.target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, withoutUmask(creationMode(replacing)));
    if (fd >= 0 && access(selfLink(fd).c_str(), F_OK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The complete file gets a name: the target's own when the target does not exist, otherwise a
// temporary one beside it, to be renamed onto it.
bool nameUnnamedFile() {
    const std::string self = selfLink(outputFile.fd);
    const auto link = [&self](const std::string& name) {
        return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    };
    if (link(outputFile.target.string()) == 0) {
        return true;
    }
    if (errno != EEXIST || makeTemporary(link) != 0) {
        return false;
    }
    setUnfinishedFile(outputFile.temporary.c_str(), outputFile.fd);
    return true;
}
#endif

// The new file for the results, named or not.
int openNewFile(bool replacing) {
#ifdef VELMORA_UNNAMED_FILES
    if (const int fd = openUnnamed(replacing); fd >= 0) {
        return fd;
    }
#endif
    return makeTemporary([replacing](const std::string& name) { return openNamed(name, replacing); });
}

bool failed() {
    const int failure = errno;
    abandonOutputFile();
    errno = failure;
    return false;
}

} // namespace

std::optional<std::string> checkOutputTarget(const std::string& path, int inputFd, std::string_view option) {
    const std::string named = std::string(option) + ": " + messageText(path) + ": ";
    std::error_code error;
    // What the system itself finds at the name: /dev/stdout on a pipe is the pipe, which no chain
    // of links followed by hand reaches ("pipe:[123]" is no name).
    if (const fs::file_status found = fs::status(path, error); !error) {
        if (const std::optional<std::string> what = notAFile(found.type())) {
            return named + *what;
        }
    }
    const fs::path target = finalTarget(path, error);
    if (error) {
        return named + error.message();
    }
    const fs::file_status status = fs::status(target, error);
    if (status.type() == fs::file_type::not_found) {
        return std::nullopt; // a new file; a folder that is missing is reported when it is made
    }
    if (error) {
        return named + error.message();
    }
    if (const std::optional<std::string> what = notAFile(status.type())) {
        return named + *what;
    }
    if (isInput(target, inputFd)) {
        return named + "is the --batch table itself: the results cannot replace it";
    }
    return std::nullopt;
}

bool sameFile(const std::string& one, const std::string& other) {
    std::error_code error;
    const fs::path first = finalTarget(one, error);
    const fs::path second = finalTarget(other, error);
    if (fs::equivalent(first, second, error) && !error) {
        return true;
    }
    // Names of no file yet: one when they are one path.
    return fs::weakly_canonical(fs::absolute(first, error), error) ==
           fs::weakly_canonical(fs::absolute(second, error), error);
}

bool startOutputFile(const std::string& path) {
    abandonOutputFile();
    std::error_code error;
    outputFile.name = path;
    outputFile.target = finalTarget(path, error);
    if (error) {
        errno = error.default_error_condition().value();
        return false;
    }
    const bool replacing = fs::is_regular_file(outputFile.target, error);
    outputFile.fd = openNewFile(replacing);
    if (outputFile.fd < 0) {
        return false;
    }
    if (!outputFile.temporary.empty()) {
        setUnfinishedFile(outputFile.temporary.c_str(), outputFile.fd);
    }
    if (replacing && !takeReplacedFilesMode(outputFile.fd)) {
        return failed();
    }
    setUpStandardOutput(outputFile.fd);
    return true;
}

bool outputFileStarted() { return outputFile.fd >= 0; }

const std::string& outputFileName() { return outputFile.name; }

bool finishOutputFile() {
    if (outputFile.fd < 0) {
        return true;
    }
    if (!flushStandardOutput()) {
        return failed();
    }
    setUpStandardOutput(kStandardOutputFd);
    if (syncFile(outputFile.fd) != 0) {
        return failed();
    }
#ifdef VELMORA_UNNAMED_FILES
    if (outputFile.temporary.empty() && !nameUnnamedFile()) {
        return failed();
    }
#endif
    // Closed before the rename: Windows renames no open file.
    setUnfinishedFile(outputFile.temporary.empty() ? nullptr : outputFile.temporary.c_str(), -1);
    const int fd = outputFile.fd;
    outputFile.fd = -1;
    if (closeFile(fd) != 0) {
        return failed();
    }
    if (!outputFile.temporary.empty()) {
        std::error_code error;
        fs::rename(outputFile.temporary, outputFile.target, error);
        if (error) {
            errno = error.default_error_condition().value(); // (Windows's own codes as errno's)
            return failed();
        }
        setUnfinishedFile(nullptr, -1);
        outputFile.temporary.clear();
    }
    return true;
}

void abandonOutputFile() {
    setUnfinishedFile(nullptr, -1);
    if (outputFile.fd >= 0) {
        setUpStandardOutput(kStandardOutputFd);
        closeFile(outputFile.fd);
        outputFile.fd = -1;
    }
    if (!outputFile.temporary.empty()) {
        std::remove(outputFile.temporary.c_str());
        outputFile.temporary.clear();
    }
}
