#include "support/files.h"

#include <cstdio>
#include <map>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Temporary files, kept open as streams; the descriptor is the stream's.
std::map<int, std::FILE*>& openFiles() {
    static std::map<int, std::FILE*> files;
    return files;
}

int newFile() {
    std::FILE* const file = std::tmpfile();
    if (file == nullptr) {
        throw std::runtime_error("tmpfile");
    }
    const int fd = _fileno(file);
    openFiles()[fd] = file;
    return fd;
}

int writeSome(int fd, const char* data, std::size_t size) { return _write(fd, data, static_cast<unsigned>(size)); }
int readSome(int fd, char* data, std::size_t size) { return _read(fd, data, static_cast<unsigned>(size)); }
long rewindFile(int fd) { return _lseek(fd, 0, SEEK_SET); }
#else
#ifdef __EMSCRIPTEN__
// No memory files under node: a temporary file, kept open as a stream, stands in.
int newFile() {
    std::FILE* const file = std::tmpfile();
    if (file == nullptr) {
        throw std::runtime_error("tmpfile");
    }
    return fileno(file); // the stream stays open for the test's life, as a memory file would
}
#else
int newFile() {
    const int fd = memfd_create("velmora-test", MFD_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("memfd_create");
    }
    return fd;
}
#endif

ssize_t writeSome(int fd, const char* data, std::size_t size) { return write(fd, data, size); }
ssize_t readSome(int fd, char* data, std::size_t size) { return read(fd, data, size); }
off_t rewindFile(int fd) { return lseek(fd, 0, SEEK_SET); }
#endif

} // namespace

int memoryFile(std::string_view content) {
    const int fd = newFile();
    if ((!content.empty() && writeSome(fd, content.data(), content.size()) != static_cast<long>(content.size())) ||
        rewindFile(fd) != 0) {
        throw std::runtime_error("memory file");
    }
    return fd;
}

std::string readAll(int fd) {
    std::string content;
    rewindFile(fd);
    char buffer[4096];
    for (auto got = readSome(fd, buffer, sizeof buffer); got > 0; got = readSome(fd, buffer, sizeof buffer)) {
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

void closeFile(int fd) {
#ifdef _WIN32
    const auto found = openFiles().find(fd);
    if (found != openFiles().end()) {
        std::fclose(found->second);
        openFiles().erase(found);
    }
#else
    close(fd);
#endif
}
