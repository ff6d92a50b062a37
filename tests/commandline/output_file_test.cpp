// --output FILE, the built program run on it: what it replaces (a file, a new name, the file a
// link names) and what it refuses before any row is read (a device, a FIFO, a socket, a folder,
// the table itself by any of its names), and that no way a run ends, SIGKILL included, leaves a
// temporary file or a changed file behind (SIGKILL but its temporary, where the program is built
// without unnamed files). Each case has a folder of its own, and the whole
// folder is compared before and after the run.
#include "support/command_line.h"
#include "support/files.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef VELMORA_POSIX_CHILD
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr std::string_view kTable = "class,weight\nf,50\nf,52.5\n";
constexpr std::string_view kOldResults = "the old results\n";

// A folder of its own for a case, removed with everything in it.
class Folder {
public:
    Folder() {
        path_ = fs::path(testing::TempDir()) / uniqueName("velmora-output-");
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const fs::path& path() const { return path_; }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

void writeFile(const std::string& path, std::string_view content) {
    std::ofstream file(path, std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    EXPECT_TRUE(file.good()) << path;
}

std::string fileContent(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// What a test can see of a name: its kind, its mode and owner and a link's target (POSIX), a
// file's bytes.
struct Entry {
    std::string kind;
    std::string details;
    std::string content;
    bool operator==(const Entry&) const = default;
};

// (A file of results is cut short: the test's tables give thousands of lines.)
void PrintTo(const Entry& entry, std::ostream* out) {
    constexpr std::size_t kShown = 160;
    *out << entry.kind << " (" << entry.details << ") \"" << printable(entry.content.substr(0, kShown)) << "\"";
    if (entry.content.size() > kShown) {
        *out << "... (" << entry.content.size() << " bytes)";
    }
}

#ifdef VELMORA_POSIX_CHILD
std::string modeAndOwner(mode_t mode, uid_t uid, gid_t gid) {
    char modeText[16];
    std::snprintf(modeText, sizeof modeText, "%04o", static_cast<unsigned>(mode & 07777U));
    return "mode "s + modeText + " owner " + std::to_string(uid) + ":" + std::to_string(gid);
}

Entry entryAt(const fs::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return {"missing", "", ""};
    }
    const std::string details = modeAndOwner(status.st_mode, status.st_uid, status.st_gid);
    switch (status.st_mode & S_IFMT) {
    case S_IFREG:
        return {"file", details, fileContent(path)};
    case S_IFLNK:
        return {"link", "to " + fs::read_symlink(path).string(), ""};
    case S_IFDIR:
        return {"folder", details, ""};
    case S_IFIFO:
        return {"FIFO", details, ""};
    case S_IFSOCK:
        return {"socket", details, ""};
    case S_IFCHR:
        return {"device", details + " number " + std::to_string(major(status.st_rdev)) + ":" +
                              std::to_string(minor(status.st_rdev)), ""};
    default:
        return {"other", details, ""};
    }
}

// A new file's mode and owner: 0666 less the umask, the runner's own user and group.
std::string newFileDetails() {
    const mode_t mask = umask(0);
    umask(mask);
    return modeAndOwner(static_cast<mode_t>(0666) & ~mask, geteuid(), getegid());
}
#else
Entry entryAt(const fs::path& path) {
    const fs::file_status status = fs::symlink_status(path);
    switch (status.type()) {
    case fs::file_type::regular:
        return {"file", "", fileContent(path)};
    case fs::file_type::directory:
        return {"folder", "", ""};
    case fs::file_type::not_found:
        return {"missing", "", ""};
    default:
        return {"other", "", ""};
    }
}

std::string newFileDetails() { return ""; }
#endif

// Every name in the folder, in its sub-folders too (links not followed), by its path there.
std::map<std::string, Entry> snapshot(const Folder& folder) {
    std::map<std::string, Entry> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.path())) {
        entries[entry.path().lexically_relative(folder.path()).generic_string()] = entryAt(entry.path());
    }
    return entries;
}

// The names in the folder that are the program's temporary files.
std::vector<std::string> temporariesIn(const Folder& folder) {
    std::vector<std::string> found;
    for (const auto& [name, entry] : snapshot(folder)) {
        if (name.find(".velmora-") != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

struct TargetCase {
    std::string what;
    // The case's files beside the table; false when they cannot be made here (the case is then
    // skipped, with a note).
    std::function<bool(const Folder&)> make;
    std::string output;                 // --output's name in the folder
    std::vector<std::string> arguments; // TABLE, OUTPUT and FOLDER stand for those paths
    int status = 0;
    std::string refusal;  // refused before any row: the words after "--output: NAME: "
    std::string replaced; // the file in the folder that takes the results; empty: nothing changes
    std::string table = std::string(kTable);
    bool tableOnStandardInput = false; // (POSIX) standard input opened on the table, for "--batch -"
};

const std::vector<std::string> kBatch{"--batch", "TABLE", "--output", "OUTPUT"};
const std::vector<std::string> kVehicle{"--class", "f", "--weight", "50", "--output", "OUTPUT"};

bool oldResults(const Folder& folder) {
    writeFile(folder / "out.csv", kOldResults);
    return true;
}

bool nothingMore(const Folder&) { return true; }

#ifdef VELMORA_POSIX_CHILD
// Files in two folders, a and b, so that a link's relative target is relative to its folder and
// not to where the program runs.
bool foldersAB(const Folder& folder) {
    fs::create_directory(folder / "a");
    fs::create_directory(folder / "b");
    return true;
}

std::function<bool(const Folder&)> links(std::vector<std::pair<std::string, std::string>> namesAndTargets,
                                         bool withOldResults) {
    return [=](const Folder& folder) {
        foldersAB(folder);
        if (withOldResults) {
            writeFile(folder / "b/out.csv", kOldResults);
        }
        for (const auto& [name, target] : namesAndTargets) {
            fs::create_symlink(target, folder / name);
        }
        return true;
    };
}

std::function<bool(const Folder&)> withMode(mode_t mode, bool otherOwner) {
    return [=](const Folder& folder) {
        oldResults(folder);
        const std::string path = folder / "out.csv";
        // Only root can give a file to another owner: elsewhere the file stays the runner's.
        if (otherOwner && geteuid() == 0 && chown(path.c_str(), 1234, 5678) != 0) {
            return false;
        }
        return chmod(path.c_str(), mode) == 0;
    };
}

// A copy of /dev/null in the folder: a device that a faulty run may harm without harming the
// machine. Only root may make one.
bool nullDevice(const Folder& folder) {
    oldResults(folder);
    return mknod((folder / "null").c_str(), static_cast<mode_t>(S_IFCHR | 0666), makedev(1, 3)) == 0;
}

bool fifo(const Folder& folder) { return mkfifo((folder / "pipe").c_str(), 0644) == 0; }

bool socketFile(const Folder& folder) {
    const std::string path = folder / "socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    path.copy(address.sun_path, path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

// The umask for the length of a test, so that a new file's mode shows whether it was applied.
class Umask {
public:
    explicit Umask(mode_t mask) : before_(umask(mask)) {}
    ~Umask() { umask(before_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t before_;
};
#endif

std::vector<std::string> argumentsOf(const TargetCase& c, const Folder& folder, bool withOutput) {
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < c.arguments.size(); ++i) {
        const std::string& word = c.arguments[i];
        if (!withOutput && word == "--output") {
            ++i;
            continue;
        }
        arguments.push_back(word == "TABLE"    ? folder / "table.csv"
                            : word == "OUTPUT" ? folder / c.output
                            : word == "FOLDER" ? folder.path().string()
                                               : word);
    }
    return arguments;
}

TEST(OutputFileTarget, EachIsReplacedWhenTheRunIsDoneOrRefusedBeforeAnyRow) {
#ifdef VELMORA_POSIX_CHILD
    const Umask mask(027); // a new file 0640: neither the runner's usual 0644 nor 0666
#endif
    const std::string isTheTable = "is the --batch table itself: the results cannot replace it";
    const std::vector<TargetCase> cases{
        {"a file", oldResults, "out.csv", kBatch, 0, "", "out.csv"},
        {"a file, one vehicle", oldResults, "out.csv", kVehicle, 0, "", "out.csv"},
        {"a new name", nothingMore, "new.csv", kBatch, 0, "", "new.csv"},
        {"a folder", [](const Folder& folder) {
             fs::create_directory(folder / "results");
             writeFile(folder / "results/kept.csv", kOldResults);
             return true;
         }, "results", kBatch, 2, "is a directory, not a file", ""},
        {"a folder, one vehicle", [](const Folder& folder) { return fs::create_directory(folder / "results"); },
         "results", kVehicle, 2, "is a directory, not a file", ""},
        {"a name in a folder that does not exist", nothingMore, "missing/out.csv", kBatch, 2,
         "No such file or directory", ""},
        {"the table itself", nothingMore, "table.csv", kBatch, 2, isTheTable, ""},
        // Runs that fail or stop: the old file stays.
        {"a vehicle that faults", oldResults, "out.csv", {"--class", "p", "--weight", "+NAN", "--output", "OUTPUT"},
         3, "", ""},
        {"a vehicle beyond reach", oldResults, "out.csv",
         {"--class", "f", "--weight", "50000000", "--output", "OUTPUT"}, 1, "", ""},
        {"a table that cannot be read", oldResults, "out.csv", {"--batch", "FOLDER", "--output", "OUTPUT"}, 2, "", ""},
        // A row that faults is the row's: the run comes to its end and the file is replaced.
        {"a table with a row that faults", oldResults, "out.csv", kBatch, 3, "", "out.csv",
         "class,weight\nf,50\np,+NAN\nf,52.5\n"},
#ifdef VELMORA_POSIX_CHILD
        {"a device", nullDevice, "null", kBatch, 2, "is a device, not a file", ""},
        {"a FIFO without a reader", fifo, "pipe", kBatch, 2, "is a FIFO (a named pipe), not a file", ""},
        {"a FIFO, one vehicle", fifo, "pipe", kVehicle, 2, "is a FIFO (a named pipe), not a file", ""},
        {"a socket", socketFile, "socket", kBatch, 2, "is a socket, not a file", ""},
        {"a link to a file in another folder", links({{"a/link.csv", "../b/out.csv"}}, true), "a/link.csv", kBatch, 0,
         "", "b/out.csv"},
        {"a link to a link to a file", links({{"a/first.csv", "second.csv"}, {"a/second.csv", "../b/out.csv"}}, true),
         "a/first.csv", kVehicle, 0, "", "b/out.csv"},
        {"a dangling link", links({{"a/link.csv", "../b/new.csv"}}, false), "a/link.csv", kBatch, 0, "", "b/new.csv"},
        {"a link to a folder", links({{"a/link", "../b"}}, false), "a/link", kBatch, 2, "is a directory, not a file",
         ""},
        {"a loop of links", links({{"a/x", "y"}, {"a/y", "x"}}, false), "a/x", kBatch, 2,
         "Too many levels of symbolic links", ""},
        {"a link to the table", links({{"link.csv", "table.csv"}}, false), "link.csv", kBatch, 2, isTheTable, ""},
        {"a hard link of the table", [](const Folder& folder) {
             fs::create_hard_link(folder / "table.csv", folder / "hard.csv");
             return true;
         }, "hard.csv", kBatch, 2, isTheTable, ""},
        {"the table on standard input", nothingMore, "table.csv", {"--batch", "-", "--output", "OUTPUT"}, 2,
         isTheTable, "", std::string(kTable), true},
        {"a file only its owner reads", withMode(0600, false), "out.csv", kBatch, 0, "", "out.csv"},
        {"a file of another owner and group", withMode(0750, true), "out.csv", kVehicle, 0, "", "out.csv"},
#endif
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Folder folder;
        writeFile(folder / "table.csv", c.table);
        if (!c.make(folder)) {
            std::printf("skipped here: %s\n", c.what.c_str());
            continue;
        }
        const std::map<std::string, Entry> before = snapshot(folder);
        const std::vector<std::string> arguments = argumentsOf(c, folder, true);
        ProgramOptions options{.arguments = arguments, .limit = std::chrono::seconds{10}};
#ifdef VELMORA_POSIX_CHILD
        const int table = c.tableOnStandardInput ? open((folder / "table.csv").c_str(), O_RDONLY | O_CLOEXEC) : -1;
        options.standardInputFd = table;
#endif
        const ProgramOutcome outcome = runProgram("", options);
#ifdef VELMORA_POSIX_CHILD
        if (table >= 0) {
            close(table);
        }
#endif
        SCOPED_TRACE(joined(arguments));
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, c.status) << describe(outcome);
        EXPECT_EQ(outcome.standardOutput, "") << describe(outcome);
        if (!c.refusal.empty()) {
            EXPECT_EQ(outcome.standardError, "velmora-friction: --output: " + (folder / c.output) + ": " + c.refusal +
                                                 std::string(kLineEnd) + kTryHelp);
        }
        EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
        std::map<std::string, Entry> after = snapshot(folder);
        std::map<std::string, Entry> unchanged = before;
        if (!c.replaced.empty()) {
            // The results as standard output has them, and the mode and owner of the file replaced.
            const ProgramOutcome expected = runProgram("", {.arguments = argumentsOf(c, folder, false)});
            EXPECT_EQ(outcome.standardError, expected.standardError);
            const bool existed = before.contains(c.replaced) && before.at(c.replaced).kind == "file";
            const Entry results{"file", existed ? before.at(c.replaced).details : newFileDetails(),
                                expected.standardOutput};
            EXPECT_EQ(after[c.replaced], results);
            EXPECT_NE(results.content, "");
            after.erase(c.replaced);
            unchanged.erase(c.replaced);
        }
        EXPECT_EQ(after, unchanged) << "names other than the results changed";
    }
}

#ifdef VELMORA_POSIX_CHILD
TEST(OutputFileTarget, AFifoIsNeverOpenedSoItsReaderGetsNothing) {
    const Folder folder;
    writeFile(folder / "table.csv", kTable);
    const std::string path = folder / "pipe";
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Anything that opens, writes, renames or removes the FIFO from now on is an event.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF),
              0);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--batch", folder / "table.csv"},
                                                      std::vector<std::string>{"--class", "f", "--weight", "50"}}) {
        std::vector<std::string> all = arguments;
        all.insert(all.end(), {"--output", path});
        SCOPED_TRACE(joined(all));
        const ProgramOutcome outcome = runProgram("", {.arguments = all, .limit = std::chrono::seconds{5}});
        EXPECT_TRUE(outcome.exited && outcome.exitStatus == 2) << describe(outcome);
        EXPECT_NE(outcome.standardError.find("is a FIFO"), std::string::npos) << describe(outcome);
    }
    char buffer[256];
    EXPECT_LE(read(reader, buffer, sizeof buffer), 0) << "the FIFO's reader got bytes";
    EXPECT_LT(read(watch, buffer, sizeof buffer), 0) << "the program opened, changed or replaced the FIFO";
    close(watch);
    close(reader);
}

TEST(OutputFileTarget, StandardOutputByItsNameOnAPipeIsThePipe) {
    // /dev/stdout names the pipe the results go to, which no chain of links followed by hand
    // reaches; the system's own look at the name finds it.
    const Folder folder;
    writeFile(folder / "table.csv", kTable);
    const ProgramOutcome outcome = runArguments({"--batch", folder / "table.csv", "--output", "/dev/stdout"});
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 2) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput, "") << describe(outcome);
    EXPECT_NE(outcome.standardError.find("--output: /dev/stdout: is a FIFO"), std::string::npos) << describe(outcome);
}

