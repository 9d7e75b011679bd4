// File handling on POSIX: the folder of a conversion, sources, name probes, list files that get
// their name only when whole and are never more open than their sources, reading and writing.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform.h"
#include "posix_calls.h"
#include "posix_patience.h"
#include "posix_temp_names.h"

namespace {

const int open_flags = O_NOCTTY | O_CLOEXEC;

// The folder of the conversion under way, taken at its start: its source is opened, and its
// lists looked for, made and named, relative to this descriptor, so that a folder on the way
// swapped for another (or for a link) meanwhile cannot move them. The descriptor is kept for
// the next conversion while the same path still names the very same folder (a look at the path
// then, in place of an open and a close for every file of a folder).
struct conversion_folder {
    int fd = -1;
    std::string path;  // as the conversion's paths spell it, up to its last '/'; "" for none
    struct stat st;    // the folder, as opened: which folder it is
};
conversion_folder conversion;

// The source opened last, as its descriptor was judged: its permissions are the list's.
struct opened_source {
    int fd = -1;
    struct stat st;
};
opened_source last_source;

// The length of the folder part of path, up to and with its last slash; 0 when it has none.
std::size_t folder_length(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash + 1 - path);
}

// Whether a conversion is under way: from open_conversion_folder to close_conversion_folder.
bool converting = false;

// The descriptor to take path's name relative to, and that name. During a conversion every name
// it uses (the source, its lists, their temporary names) lies in the conversion's folder, which
// is open: the name is the last part of path, taken relative to that folder, however the path
// spells the folder ("d/./.lst" for the list of "d/..txt" is ".lst" in "d"). Outside one: the
// current folder and path whole.
int folder_for(const char* path, const char*& name) {
    if (converting && conversion.fd >= 0) {
        name = path + folder_length(path);
        return conversion.fd;
    }
    name = path;
    return AT_FDCWD;
}

// Opens a name for reading without ever waiting, so that a FIFO or a device never hangs the run.
// A regular file under a lease (another process's, as Samba's oplocks) answers EAGAIN: it is
// tried again as the run's patience allows, while its holder lets it go.
int open_without_waiting(int dir, const char* name, int flags) {
    for (long step = 0;;) {
        int fd = sys_calls.openat(dir, name, O_RDONLY | O_NONBLOCK | flags | open_flags, 0);
        if (fd >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return fd;
        if (!wait_patiently(step)) return -1;
    }
}

// Whether a symbolic link, looked at through its own descriptor, may be followed: the user's own
// or root's. Another user may plant a link, in a folder both may write in, to a file only this
// user may read, and would then read its list; the kernel's rule for sticky folders is the same.
bool trusted_link(const struct stat& st) {
    // geteuid cannot fail: called directly.
    return S_ISLNK(st.st_mode) && (st.st_uid == geteuid() || st.st_uid == 0);
}

// The most hops of links one source may take, as the kernel allows (ELOOP past it).
const int most_link_hops = 40;

// Opens what the name leads to for reading, following its links one hop at a time: every link
// on the way, the one the name is and each one its target's path meets (a folder's among them),
// must pass trusted_link, or nothing is opened. Each part of the way is opened relative to the
// folder opened before it, without following a link, so that the link judged is the link taken.
// The folders of the argument's own path are not walked here: they were opened with the
// conversion's folder.
int open_through_trusted_links(int dir, const char* name) {
    std::string rest = name;   // what is still to be walked, relative to `at`
    int at = dir;              // the folder walked from; closed when it is one this walk opened
    auto leave = [&](int result) {
        if (at != dir) sys_calls.close(at);
        return result;
    };
    for (int hops = 0;;) {
        if (!rest.empty() && rest[0] == '/') {
            // An absolute target: the walk begins again at the root.
            const int root = sys_calls.openat(AT_FDCWD, "/", O_PATH | O_DIRECTORY | open_flags, 0);
            if (root < 0) return leave(-1);
            leave(0);
            at = root;
            rest.erase(0, rest.find_first_not_of('/'));
            if (rest.empty()) rest = ".";
        }
        const std::size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        const std::size_t next = slash == std::string::npos ? std::string::npos : rest.find_first_not_of('/', slash);
        const bool last = next == std::string::npos;
        if (last) {
            // The last part: opened for reading if it is no link (a trailing slash asks for a folder,
            // which no source is: the open fails then).
            int fd = open_without_waiting(at, (slash == std::string::npos ? part : part + "/").c_str(), O_NOFOLLOW);
            if (fd >= 0 || errno != ELOOP) return leave(fd);
        }
        int step = sys_calls.openat(at, part.c_str(), O_PATH | O_NOFOLLOW | open_flags, 0);
        if (step < 0) return leave(-1);
        struct stat st;
        if (sys_calls.fstat(step, &st) != 0) {
            sys_calls.close(step);
            return leave(-1);
        }
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            ssize_t n = -1;
            if (trusted_link(st) && ++hops <= most_link_hops) n = sys_calls.readlinkat(step, "", target, sizeof target);
            sys_calls.close(step);
            if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return leave(-1);
            rest = std::string(target, static_cast<std::size_t>(n)) + (last ? "" : "/" + rest.substr(next));
            continue;
        }
        if (last) {
            // What was a link at the open is none now (the name changed meanwhile): once more,
            // as a hop, so that a name changing without end cannot hold the walk.
            sys_calls.close(step);
            if (++hops > most_link_hops) return leave(-1);
            continue;
        }
        // A folder on the way (anything else fails at the next part).
        leave(0);
        at = step;
        rest = rest.substr(next);
    }
}

