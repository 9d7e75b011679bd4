// The table of the POSIX system calls the back end makes: the system's own, through the few
// wrappers that give each the table's shape.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "posix_calls.h"

namespace {

// openat is variadic in C, so its address does not fit the table's four-argument pointer; mode
// counts only when flags create a file.
int system_openat(int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); }
int system_can_read(int dir, const char* name) { return faccessat(dir, name, R_OK, AT_EACCESS); }
int system_renameat(int from_dir, const char* from, int to_dir, const char* to) {
    return ::renameat(from_dir, from, to_dir, to);
}
int system_rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
#ifdef RENAME_NOREPLACE
    return renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE);
#else
    (void)from_dir;
    (void)from;
    (void)to_dir;
    (void)to;
    // Fails as a kernel without the call would, rather than falling back to a plain rename that
    // could replace a file.
    errno = ENOSYS;
    return -1;
#endif
}
// May give fewer than n bytes, or -1 with EAGAIN before the kernel's pool is ready.
ssize_t system_random_bytes(void* buf, size_t n) { return getrandom(buf, n, GRND_NONBLOCK); }
void system_sleep_ms(long ms) {
    // 1500 ms becomes 1 s and 500000000 ns, keeping tv_nsec below a full second.
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted sleep leaves the time remaining in pause, so the next turn sleeps only that.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

}  // namespace

// Filled by position: the order must match posix_calls, and swapping entries of one type, such as
// the two renames, would still compile.
const posix_calls real_sys_calls = {system_openat,  ::read,          ::pread,     ::write,
                                    ::close,        ::fstat,         ::fstatat,   system_can_read,
                                    ::readlinkat,   ::linkat,        system_renameat, system_rename_noreplace,
                                    ::unlinkat,     ::dup,           ::flock,     ::fchown,
                                    ::fchmod,       ::fgetxattr,     ::fsetxattr, ::fremovexattr,
                                    ::kill,         system_random_bytes, system_sleep_ms, ::pthread_create};
posix_calls sys_calls = real_sys_calls;