// Whether the process has a file in the folder open: its results' file, named or not.
bool hasFileOpenIn(pid_t pid, const Folder& folder) {
    const std::string inside = fs::canonical(folder.path()).string() + "/";
    std::error_code error;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        if (fs::read_symlink(fd.path(), error).string().starts_with(inside)) {
            return true;
        }
    }
    return false;
}

// True once the batch has taken the whole pipe, has its results' file open and sleeps, waiting
// for more of its table.
bool waitUntilWritingResults(ProgramRun& run, const Folder& folder, int pipeEnd) {
    int sleepingInARow = 0;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{10};
         std::chrono::steady_clock::now() < until;) {
        int unread = -1;
        ioctl(pipeEnd, FIONREAD, &unread);
        const char state = processState(run.pid());
        if (state == 0 || state == 'Z') {
            return false;
        }
        const bool waiting = unread == 0 && state == 'S' && hasFileOpenIn(run.pid(), folder);
        sleepingInARow = waiting ? sleepingInARow + 1 : 0;
        if (sleepingInARow >= 2) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

TEST(OutputFileEnd, NoEndOfAnUnfinishedRunLeavesATemporaryNotEvenSigkill) {
    struct Case {
        int signal;
        int status; // -1: ended by the signal itself
    };
    const std::vector<Case> cases{{SIGKILL, -1}, {SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    // More than the first block the batch reads before it starts its results' file, so that it
    // is writing them when it waits for the rest.
    std::string table = "class,weight\n";
    while (table.size() < 100'000) {
        table += "f,50\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.signal));
        const Folder folder;
        writeFile(folder / "out.csv", kOldResults);
        const std::map<std::string, Entry> before = snapshot(folder);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 1 << 18), static_cast<int>(table.size()));
        ASSERT_EQ(write(ends[1], table.data(), table.size()), static_cast<ssize_t>(table.size()));
        ProgramRun run("", {.arguments = {"--batch", "-", "--output", folder / "out.csv"},
                            .standardInputFd = ends[0],
                            .limit = std::chrono::seconds{20}});
        const bool writing = waitUntilWritingResults(run, folder, ends[1]);
        if (writing) {
            run.sendSignal(c.signal);
        }
        close(ends[1]);
        const ProgramOutcome outcome = run.finish();
        close(ends[0]);
        ASSERT_TRUE(writing) << "the batch never waited with its results' file open; " << describe(outcome);
        if (c.status < 0) {
            EXPECT_EQ(outcome.signal, c.signal) << describe(outcome);
        } else {
            EXPECT_TRUE(outcome.exited && outcome.exitStatus == c.status) << describe(outcome);
        }
#if !VELMORA_HAVE_O_TMPFILE
        if (c.signal == SIGKILL) {
            // Built without unnamed files (cmake/PosixCalls.cmake): the results' file has its
            // temporary name from the start, and nothing runs after SIGKILL to remove it. It is
            // the one temporary left, and the old file is as it was.
            const std::string temporary = "out.csv.velmora-" + std::to_string(run.pid()) + ".tmp";
            EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{temporary});
            std::map<std::string, Entry> after = snapshot(folder);
            after.erase(temporary);
            EXPECT_EQ(after, before);
            continue;
        }
#endif
        EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
        EXPECT_EQ(snapshot(folder), before);
    }
}

