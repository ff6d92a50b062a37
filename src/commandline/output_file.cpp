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
    int slot = 0;          // its place among the unfinished files an early end removes
};
// The results' file, where standard output goes; and a second file replaced together with it
// (the picture of --plot), complete and named beside its target until the results' is done.
OutputFile outputFile;
OutputFile companionFile = [] {
    OutputFile file;
    file.slot = 1;
    return file;
}();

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
bool takeReplacedFilesMode(const OutputFile&) { return true; }
#else
// A name that the system resolves to a file no path names: /proc/self/fd/N of a deleted file or
// of a memfd, whose link reads "/tmp/x (deleted)" or "/memfd:x (deleted)". The results would go
// to a new file of that strange name, not to the file the name stands for.
bool namesNoFile(const std::string& path, const fs::path& target) {
    struct stat resolved {};
    struct stat named {};
    if (stat(path.c_str(), &resolved) != 0) {
        return false; // nothing there yet: a new file
    }
    return stat(target.c_str(), &named) != 0 || named.st_dev != resolved.st_dev || named.st_ino != resolved.st_ino;
}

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
bool takeReplacedFilesMode(const OutputFile& file) {
    const int fd = file.fd;
    struct stat replaced {};
    if (stat(file.target.c_str(), &replaced) != 0) {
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

std::string temporaryName(const OutputFile& file, int attempt) {
    std::string name = file.target.string() + ".velmora-" + std::to_string(processId());
    if (attempt > 0) {
        name += '-';
        name += std::to_string(attempt);
    }
    return name + ".tmp";
}

// The first temporary name free beside the target, made through make (which returns a number
// >= 0, or -1 with errno set); file.temporary is that name, or empty when none was made.
template <class Make>
int makeTemporary(OutputFile& file, Make make) {
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        file.temporary = temporaryName(file, attempt);
        const int made = make(file.temporary);
        if (made >= 0 || errno != EEXIST) {
            if (made < 0) {
                file.temporary.clear();
            }
            return made;
        }
    }
    file.temporary.clear();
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
int openUnnamed(const OutputFile& file, bool replacing) {
    fs::path folder = file.target.parent_path();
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

// The complete file gets a name: the target's own when the target does not exist and may be
// made at once, otherwise a temporary one beside it, to be renamed onto it.
bool nameUnnamedFile(OutputFile& file, bool targetAtOnce) {
    const std::string self = selfLink(file.fd);
    const auto link = [&self](const std::string& name) {
        return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    };
    if (targetAtOnce && link(file.target.string()) == 0) {
        return true;
    }
    if ((targetAtOnce && errno != EEXIST) || makeTemporary(file, link) != 0) {
        return false;
    }
    setUnfinishedFile(file.temporary.c_str(), file.fd, file.slot);
    return true;
}
#endif

// The new file for the results, named or not.
int openNewFile(OutputFile& file, bool replacing) {
#ifdef VELMORA_UNNAMED_FILES
    if (const int fd = openUnnamed(file, replacing); fd >= 0) {
        return fd;
    }
#endif
    return makeTemporary(file, [replacing](const std::string& name) { return openNamed(name, replacing); });
}

// The new file goes, and its target stays as it was.
void abandon(OutputFile& file) {
    setUnfinishedFile(nullptr, -1, file.slot);
    if (file.fd >= 0) {
        closeFile(file.fd);
        file.fd = -1;
    }
    if (!file.temporary.empty()) {
        std::remove(file.temporary.c_str());
        file.temporary.clear();
    }
}

bool failed() {
    const int failure = errno;
    abandonOutputFile();
    errno = failure;
    return false;
}

// A new file for path, beside the file it replaces; false with errno set when it cannot be made.
bool startFile(OutputFile& file, const std::string& path) {
    std::error_code error;
    file.name = path;
    file.target = finalTarget(path, error);
    if (error) {
        errno = error.default_error_condition().value();
        return false;
    }
    const bool replacing = fs::is_regular_file(file.target, error);
    file.fd = openNewFile(file, replacing);
    if (file.fd < 0) {
        return false;
    }
    if (!file.temporary.empty()) {
        setUnfinishedFile(file.temporary.c_str(), file.fd, file.slot);
    }
    if (replacing && !takeReplacedFilesMode(file)) {
        const int failure = errno;
        abandon(file);
        errno = failure;
        return false;
    }
    return true;
}

// The written file made durable, closed and named beside its target (or, with targetAtOnce, as
// the target itself where none is there yet); false with errno set.
bool completeFile(OutputFile& file, bool targetAtOnce) {
    if (syncFile(file.fd) != 0) {
        return false;
    }
#ifdef VELMORA_UNNAMED_FILES
    if (file.temporary.empty() && !nameUnnamedFile(file, targetAtOnce)) {
        return false;
    }
#else
    static_cast<void>(targetAtOnce);
#endif
    // Closed before the rename: Windows renames no open file.
    setUnfinishedFile(file.temporary.empty() ? nullptr : file.temporary.c_str(), -1, file.slot);
    const int fd = file.fd;
    file.fd = -1;
    return closeFile(fd) == 0;
}

// The complete file takes its target's place; false with errno set.
bool replaceTarget(OutputFile& file) {
    if (file.temporary.empty()) {
        return true; // named as the target itself
    }
    std::error_code error;
    fs::rename(file.temporary, file.target, error);
    if (error) {
        errno = error.default_error_condition().value(); // (Windows's own codes as errno's)
        return false;
    }
    setUnfinishedFile(nullptr, -1, file.slot);
    file.temporary.clear();
    return true;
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
#ifndef _WIN32
    if (namesNoFile(path, target)) {
        return named + "names no file of any folder (a deleted file, a memfd): the results cannot replace it";
    }
#endif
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
    if (!startFile(outputFile, path)) {
        return false;
    }
    setUpStandardOutput(outputFile.fd);
    return true;
}

bool outputFileStarted() { return outputFile.fd >= 0; }

const std::string& outputFileName() { return outputFile.name; }

bool prepareCompanionFile(const std::string& path, std::string_view text) {
    abandon(companionFile);
    if (!startFile(companionFile, path)) {
        return false;
    }
    if (!writeAll(companionFile.fd, text.data(), text.size()) || !completeFile(companionFile, false)) {
        const int failure = errno;
        abandon(companionFile);
        errno = failure;
        return false;
    }
    return true;
}

bool finishOutputFile(std::string* failedName) {
    if (outputFile.fd < 0) {
        return true;
    }
    if (failedName != nullptr) {
        *failedName = outputFile.name;
    }
    if (!flushStandardOutput()) {
        return failed();
    }
    setUpStandardOutput(kStandardOutputFd);
    // With a companion, both are complete before either replaces its file: the results' is
    // given a temporary name too, not its target's at once.
    const bool companion = !companionFile.temporary.empty();
    if (!completeFile(outputFile, !companion)) {
        return failed();
    }
    // The companion first, then the results: a run that ends between the two (SIGKILL, a power
    // loss) leaves the new picture beside the old results and their new file named
    // FILE.velmora-PID.tmp.
    if (companion) {
        if (failedName != nullptr) {
            *failedName = companionFile.name;
        }
        if (!replaceTarget(companionFile)) {
            return failed();
        }
        if (failedName != nullptr) {
            *failedName = outputFile.name;
        }
    }
    if (!replaceTarget(outputFile)) {
        return failed();
    }
    return true;
}

void abandonOutputFile() {
    if (outputFile.fd >= 0) {
        setUpStandardOutput(kStandardOutputFd);
    }
    abandon(outputFile);
    abandon(companionFile);
}
