// The POSIX system calls that file handling and threads make, reached through a table tests can
// replace.
//
// The rule: every call that can fail, and whose failure changes what the user sees (a file
// converted or failed, a list's name or its permissions), goes through this table, so that the
// every-call test fails each in turn. Any other call is made directly, with a one-line reason
// where it is made: it cannot fail (getpid, geteuid, umask, the clock), its failure leaves
// everything as it would be (a terminal call of the key wait, a signal handler's), or it only
// sets how much work is shared out (the processors and their quota).
#ifndef ZANPIKU_POSIX_CALLS_H
#define ZANPIKU_POSIX_CALLS_H

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

struct posix_calls {
    // Names are taken relative to a folder's descriptor (AT_FDCWD: the current folder).
    int (*openat)(int dir, const char* name, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buf, size_t n);
    ssize_t (*pread)(int fd, void* buf, size_t n, off_t offset);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* st);
    int (*fstatat)(int dir, const char* name, struct stat* st, int flags);
    // Whether this process could read what the name leads to (faccessat, R_OK and AT_EACCESS).
    int (*can_read)(int dir, const char* name);
    ssize_t (*readlinkat)(int dir, const char* name, char* buf, size_t n);
    int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
    int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
    // renameat2 with RENAME_NOREPLACE: fails with EEXIST rather than replace anything.
    int (*rename_noreplace)(int from_dir, const char* from, int to_dir, const char* to);
    int (*unlinkat)(int dir, const char* name, int flags);
    int (*dup)(int fd);
    int (*flock)(int fd, int operation);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
    int (*fremovexattr)(int fd, const char* name);
    int (*kill)(pid_t pid, int sig);
    // Fills buf with n unpredictable bytes without waiting (getrandom with GRND_NONBLOCK).
    ssize_t (*random_bytes)(void* buf, size_t n);
    // Waits ms milliseconds (a time-out that tests can fake).
    void (*sleep_ms)(long ms);
    int (*create_thread)(pthread_t* id, const pthread_attr_t* attr, void* (*fn)(void*), void* arg);
};

// The calls in use; the defaults are the system's own.
extern posix_calls sys_calls;
extern const posix_calls real_sys_calls;

// A new run in this process (the tests run many in one): nothing kept of folders, sources or
// waits from the last.
void forget_run_state();

// Makes a call again while a signal interrupts it (EINTR); its result otherwise.
template <typename Call>
auto retry_interrupted(Call call) -> decltype(call()) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

#endif
