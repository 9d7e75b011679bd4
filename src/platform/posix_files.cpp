// File handling on POSIX: sources, name probes, list files that get their name only when
// whole, reading and writing.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "platform.h"
#include "posix_calls.h"
#include "posix_signals.h"

namespace {

int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

const int open_flags = O_NOCTTY | O_CLOEXEC;

// Opens for reading without blocking, so that a FIFO or device never hangs the run. A regular
// file under a lease (another process's, as Samba's oplocks) answers EAGAIN to that: it is
// opened again, waiting for the lease to be broken, once it is known to be a regular file.
int open_for_reading(const char* path, struct stat& st) {
    int fd = sys_calls.open(path, O_RDONLY | O_NONBLOCK | open_flags, 0);
    if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stat(path, &st) == 0 && S_ISREG(st.st_mode))
        fd = sys_calls.open(path, O_RDONLY | open_flags, 0);
    if (fd < 0) return -1;
    if (sys_calls.fstat(fd, &st) != 0) {
        sys_calls.close(fd);
        return -1;
    }
    return fd;
}

// A list file under a temporary name, where the file system has no unnamed files. The name is
// removed on every path and by the handlers of the ending signals; while it lives, the file holds
// a lock, so that a later run can tell a temporary file whose writer was killed (SIGKILL, a
// crash, a power cut of the process) from one still being written.
char temp_name[PATH_MAX + 64];
bool temp_in_use = false;
int temp_fd = -1;

// The pattern of temporary names: ".zanpiku-" HOST "-" PID "-" N ".tmp", where HOST names the
// machine (see machine_name: letters, digits, '.', '-' and '_'), so that a run can tell its own
// machine's files from those of another machine sharing the folder. Names without HOST
// (".zanpiku-" PID "-" N ".tmp") were made by earlier versions, and so were names whose HOST is
// the host name alone: those are taken for another machine's.
const char temp_prefix[] = ".zanpiku-";

// Who made a temporary file, as its name tells.
enum temp_maker { not_a_temporary, made_before_hosts, made_here, made_elsewhere };

// A short hash of the machine's own identity (systemd's /etc/machine-id, or D-Bus's copy of
// it): two machines that share a host name (localhost, raspberrypi, cloned images) still tell
// their temporary files apart. Empty where neither file can be read.
std::string machine_id_hash() {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        int fd = ::open(file, O_RDONLY | open_flags);
        if (fd < 0) continue;
        char id[128];
        ssize_t n = ::read(fd, id, sizeof id);
        ::close(fd);
        while (n > 0 && (id[n - 1] == '\n' || id[n - 1] == ' ')) --n;
        if (n <= 0) continue;
        // FNV-1a over the identity's text, shown as eight hex digits.
        unsigned long hash = 2166136261ul;
        for (ssize_t i = 0; i < n; ++i) hash = ((hash ^ static_cast<unsigned char>(id[i])) * 16777619ul) & 0xfffffffful;
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08lx", hash);
        return hex;
    }
    return std::string();
}

// This machine as it stands in temporary names: its host name made safe for a file name (at most
// 64 bytes; "host" when unknown), then '-' and the hash of its machine identity where there is
// one. People can still read whose file it is.
const std::string& machine_name() {
    static const std::string name = [] {
        char buf[256] = {};
        std::string safe;
        if (gethostname(buf, sizeof buf - 1) == 0) {
            for (const char* p = buf; *p != '\0' && safe.size() < 64; ++p) {
                char c = *p;
                bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                            c == '-' || c == '_';
                safe += keep ? c : '_';
            }
        }
        if (safe.empty()) safe = "host";
        std::string id = machine_id_hash();
        return id.empty() ? safe : safe + "-" + id;
    }();
    return name;
}

// The digits just before end in [begin, end), back to a '-': their value and where the '-' stands.
bool digits_before(const char* begin, const char*& end, long long& value) {
    const char* p = end;
    while (p > begin && p[-1] >= '0' && p[-1] <= '9') --p;
    if (p == end || end - p > 18 || p == begin || p[-1] != '-') return false;
    value = 0;
    for (const char* q = p; q < end; ++q) value = value * 10 + (*q - '0');
    end = p - 1;
    return true;
}

