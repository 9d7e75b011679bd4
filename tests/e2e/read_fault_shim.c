// Loaded into a program with LD_PRELOAD, natively or into Wine: makes the reads of one file go
// wrong as a disk, a USB stick or another program would make them. Set by the environment:
//   ZANPIKU_SHIM_FILE       the file (its full path as the system names it); others are untouched
//   ZANPIKU_SHIM_FAIL_AT    a read whose bytes would hold this offset fails with EIO
//   ZANPIKU_SHIM_CHANGE_AT  the first read at or past this offset first changes the file
//                           (once it has returned, with ZANPIKU_SHIM_CHANGE_AFTER set):
//   ZANPIKU_SHIM_CUT_TO     ... cuts it to this size, or
//   ZANPIKU_SHIM_APPEND     ... appends these bytes
//   ZANPIKU_SHIM_DELAY_MS   every read of the file first waits this many milliseconds (a slow disk)
//   ZANPIKU_SHIM_MOST       every read of the file returns at most this many bytes (a network or
//                           FUSE file system that returns less than asked)
//   ZANPIKU_SHIM_NO_TMPFILE set: no unnamed file can be made (EOPNOTSUPP), as on exFAT
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <pthread.h>
#include <stdarg.h>

typedef ssize_t (*read_fn)(int, void*, size_t);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);
typedef ssize_t (*pread64_fn)(int, void*, size_t, off64_t);

// Whether the file was changed. The change waits for the reads under way on other threads, and
// they for it: a read racing a truncation can copy the zeros the kernel puts past the new end,
// bytes the file never held, which no reader of a file that is cut short would see.
static bool changed;
static pthread_rwlock_t change_lock = PTHREAD_RWLOCK_INITIALIZER;

static long long setting(const char* name) {
    const char* v = getenv(name);
    return v != NULL && *v != '\0' ? atoll(v) : -1;
}

static bool is_the_file(int fd) {
    const char* wanted = getenv("ZANPIKU_SHIM_FILE");
    if (wanted == NULL) return false;
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    return strcmp(target, wanted) == 0;
}

// Cuts or grows the file as the settings say, once, when a read at offset is made.
static void change_at(long long offset) {
    long long from = setting("ZANPIKU_SHIM_CHANGE_AT");
    if (from < 0 || offset < from) return;
    pthread_rwlock_wrlock(&change_lock);
    if (!changed) {
        changed = true;
        const char* path = getenv("ZANPIKU_SHIM_FILE");
        long long cut_to = setting("ZANPIKU_SHIM_CUT_TO");
        const char* more = getenv("ZANPIKU_SHIM_APPEND");
        if (cut_to >= 0 && truncate(path, cut_to) != 0) abort();
        if (more != NULL) {
            int out = open(path, O_WRONLY | O_APPEND);
            size_t len = strlen(more);
            if (out < 0 || write(out, more, len) != (ssize_t)len || close(out) != 0) abort();
        }
    }
    pthread_rwlock_unlock(&change_lock);
}

// A real read is made between these two, while no change is being made.
static void begin_read(void) { pthread_rwlock_rdlock(&change_lock); }
static ssize_t end_read(ssize_t result) {
    int saved = errno;
    pthread_rwlock_unlock(&change_lock);
    errno = saved;
    return result;
}

// What happens before a read of n bytes at offset: false when the read is to fail.
static bool before_read(int fd, size_t n, long long offset) {
    if (!is_the_file(fd)) return true;
    long long delay_ms = setting("ZANPIKU_SHIM_DELAY_MS");
    if (delay_ms > 0) usleep((useconds_t)(delay_ms * 1000));
    if (getenv("ZANPIKU_SHIM_CHANGE_AFTER") == NULL) change_at(offset);
    long long fail_at = setting("ZANPIKU_SHIM_FAIL_AT");
    if (fail_at >= 0 && offset <= fail_at && fail_at < offset + (long long)n) {
        errno = EIO;
        return false;
    }
    return true;
}

// A read of the file asks for no more than the setting allows.
static size_t at_most(int fd, size_t n) {
    long long most = setting("ZANPIKU_SHIM_MOST");
    return most > 0 && (long long)n > most && is_the_file(fd) ? (size_t)most : n;
}

// After a read at offset has returned.
static ssize_t after_read(int fd, long long offset, ssize_t result) {
    if (getenv("ZANPIKU_SHIM_CHANGE_AFTER") != NULL && is_the_file(fd)) {
        int saved = errno;
        change_at(offset);
        errno = saved;
    }
    return result;
}

ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
    pread_fn real;
    *(void**)&real = dlsym(RTLD_NEXT, "pread");  /* as POSIX says to take a function from dlsym */
    if (!before_read(fd, n, offset)) return -1;
    begin_read();
    return after_read(fd, offset, end_read(real(fd, buf, at_most(fd, n), offset)));
}

ssize_t pread64(int fd, void* buf, size_t n, off64_t offset) {
    pread64_fn real;
    *(void**)&real = dlsym(RTLD_NEXT, "pread64");  /* as POSIX says to take a function from dlsym */
    if (!before_read(fd, n, offset)) return -1;
    begin_read();
    return after_read(fd, offset, end_read(real(fd, buf, at_most(fd, n), offset)));
}

ssize_t read(int fd, void* buf, size_t n) {
    read_fn real;
    *(void**)&real = dlsym(RTLD_NEXT, "read");  /* as POSIX says to take a function from dlsym */
    if (!is_the_file(fd)) return real(fd, buf, n);
    long long offset = (long long)lseek(fd, 0, SEEK_CUR);
    if (!before_read(fd, n, offset)) return -1;
    begin_read();
    return after_read(fd, offset, end_read(real(fd, buf, at_most(fd, n))));
}

// Unnamed files refused where the setting says so; every other open as the system does it.
static int open_at(const char* which, int dir, const char* name, int flags, mode_t mode) {
    openat_fn real;
    *(void**)&real = dlsym(RTLD_NEXT, which);  /* as POSIX says to take a function from dlsym */
    if ((flags & O_TMPFILE) == O_TMPFILE && getenv("ZANPIKU_SHIM_NO_TMPFILE") != NULL) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(dir, name, flags, mode);
}

// The mode an open is given after its flags: only where it creates a file.
#define MODE_AFTER(flags, mode)                                                                  \
    do {                                                                                         \
        va_list args;                                                                            \
        va_start(args, flags);                                                                   \
        mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0; \
        va_end(args);                                                                            \
    } while (0)

int openat(int dir, const char* name, int flags, ...) {
    mode_t mode;
    MODE_AFTER(flags, mode);
    return open_at("openat", dir, name, flags, mode);
}

int openat64(int dir, const char* name, int flags, ...) {
    mode_t mode;
    MODE_AFTER(flags, mode);
    return open_at("openat64", dir, name, flags, mode);
}