#ifdef __linux__
// A read that fails after the first block: the table comes from the test's own memory
// (/proc/self/mem) where a mapping of a file runs on past the file's end, and there reading
// fails with EIO.
TEST(OutputFileEnd, AReadErrorInTheMiddleOfTheTableLeavesTheOldFile) {
    if (!std::string_view(VELMORA_LAUNCHER).empty()) {
        GTEST_SKIP() << "under an emulator the test's addresses are not the emulator's";
    }
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = (65536 / page + 2) * page;
    std::string table = "class,weight\n";
    while (table.size() + 5 <= size) {
        table += "f,50\n";
    }
    table.resize(size, '\n');
    const int file = memoryFile(table);
    void* const mapped = mmap(nullptr, size + page, PROT_READ, MAP_SHARED, file, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    const int memory = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(memory, 0);
    const auto address = static_cast<off_t>(reinterpret_cast<std::uintptr_t>(mapped));
    ASSERT_EQ(lseek(memory, address, SEEK_SET), address);

    const Folder folder;
    writeFile(folder / "out.csv", kOldResults);
    const std::map<std::string, Entry> before = snapshot(folder);
    const ProgramOutcome outcome =
        runProgram("", {.arguments = {"--batch", "-", "--output", folder / "out.csv"}, .standardInputFd = memory});
    close(memory);
    munmap(mapped, size + page);
    closeFile(file);
    EXPECT_TRUE(outcome.exited && outcome.exitStatus == 2) << describe(outcome);
    EXPECT_NE(outcome.standardError.find("--batch: -: Input/output error"), std::string::npos) << describe(outcome);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
    EXPECT_EQ(snapshot(folder), before);
}
#endif
#endif

#ifdef VELMORA_POSIX_CHILD
// The size limit of `ulimit -f` for the programs started while it lives (the runner writes no
// file meanwhile).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        const rlimit limit{bytes, before_.rlim_max};
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &before_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
};

