// What the POSIX runners of the program share: a failed system call as an exception, and closing
// a descriptor once.
#pragma once

#include <cerrno>
#include <system_error>
#include <unistd.h>

[[noreturn]] inline void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

inline void closeFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}
