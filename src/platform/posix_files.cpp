// File handling on POSIX: sources, name probes, list files that get their name only when
// whole, reading and writing.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

// A list file under a temporary name, where the file system has no unnamed files. The name is
// removed on every path, and by the handlers of SIGINT, SIGTERM and SIGHUP.
char temp_name[PATH_MAX + 64];
volatile sig_atomic_t temp_in_use = 0;
int temp_fd = -1;
const int removal_signals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_temp_and_end(int sig) {
    if (temp_in_use) ::unlink(temp_name);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Blocks the signals whose handlers remove the temporary name, so that the name and the flag
// that says it is in use always agree; returns the mask to put back with release_signals.
sigset_t hold_removal_signals() {
    sigset_t set, before;
    sigemptyset(&set);
    for (int sig : removal_signals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &before);
    return before;
}

void release_signals(const sigset_t& before) { sigprocmask(SIG_SETMASK, &before, nullptr); }

void install_removal_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : removal_signals) {
        struct sigaction now;
        // A signal that the caller ignores stays ignored.
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        struct sigaction act = {};
        act.sa_handler = remove_temp_and_end;
        sigemptyset(&act.sa_mask);
        sigaction(sig, &act, nullptr);
    }
}

// The folder part of path, with its last slash; "./" when it has none.
std::string folder_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? std::string("./") : std::string(path, slash + 1);
}

int create_under_temporary_name(const std::string& folder) {
    install_removal_handlers();
    for (int attempt = 0; attempt < 100; ++attempt) {
        int n = std::snprintf(temp_name, sizeof temp_name, "%s.zanpiku-%ld-%d.tmp", folder.c_str(),
                              static_cast<long>(getpid()), attempt);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof temp_name) return -1;
        sigset_t before = hold_removal_signals();
        int fd = sys_calls.open(temp_name, O_WRONLY | O_CREAT | O_EXCL | open_flags, 0666);
        if (fd >= 0) {
            temp_in_use = 1;
            temp_fd = fd;
        }
        int error = errno;
        release_signals(before);
        if (fd >= 0) return fd;
        if (error != EEXIST) return -1;
    }
    return -1;
}

void forget_temp() {
    sigset_t before = hold_removal_signals();
    temp_in_use = 0;
    temp_fd = -1;
    release_signals(before);
}

}  // namespace

const posix_calls real_sys_calls = {system_open, ::read,  ::write,   ::close,
                                    ::fstat,     ::unlink, ::linkat, ::rename};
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

bool name_in_use(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

os_file create_list(const char* path) {
    std::string folder = folder_of(path);
    int fd = sys_calls.open(folder.c_str(), O_TMPFILE | O_WRONLY | open_flags, 0666);
    if (fd >= 0) return fd;
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel does not know them.
    if (errno != EOPNOTSUPP && errno != EISDIR) return no_file;
    fd = create_under_temporary_name(folder);
    return fd < 0 ? no_file : fd;
}

naming_result name_list(os_file f, const char* path) {
    int fd = static_cast<int>(f);
    int r;
    if (temp_in_use && fd == temp_fd) {
        r = sys_calls.linkat(AT_FDCWD, temp_name, AT_FDCWD, path, 0);
        if (r != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK)) {
            // No hard links here (FAT file systems): a rename, after a look that the name is free.
            if (name_in_use(path)) return list_name_taken;
            r = sys_calls.rename(temp_name, path);
            if (r == 0) {
                forget_temp();
                return list_named;
            }
        }
        if (r == 0) {
            sys_calls.unlink(temp_name);
            forget_temp();
        }
    } else {
        // An unnamed file is linked in through its entry under /proc, or by its descriptor.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        r = sys_calls.linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
        if (r != 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0)
            r = sys_calls.linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
    }
    if (r == 0) return list_named;
    return errno == EEXIST ? list_name_taken : list_name_failed;
}

bool close_list(os_file f) {
    int fd = static_cast<int>(f);
    bool closed = sys_calls.close(fd) == 0;
    if (temp_in_use && fd == temp_fd) {
        sys_calls.unlink(temp_name);
        forget_temp();
    }
    return closed;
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

long long file_size(os_file f) {
    struct stat st;
    return sys_calls.fstat(static_cast<int>(f), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool close_file(os_file f) { return sys_calls.close(static_cast<int>(f)) == 0; }

bool remove_file(const char* path) { return sys_calls.unlink(path) == 0; }