// A file that grows past `ulimit -f` fails its write (SIGXFSZ is ignored): the message says the
// file is too large, the status is 1, and the old file of --output is kept.
TEST(OutputFileEnd, AFilePastItsSizeLimitIsToldAndTheOldFileKept) {
    std::string table = "class,weight\n";
    while (table.size() < 20'000) {
        table += "f,50\n";
    }
    std::string keys;
    for (int i = 0; i < 200; ++i) {
        keys += "f4\r50\ry";
    }
    keys += "n";
    struct Case {
        std::string what;
        bool output; // --output, else standard output a file
        bool dialogue;
        std::string said;
    };
    const std::vector<Case> cases{
        {"the batch with --output", true, false, "--output: OUTPUT: File too large"},
        {"the batch to standard output", false, false, "could not be written to standard output: File too large"},
        {"the dialogue to standard output", false, true, "could not be written to standard output: File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Folder folder;
        writeFile(folder / "table.csv", table);
        writeFile(folder / "out.csv", kOldResults);
        const int output = open((folder / "plain.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(output, 0);
        std::vector<std::string> arguments{"--batch", folder / "table.csv"};
        if (c.output) {
            arguments.insert(arguments.end(), {"--output", folder / "out.csv"});
        }
        std::optional<ProgramRun> run;
        {
            const FileSizeLimit limit(4096);
            if (c.dialogue) {
                run.emplace(keys, ProgramOptions{.standardOutputFd = output});
            } else {
                run.emplace("", ProgramOptions{.arguments = arguments, .standardOutputFd = output});
            }
        }
        const ProgramOutcome outcome = run->finish();
        close(output);
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 1) << describe(outcome);
        std::string said = c.said;
        if (const std::size_t at = said.find("OUTPUT"); at != std::string::npos) {
            said.replace(at, 6, folder / "out.csv");
        }
        EXPECT_NE(outcome.standardError.find(said), std::string::npos) << describe(outcome);
        EXPECT_EQ(fileContent(folder.path() / "out.csv"), kOldResults);
        EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
    }
}
#endif

#ifdef __linux__
// A file system of its own, of a few KiB: only root may mount one, elsewhere the test is
// skipped.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& path) : path_(path) {
        fs::create_directories(path);
        mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) {
            umount2(path_.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

    // Filled to the brim by a file of its own, then as much of it freed again as is to be left.
    void fillLeaving(std::size_t room) const {
        const std::string block(4096, 'x');
        const int fd = open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) {
        }
        const off_t full = lseek(fd, 0, SEEK_END);
        EXPECT_EQ(ftruncate(fd, std::max<off_t>(0, full - static_cast<off_t>(room))), 0);
        close(fd);
    }

private:
    std::string path_;
    bool mounted_ = false;
};

// --plot with --output is one replacement: both new files are written whole before either
// replaces its old one, and when either cannot be written neither is replaced, the message
// naming the one that could not.
TEST(OutputFileTwoFiles, WhenEitherCannotBeWrittenBothOldFilesAreKept) {
    if (!std::string_view(VELMORA_LAUNCHER).empty()) {
        GTEST_SKIP() << "under an emulator the test's mounts are not tried";
    }
    struct Case {
        std::string what;
        std::vector<std::string> arguments; // TABLE stands for the table's path
        bool pictureOnTheFullOne;           // else the results' file is on it
        std::string option;                 // the one the message names
    };
    const std::vector<std::string> vehicle{"--class", "f", "--weight", "50"};
    const std::vector<Case> cases{
        {"the picture cannot be written", vehicle, true, "--plot"},
        {"the line cannot be written", vehicle, false, "--output"},
        {"the table of --curve cannot be written", {"--class", "f", "--weight", "50", "--curve"}, false, "--output"},
        {"the row of --row cannot be written", {"--batch", "TABLE", "--row", "2"}, false, "--output"},
        {"the picture of --row cannot be written", {"--batch", "TABLE", "--row", "2"}, true, "--plot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Folder folder;
        const SmallFileSystem full(folder / "full");
        if (!full.mounted()) {
            GTEST_SKIP() << "no file system of its own can be mounted here (root only)";
        }
        const std::string plot = c.pictureOnTheFullOne ? folder / "full/fit.svg" : folder / "fit.svg";
        const std::string output = c.pictureOnTheFullOne ? folder / "out.txt" : folder / "full/out.txt";
        writeFile(folder / "table.csv", kTable);
        writeFile(plot, "<svg>the old picture</svg>\n");
        writeFile(output, kOldResults);
        // Room for a result line but not for a picture; or none at all for the results.
        full.fillLeaving(c.pictureOnTheFullOne ? 2048 : 0);
        std::vector<std::string> arguments;
        for (const std::string& word : c.arguments) {
            arguments.push_back(word == "TABLE" ? folder / "table.csv" : word);
        }
        arguments.insert(arguments.end(), {"--plot", plot, "--output", output});
        const std::map<std::string, Entry> before = snapshot(folder);
        const ProgramOutcome outcome = runArguments(arguments);
        EXPECT_TRUE(outcome.exited) << describe(outcome);
        EXPECT_EQ(outcome.exitStatus, 1) << describe(outcome);
        const std::string named = c.option + ": " + (c.option == "--plot" ? plot : output) + ": ";
        EXPECT_NE(outcome.standardError.find(named), std::string::npos) << describe(outcome);
        EXPECT_EQ(snapshot(folder), before);
    }
}

// A name that the system resolves to a file that no folder holds (/proc/PID/fd/N of a deleted
// file or of a memfd) is refused before any row: the results would go to a new file named after
// the link's text ("deleted.txt (deleted)"), not to the file it stands for.
TEST(OutputFileTarget, ANameOfAFileNoFolderHoldsIsRefused) {
    const Folder folder;
    const std::string deletedPath = folder / "deleted.txt";
    const int deleted = open(deletedPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(deleted, 0);
    ASSERT_EQ(unlink(deletedPath.c_str()), 0);
    const int memory = memfd_create("velmora-test", MFD_CLOEXEC);
    ASSERT_GE(memory, 0);
    const std::string self = "/proc/" + std::to_string(getpid()) + "/fd/";
    writeFile(folder / "table.csv", kTable);
    for (const int fd : {deleted, memory}) {
        for (const std::string_view option : {"--output", "--plot"}) {
            const std::string path = self + std::to_string(fd);
            SCOPED_TRACE(std::string(option) + " " + path);
            const std::map<std::string, Entry> before = snapshot(folder);
            const ProgramOutcome outcome =
                option == "--output" ? runArguments({"--batch", folder / "table.csv", "--output", path})
                                     : runArguments({"--class", "f", "--weight", "50", "--plot", path});
            EXPECT_TRUE(outcome.exited) << describe(outcome);
            EXPECT_EQ(outcome.exitStatus, 2) << describe(outcome);
            EXPECT_NE(outcome.standardError.find(std::string(option) + ": " + path + ": names no file of any folder"),
                      std::string::npos)
                << describe(outcome);
            EXPECT_EQ(outcome.standardOutput, "") << describe(outcome);
            EXPECT_EQ(snapshot(folder), before);
            EXPECT_FALSE(fs::exists(folder / "deleted.txt (deleted)"));
            EXPECT_FALSE(fs::exists("/memfd:velmora-test (deleted)"));
        }
    }
    close(deleted);
    close(memory);
}
#endif

} // namespace
