// File handling on POSIX: sources, name probes, exclusive creation, reading and writing.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform.h"
#include "posix_calls.h"

namespace {

int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const int open_flags = O_NOCTTY | O_CLOEXEC;

// Opens for reading without blocking, so that a FIFO or device never hangs the run.
int open_for_reading(const char* path, struct stat& st) {
    int fd = sys_calls.open(path, O_RDONLY | O_NONBLOCK | open_flags, 0);
    if (fd < 0) return -1;
    if (sys_calls.fstat(fd, &st) != 0) {
        sys_calls.close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

const posix_calls real_sys_calls = {system_open, ::read, ::write, ::close, ::fstat, ::unlink};
posix_calls sys_calls = real_sys_calls;

bool long_form(const char* arg, char* buf, std::size_t size) {
    std::size_t n = std::strlen(arg);
    if (n + 1 > size) return false;
    std::memcpy(buf, arg, n + 1);
    return true;
}

os_file open_source(const char* path) {
    struct stat st;
    int fd = open_for_reading(path, st);
    if (fd < 0) return no_file;
    if (!S_ISREG(st.st_mode)) {
        sys_calls.close(fd);
        return no_file;
    }
    return fd;
}

bool name_taken(const char* path) {
    struct stat st;
    int fd = open_for_reading(path, st);
    if (fd < 0) return false;
    sys_calls.close(fd);
    return !S_ISDIR(st.st_mode);
}

os_file create_list(const char* path) {
    int fd = sys_calls.open(path, O_WRONLY | O_CREAT | O_EXCL | open_flags, 0666);
    return fd < 0 ? no_file : fd;
}

long long read_file(os_file f, void* buf, std::size_t n) {
    for (;;) {
        ssize_t got = sys_calls.read(static_cast<int>(f), buf, n);
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

bool write_file(os_file f, const void* buf, std::size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t put = sys_calls.write(static_cast<int>(f), p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

bool close_file(os_file f) { return sys_calls.close(static_cast<int>(f)) == 0; }

bool remove_file(const char* path) { return sys_calls.unlink(path) == 0; }