// Opens a source: where it is a symbolic link, only through links that pass trusted_link.
int open_for_reading(int dir, const char* name) {
    int fd = open_without_waiting(dir, name, O_NOFOLLOW);
    if (fd >= 0 || errno != ELOOP) return fd;
    return open_through_trusted_links(dir, name);
}

// The process's umask, read once (by the first thread, before any list is made); umask cannot
// fail, so it is called directly.
mode_t process_umask() {
    static const mode_t mask = [] {
        mode_t m = umask(077);
        umask(m);
        return m;
    }();
    return mask;
}

const char acl_attribute[] = "system.posix_acl_access";

// Whether an extended-attribute call found nothing because there is nothing (no such attribute,
// or a file system without them).
bool none_there(int error) { return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP; }

// The source's read and write bits less the umask: never an execute bit.
mode_t list_mode(const struct stat& source) { return source.st_mode & 0666 & ~process_umask(); }

// Gives the list its source's permissions and no more, as cp -p keeps them: the source's read and
// write bits less the umask; the source's group where the user may give it, else group bits no
// wider than those the source grants others; the source's access ACL where it has one, and none
// where it has none (so that no entry a folder's default ACL added stays). source_status: the
// source's status, nullptr where it could not be had. What the list has is read from the list
// itself, as the kernel made it (its folder's setgid bit or default ACL, whatever they are at
// that moment, decide its group and its first ACL): nothing of the folder is kept from one list
// to the next. Where any of this cannot be done, the list is made readable by its owner alone.
// Only the calls that change something are made.
void give_source_permissions(int list, int source, const struct stat* source_status) {
    struct stat to;
    if (source_status == nullptr || sys_calls.fstat(list, &to) != 0) {
        sys_calls.fchmod(list, 0600);
        return;
    }
    const struct stat& from = *source_status;
    mode_t mode = list_mode(from);
    if (to.st_gid != from.st_gid && sys_calls.fchown(list, static_cast<uid_t>(-1), from.st_gid) != 0)
        mode = (mode & ~static_cast<mode_t>(070)) | (mode & ((mode & 07) << 3));
    bool change_mode = (to.st_mode & 07777) != mode;
    char acl[4096];
    ssize_t n = sys_calls.fgetxattr(source, acl_attribute, acl, sizeof acl);
    bool given = true;
    if (n > 0) {
        given = sys_calls.fsetxattr(list, acl_attribute, acl, static_cast<size_t>(n), 0) == 0;
        change_mode = true;
    } else if (n < 0 && !none_there(errno)) {
        given = false;
    } else {
        // The source has none: neither has the list, whatever its folder's default ACL gave it.
        ssize_t own = sys_calls.fgetxattr(list, acl_attribute, nullptr, 0);
        if (own > 0) {
            given = sys_calls.fremovexattr(list, acl_attribute) == 0 || none_there(errno);
            change_mode = true;
        } else if (own < 0 && !none_there(errno)) {
            given = false;
        }
    }
    // With an ACL, the group bits set its mask: no named entry gives more than they do.
    if (!given)
        sys_calls.fchmod(list, 0600);
    else if (change_mode)
        sys_calls.fchmod(list, mode);
}

void drop_folder() {
    if (conversion.fd >= 0) sys_calls.close(conversion.fd);
    conversion.fd = -1;
    conversion.path.clear();
}
}  // namespace

bool open_conversion_folder(const char* source_path) {
    converting = false;
    const std::size_t length = folder_length(source_path);
    if (conversion.fd >= 0 && length == conversion.path.size() && conversion.path.compare(0, length, source_path, length) == 0) {
        const char* folder = conversion.path.empty() ? "." : conversion.path.c_str();
        struct stat now;
        if (sys_calls.fstatat(AT_FDCWD, folder, &now, 0) == 0 && now.st_dev == conversion.st.st_dev &&
            now.st_ino == conversion.st.st_ino) {
            converting = true;
            return true;
        }
    }
    drop_folder();
    const std::string path(source_path, length);
    const char* folder = path.empty() ? "." : path.c_str();
    // Only a way to the folder: searching it is all the names need.
    int fd = sys_calls.openat(AT_FDCWD, folder, O_PATH | O_DIRECTORY | open_flags, 0);
    if (fd < 0) return false;
    if (sys_calls.fstat(fd, &conversion.st) != 0) {
        sys_calls.close(fd);
        return false;
    }
    conversion.fd = fd;
    conversion.path = path;
    converting = true;
    return true;
}

// The folder stays open for the next conversion (see conversion_folder), until the run ends.
void close_conversion_folder() {
    last_source.fd = -1;
    converting = false;
}

