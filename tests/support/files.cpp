#include "support/files.h"

#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <array>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <string>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Temporary files of their own, removed when closed. (The C library's tmpfile names its files
// from a counter of its own: test processes running side by side under wine were handed the
// same file.)
int newFile() {
    static unsigned made = 0;
    std::array<wchar_t, MAX_PATH + 1> directory{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(directory.size()), directory.data());
    if (length == 0 || length > directory.size()) {
        throw std::runtime_error("GetTempPathW");
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path = std::wstring(directory.data(), length) + L"velmora-test-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(made++) + L".tmp";
        int fd = -1;
        if (_wsopen_s(&fd, path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _SH_DENYNO,
                      _S_IREAD | _S_IWRITE) == 0) {
            return fd;
        }
    }
    throw std::runtime_error("temporary file");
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
    _close(fd);
#else
    close(fd);
#endif
}