temp_maker temporary_maker(const char* name, long long& pid) {
    const std::size_t length = std::strlen(name), prefix = sizeof temp_prefix - 1;
    if (length < prefix + 4 || std::strncmp(name, temp_prefix, prefix) != 0 ||
        std::strcmp(name + length - 4, ".tmp") != 0)
        return not_a_temporary;
    const char* begin = name + prefix - 1;  // the '-' that ends the prefix
    const char* end = name + length - 4;
    long long n = 0;
    if (!digits_before(begin, end, n) || !digits_before(begin, end, pid)) return not_a_temporary;
    // Only PID and N: made by an earlier version.
    if (end == begin) return made_before_hosts;
    const std::string host(begin + 1, end);
    return host == machine_name() ? made_here : made_elsewhere;
}

// A temporary file of another machine is taken for a leftover only once it has not changed for
// a day: a lock taken there need not reach here, and its process cannot be asked after.
const long long elsewhere_stale_seconds = 24 * 60 * 60;

// The folder's lock, which every run takes while it makes, clears or names temporary files there,
// so that runs never race each other in one folder. Where the folder cannot be locked the work is
// done all the same (the system then offers nothing better). A lock that someone else holds is
// waited for a few seconds at most, never for ever: anyone who may write in the folder can hold
// it. Once it has been waited for in vain in a folder, this run tries it there once, without
// waiting.
const long long lock_wait_ms = 3000;
std::set<std::string> busy_folders;

struct folder_lock {
    int dir;    // the folder's descriptor, -1 when it could not be opened
    bool busy;  // someone else held the lock all the while: dir is -1 then
};

folder_lock lock_folder(const std::string& folder) {
    int dir = sys_calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | open_flags, 0);
    if (dir < 0) return {-1, false};
    const long long wait_ms = busy_folders.count(folder) != 0 ? 0 : lock_wait_ms;
    long long waited = 0;
    for (long long step = 5;;) {
        if (sys_calls.flock(dir, LOCK_EX | LOCK_NB) == 0) return {dir, false};
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return {dir, false};
        if (waited >= wait_ms) break;
        struct timespec pause = {0, static_cast<long>(step) * 1000000L};
        nanosleep(&pause, nullptr);
        waited += step;
        step = step < 100 ? step * 2 : 200;
    }
    busy_folders.insert(folder);
    sys_calls.close(dir);
    return {-1, true};
}

void unlock_folder(int dir) {
    if (dir >= 0) sys_calls.close(dir);  // closing the descriptor lets the lock go
}

// Removes the temporary files in the folder whose writers are gone, and only those: a file must
// be free of locks (a locked one is being written; where the file system has no locks nothing
// can be told, and every one is left), and besides, one made on this machine must have lost its
// process, and one made on another machine must not have changed for a day (that machine's lock
// may not reach here). Files of earlier versions, without a machine's name, go by the lock alone.
// Links are never followed.
void clear_stale_temporaries(int dir) {
    int scan = dup(dir);
    if (scan < 0) return;
    DIR* listing = fdopendir(scan);
    if (listing == nullptr) {
        close(scan);
        return;
    }
    while (struct dirent* entry = readdir(listing)) {
        long long pid = 0;
        temp_maker maker = temporary_maker(entry->d_name, pid);
        if (maker == not_a_temporary) continue;
        int fd = openat(dir, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | open_flags);
        if (fd < 0) continue;
        struct stat opened, named;
        bool stale = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                     sys_calls.flock(fd, LOCK_SH | LOCK_NB) == 0 &&
                     fstatat(dir, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                     named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
        if (stale && maker == made_here)
            stale = pid > 0 && pid <= 0x7fffffff && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        if (stale && maker == made_elsewhere)
            stale = static_cast<long long>(time(nullptr)) - static_cast<long long>(opened.st_mtime) >
                    elsewhere_stale_seconds;
        if (stale) sys_calls.unlinkat(dir, entry->d_name, 0);
        close(fd);
    }
    closedir(listing);
}

// The folders cleared in this run, as named: each is looked at once.
std::set<std::string> cleared_folders;

// Clearing is a courtesy: a folder whose lock is held by someone else is left as it is.
void clear_once(folder_lock lock, const std::string& folder) {
    if (lock.dir >= 0 && cleared_folders.insert(folder).second) clear_stale_temporaries(lock.dir);
}

// The folder part of path, with its last slash; "./" when it has none.
std::string folder_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? std::string("./") : std::string(path, slash + 1);
}

