// The POSIX system calls that file handling and threads make, reached through a table tests can
// replace.
#ifndef ZANPIKU_POSIX_CALLS_H
#define ZANPIKU_POSIX_CALLS_H

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

struct posix_calls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buf, size_t n);
    ssize_t (*pread)(int fd, void* buf, size_t n, off_t offset);
    ssize_t (*write)(int fd, const void* buf, size_t n);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* st);
    int (*unlink)(const char* path);
    int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
    int (*rename)(const char* from, const char* to);
    int (*unlinkat)(int dir, const char* name, int flags);
    int (*flock)(int fd, int operation);
    // renameat2 with RENAME_NOREPLACE: fails with EEXIST rather than replace anything.
    int (*rename_noreplace)(const char* from, const char* to);
    int (*create_thread)(pthread_t* id, const pthread_attr_t* attr, void* (*fn)(void*), void* arg);
    // Looks at a name without opening anything: lstat, stat, and whether this process could
    // read what the name leads to (faccessat with R_OK and AT_EACCESS).
    int (*lstat)(const char* path, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    int (*can_read)(const char* path);
};

// The calls in use; the defaults are the system's own.
extern posix_calls sys_calls;
extern const posix_calls real_sys_calls;

#endif