void forget_run_state() {
    drop_folder();
    converting = false;
    last_source.fd = -1;
    forget_temporary_state();
    forget_patience();
}

bool long_form(const char* arg, char* buf, std::size_t size) {
    std::size_t n = std::strlen(arg);
    if (n + 1 > size) return false;
    std::memcpy(buf, arg, n + 1);
    return true;
}

os_file open_source(const char* path, long long& size) {
    const char* name = nullptr;
    int dir = folder_for(path, name);
    int fd = open_for_reading(dir, name);
    if (fd < 0) return no_file;
    // The file opened is the file judged: by its descriptor.
    last_source.fd = -1;
    struct stat& st = last_source.st;
    if (sys_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        sys_calls.close(fd);
        return no_file;
    }
    last_source.fd = fd;
    size = static_cast<long long>(st.st_size);
    return fd;
}

// The name is looked at, never opened: what stands there may be a link to a device or a FIFO, or
// a file under someone's lease, and opening it could block the run or wake a writer waiting on it.
name_state probe_name(const char* path) {
    const char* name = nullptr;
    int dir = folder_for(path, name);
    struct stat st;
    if (sys_calls.fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? name_is_free : name_is_blocked;
    const bool link = S_ISLNK(st.st_mode);
    // A link that leads nowhere is not free: it still stands at the name.
    if (link && sys_calls.fstatat(dir, name, &st, 0) != 0) return name_is_blocked;
    if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode)) return name_is_blocked;
    // A network share may answer from its cache of names: a name another machine deleted may
    // still be seen there and is then passed over like any taken name (only an open would ask
    // the server, and nothing at a list's name is opened).
    if (sys_calls.can_read(dir, name) == 0) return name_is_taken;
    // A file that is gone by now is free: it was deleted since the look.
    if (errno == ENOENT && sys_calls.fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return name_is_free;
    return name_is_blocked;
}

os_file create_list(const char* path, os_file source) {
    const char* name = nullptr;
    int dir = folder_for(path, name);
    // Lists are made only in the conversion's folder.
    if (dir == AT_FDCWD) return no_file;
    // An unnamed file is made with its mode at once (no one else can open it): the umask applies,
    // unless the folder's default ACL takes its place. A temporary name, which others see, is
    // made readable by its owner alone, and given its mode after.
    struct stat st;
    const int source_fd = static_cast<int>(source);
    const bool known = last_source.fd == source_fd ? (st = last_source.st, true) : sys_calls.fstat(source_fd, &st) == 0;
    const mode_t mode = known ? list_mode(st) : 0600;
    int fd = sys_calls.openat(dir, ".", O_TMPFILE | O_WRONLY | open_flags, mode);
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel does not know them.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR) return no_file;
    if (fd < 0) fd = create_under_temporary_name(dir);
    if (fd < 0) return no_file;
    give_source_permissions(fd, source_fd, known ? &st : nullptr);
    return fd;
}

namespace {
// Whether this run links unnamed files in by descriptor (until the system refuses once).
bool links_by_descriptor = true;
}  // namespace

naming_result name_list(os_file f, const char* path) {
    int fd = static_cast<int>(f);
    const char* name = nullptr;
    int dir = folder_for(path, name);
    if (is_temporary_list(fd)) return name_temporary(dir, name);
    // An unnamed file is linked in by its descriptor where the system allows that (Linux 6.10
    // on, or with the right to search any folder): no path to look up. Where it does not, the
    // first refusal sends this run through the file's entry under /proc.
    int r = -1;
    if (links_by_descriptor) {
        r = sys_calls.linkat(fd, "", dir, name, AT_EMPTY_PATH);
        if (r != 0 && (errno == ENOENT || errno == EPERM)) links_by_descriptor = false;
    }
    if (!links_by_descriptor) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        r = sys_calls.linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW);
    }
    if (r == 0) return list_named;
    return errno == EEXIST ? list_name_taken : list_name_failed;
}

bool close_list(os_file f) {
    int fd = static_cast<int>(f);
    // A temporary name still standing goes before the close lets its lock go.
    if (is_temporary_list(fd)) remove_temporary_name();
    return sys_calls.close(fd) == 0;
}

long long read_file(os_file f, void* buf, std::size_t n) {
    ssize_t got = retry_interrupted([&] { return sys_calls.read(static_cast<int>(f), buf, n); });
    return got >= 0 ? got : -1;
}

long long read_file_at(os_file f, void* buf, std::size_t n, long long offset) {
    ssize_t got =
        retry_interrupted([&] { return sys_calls.pread(static_cast<int>(f), buf, n, static_cast<off_t>(offset)); });
    return got >= 0 ? got : -1;
}

bool write_file(os_file f, const void* buf, std::size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t put = retry_interrupted([&] { return sys_calls.write(static_cast<int>(f), p, n); });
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

bool remove_file(const char* path) {
    const char* name = nullptr;
    int dir = folder_for(path, name);
    return sys_calls.unlinkat(dir, name, 0) == 0;
}