int create_under_temporary_name(const std::string& folder, mode_t mode) {
    catch_ending_signals();
    folder_lock lock = lock_folder(folder);
    clear_once(lock, folder);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char name[sizeof temp_name];
        int n = std::snprintf(name, sizeof name, "%s%s%s-%ld-%d.tmp", folder.c_str(), temp_prefix,
                              machine_name().c_str(), static_cast<long>(getpid()), attempt);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) break;
        sigset_t before = hold_ending_signals();
        fd = sys_calls.open(name, O_WRONLY | O_CREAT | O_EXCL | open_flags, mode);
        int error = errno;
        if (fd >= 0) {
            std::memcpy(temp_name, name, static_cast<std::size_t>(n) + 1);
            temp_in_use = true;
            temp_fd = fd;
            remove_on_ending_signal(temp_name);
        }
        release_ending_signals(before);
        if (fd < 0 && error != EEXIST) break;
    }
    // Held for the file's whole life; where the file system has no locks, it goes without.
    if (fd >= 0) sys_calls.flock(fd, LOCK_EX | LOCK_NB);
    unlock_folder(lock.dir);
    return fd;
}

void forget_temp() {
    sigset_t before = hold_ending_signals();
    temp_in_use = false;
    temp_fd = -1;
    remove_on_ending_signal(nullptr);
    release_ending_signals(before);
}

// Gives the temporary file the name path, never replacing anything: an atomic rename that will
// not replace where the file system has one, else a hard link, else (file systems with neither,
// as FAT ones through FUSE) a look and a plain rename under the folder's lock, so that no other
// run can take the name in between. Without that lock (someone else holds it) the rename could
// replace a list: the naming fails instead.
naming_result name_temporary(const char* path) {
    int r = sys_calls.rename_noreplace(temp_name, path);
    if (r == 0) {
        forget_temp();
        return list_named;
    }
    if (errno == EEXIST) return list_name_taken;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return list_name_failed;
    r = sys_calls.linkat(AT_FDCWD, temp_name, AT_FDCWD, path, 0);
    if (r == 0) {
        sys_calls.unlink(temp_name);
        forget_temp();
        return list_named;
    }
    if (errno == EEXIST) return list_name_taken;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return list_name_failed;
    folder_lock lock = lock_folder(folder_of(path));
    if (lock.busy) return list_name_failed;
    naming_result named = list_name_taken;
    if (probe_name(path) == name_is_free) {
        if (sys_calls.rename(temp_name, path) == 0) {
            forget_temp();
            named = list_named;
        } else {
            named = errno == EEXIST ? list_name_taken : list_name_failed;
        }
    }
    unlock_folder(lock.dir);
    return named;
}

int system_rename_noreplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
    (void)from;
    (void)to;
    errno = ENOSYS;
    return -1;
#endif
}

int system_can_read(const char* path) { return faccessat(AT_FDCWD, path, R_OK, AT_EACCESS); }

}  // namespace

const posix_calls real_sys_calls = {system_open, ::read,     ::pread,    ::write, ::close,
                                    ::fstat,     ::unlink,   ::linkat,   ::rename, ::unlinkat,
                                    ::flock,     system_rename_noreplace, ::pthread_create,
                                    ::lstat,     ::stat,     system_can_read};
posix_calls sys_calls = real_sys_calls;

bool long_form(const char* arg, char* buf, std::size_t size) {
    std::size_t n = std::strlen(arg);
    if (n + 1 > size) return false;
    std::memcpy(buf, arg, n + 1);
    return true;
}

os_file open_source(const char* path, long long& size) {
    struct stat st;
    int fd = open_for_reading(path, st);
    if (fd < 0) return no_file;
    if (!S_ISREG(st.st_mode)) {
        sys_calls.close(fd);
        return no_file;
    }
    size = static_cast<long long>(st.st_size);
    return fd;
}

// The name is looked at, never opened: what stands there may be a link to a device or a FIFO, or
// a file under someone's lease, and opening it could block the run or wake a writer waiting on it.
name_state probe_name(const char* path) {
    struct stat st;
    if (sys_calls.lstat(path, &st) != 0) return errno == ENOENT ? name_is_free : name_is_blocked;
    const bool link = S_ISLNK(st.st_mode);
    // A link that leads nowhere is not free: it still stands at the name.
    if (link && sys_calls.stat(path, &st) != 0) return name_is_blocked;
    if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode)) return name_is_blocked;
    // A network share may answer from its cache of names: a name another machine deleted may
    // still be seen there and is then passed over like any taken name (only an open would ask
    // the server, and nothing at a list's name is opened).
    if (sys_calls.can_read(path) == 0) return name_is_taken;
    // A file that is gone by now is free: it was deleted since the look.
    if (errno == ENOENT && sys_calls.lstat(path, &st) != 0 && errno == ENOENT) return name_is_free;
    return name_is_blocked;
}

os_file create_list(const char* path, os_file source) {
    std::string folder = folder_of(path);
    // Never more open than its source: the read and write bits the source lacks are taken away
    // from the usual mode (0666 less the umask). Unknown, only the owner may read it.
    struct stat st;
    const mode_t mode = sys_calls.fstat(static_cast<int>(source), &st) == 0 ? (st.st_mode & 0666) : 0600;
    int fd = sys_calls.open(folder.c_str(), O_TMPFILE | O_WRONLY | open_flags, mode);
    if (fd >= 0) return fd;
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel does not know them.
    if (errno != EOPNOTSUPP && errno != EISDIR) return no_file;
    fd = create_under_temporary_name(folder, mode);
    return fd < 0 ? no_file : fd;
}

namespace {
// Whether this run links unnamed files in by descriptor (until the system refuses once).
bool links_by_descriptor = true;
}  // namespace

naming_result name_list(os_file f, const char* path) {
    int fd = static_cast<int>(f);
    if (temp_in_use && fd == temp_fd) return name_temporary(path);
    // An unnamed file is linked in by its descriptor where the system allows that (Linux 6.10
    // on, or with the right to search any folder): no path to look up. Where it does not, the
    // first refusal sends this run through the file's entry under /proc.
    int r = -1;
    if (links_by_descriptor) {
        r = sys_calls.linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
        if (r != 0 && (errno == ENOENT || errno == EPERM)) links_by_descriptor = false;
    }
    if (!links_by_descriptor) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        r = sys_calls.linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
    }
    if (r == 0) return list_named;
    return errno == EEXIST ? list_name_taken : list_name_failed;
}

bool close_list(os_file f) {
    int fd = static_cast<int>(f);
    // A temporary name still standing goes before the close lets its lock go.
    if (temp_in_use && fd == temp_fd) {
        sys_calls.unlink(temp_name);
        forget_temp();
    }
    return sys_calls.close(fd) == 0;
}

long long read_file(os_file f, void* buf, std::size_t n) {
    for (;;) {
        ssize_t got = sys_calls.read(static_cast<int>(f), buf, n);
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

long long read_file_at(os_file f, void* buf, std::size_t n, long long offset) {
    for (;;) {
        ssize_t got = sys_calls.pread(static_cast<int>(f), buf, n, static_cast<off_t>(offset));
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
