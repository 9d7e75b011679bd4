// List files under a temporary name where a file system has no unnamed files: names no one can
// guess, the machine that made them, the folder's lock, leftovers cleared, naming that never
// replaces.
#include "posix_temp_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "posix_calls.h"
#include "posix_patience.h"
#include "posix_signals.h"

namespace {

const int open_flags = O_NOCTTY | O_CLOEXEC;

// A folder as the system knows it, whatever path led there.
typedef std::pair<dev_t, ino_t> folder_id;

// Everything the temporary names keep during one run.
struct temporary_state {
    // The file under a temporary name, while it has one: its folder and name.
    int fd = -1;
    int folder = -1;
    char name[NAME_MAX + 1] = {};
    // Folders whose lock someone else held all the while a wait allowed: only tried from then on.
    std::set<folder_id> busy_folders;
    // Folders whose leftovers this run has cleared: each is looked at once.
    std::set<folder_id> cleared_folders;
};
temporary_state state;

// The pattern of temporary names: ".zanpiku-" MACHINE "-" PID "-" N ".tmp". MACHINE names the
// machine (see machine_name), so that a run tells its own machine's files from those of another
// machine sharing the folder; N is a random number, so that no one can plant the names a run
// will try. Names without MACHINE (".zanpiku-" PID "-" N ".tmp") were made by earlier versions,
// and so were names whose MACHINE is the host name alone or holds another identity: those are
// taken for another machine's.
const char temp_prefix[] = ".zanpiku-";

// Who made a temporary file, as its name tells.
enum temp_maker { not_a_temporary, made_before_hosts, made_here, made_elsewhere };

// Reads the first line of a small system file into text; false where it cannot be read.
bool read_identity(const char* file, std::string& text) {
    int fd = sys_calls.openat(AT_FDCWD, file, O_RDONLY | open_flags, 0);
    if (fd < 0) return false;
    char buf[128];
    ssize_t n = retry_interrupted([&] { return sys_calls.read(fd, buf, sizeof buf); });
    sys_calls.close(fd);
    while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == ' ')) --n;
    if (n <= 0) return false;
    text.assign(buf, static_cast<std::size_t>(n));
    return true;
}

// A hash of this machine's identity as it stands now: systemd's machine-id (or D-Bus's copy of
// it), which two machines of one host name do not share, and the kernel's boot_id, which a cloned
// image does not share either, and which changes at every start (a rebooted machine's earlier
// files are another machine's then: their processes cannot be asked after). FNV-1a, 64 bits, as
// sixteen hex digits; empty where neither can be read.
std::string identity_hash() {
    std::string machine, boot;
    if (!read_identity("/etc/machine-id", machine)) read_identity("/var/lib/dbus/machine-id", machine);
    read_identity("/proc/sys/kernel/random/boot_id", boot);
    if (machine.empty() && boot.empty()) return std::string();
    const std::string identity = machine + "\n" + boot;
    unsigned long long hash = 14695981039346656037ull;
    for (unsigned char c : identity) hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", hash);
    return hex;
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
    const std::string machine(begin + 1, end);
    return machine == machine_name() ? made_here : made_elsewhere;
}

// A temporary file of another machine is taken for a leftover only once it has not changed for
// a day: a lock taken there need not reach here, and its process cannot be asked after.
const long long elsewhere_stale_seconds = 24 * 60 * 60;

folder_id id_of(int fd) {
    struct stat st;
    if (sys_calls.fstat(fd, &st) != 0) return folder_id(0, 0);
    return folder_id(st.st_dev, st.st_ino);
}

// The folder's lock, which every run takes while it makes, clears or names temporary files there,
// so that runs never race each other in one folder; a descriptor of the folder that holds it
// (closing it lets the lock go). Where the folder cannot be locked the work is done all the same
// (the system then offers nothing better). A lock that someone else holds is waited for as the
// run's patience allows, and a folder whose lock was given up is only tried from then on.
struct folder_lock {
    int dir;    // the folder opened for reading, -1 when it could not be
    bool busy;  // someone else held the lock all the while: dir is -1 then
};

// waits: whether a lock held by someone else is waited for (as the run's patience allows); a
// lock that is not waited for is only tried once, and the folder is not marked busy for it.
folder_lock lock_folder(int folder, bool waits = true) {
    int dir = sys_calls.openat(folder, ".", O_RDONLY | O_DIRECTORY | open_flags, 0);
    if (dir < 0) return {-1, false};
    const folder_id id = id_of(dir);
    waits = waits && state.busy_folders.count(id) == 0;
    for (long step = 0;;) {
        if (retry_interrupted([&] { return sys_calls.flock(dir, LOCK_EX | LOCK_NB); }) == 0) return {dir, false};
        if (errno != EWOULDBLOCK) return {dir, false};
        if (!waits || !wait_patiently(step)) break;
    }
    if (waits) state.busy_folders.insert(id);
    sys_calls.close(dir);
    return {-1, true};
}

void unlock_folder(int dir) {
    if (dir >= 0) sys_calls.close(dir);
}

// Whether the process of a temporary file made on this machine is gone: kill's ESRCH. Another
// user's live process answers EPERM, and its file stays.
bool process_gone(long long pid) {
    return pid > 0 && pid <= 0x7fffffff && sys_calls.kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Bounds on clearing one folder in one run, so that names planted by a neighbour (any number of
// them, with a live process number) cost a run little: the temporary names looked at, the files
// among them judged (opened, their lock tried), and how many are judged under one hold of the
// folder's lock, which is let go between, so that a run beside this one in the folder goes on.
// What is not reached is left for a later run.
const int most_names_looked_at = 1000;
const std::size_t most_files_judged = 64;
const std::size_t judged_under_one_lock = 16;

struct leftover {
    std::string name;
    temp_maker maker;
};

// The temporary names in the folder that may be leftovers, found without the folder's lock and
// without opening anything: one of this machine's whose process is gone (the process is asked
// before any file call), one of another machine's unchanged for a day (one look at it, not
// following a link), one of an earlier version. The listing is read with the C library's
// readdir, on a descriptor of its own.
std::vector<leftover> likely_leftovers(int folder) {
    std::vector<leftover> found;
    int scan = sys_calls.openat(folder, ".", O_RDONLY | O_DIRECTORY | open_flags, 0);
    if (scan < 0) return found;
    // fdopendir and readdir are made directly: a listing that cannot be read clears nothing,
    // and clearing is a courtesy to later runs.
    DIR* listing = fdopendir(scan);
    if (listing == nullptr) {
        sys_calls.close(scan);
        return found;
    }
    int looked = 0;
    while (struct dirent* entry = readdir(listing)) {
        long long pid = 0;
        const temp_maker maker = temporary_maker(entry->d_name, pid);
        if (maker == not_a_temporary) continue;
        if (++looked > most_names_looked_at) break;
        if (maker == made_here && !process_gone(pid)) continue;
        if (maker == made_elsewhere) {
            struct stat st;
            // The clock cannot fail in a way a run must survive: called directly.
            if (sys_calls.fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
                static_cast<long long>(time(nullptr)) - static_cast<long long>(st.st_mtime) <= elsewhere_stale_seconds)
                continue;
        }
        found.push_back({entry->d_name, maker});
        if (found.size() >= most_files_judged) break;
    }
    closedir(listing);
    return found;
}

// Removes the file if it is a leftover, judged on the file itself, opened without following a
// link: a regular file free of locks (a locked one is being written; where the file system has
// no locks nothing can be told, and it is left), still the file at the name, and for another
// machine's, unchanged for a day as opened.
void remove_if_leftover(int dir, const leftover& l) {
    int fd = sys_calls.openat(dir, l.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | open_flags, 0);
    if (fd < 0) return;
    struct stat opened, named;
    bool stale = sys_calls.fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                 sys_calls.flock(fd, LOCK_SH | LOCK_NB) == 0 &&
                 sys_calls.fstatat(dir, l.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                 named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    if (stale && l.maker == made_elsewhere)
        stale = static_cast<long long>(time(nullptr)) - static_cast<long long>(opened.st_mtime) > elsewhere_stale_seconds;
    if (stale) sys_calls.unlinkat(dir, l.name.c_str(), 0);
    sys_calls.close(fd);
}

// Removes the temporary files in the folder whose writers are gone, and only those, within the
// bounds above. Each few are judged and removed under the folder's lock, which every run takes
// while it makes or names temporary files there; a lock someone else holds ends the clearing
// (it is a courtesy: the rest stays).
void clear_stale_temporaries(int folder) {
    const std::vector<leftover> found = likely_leftovers(folder);
    for (std::size_t at = 0; at < found.size(); at += judged_under_one_lock) {
        folder_lock lock = lock_folder(folder, false);
        if (lock.dir < 0) return;
        for (std::size_t i = at; i < found.size() && i < at + judged_under_one_lock; ++i) remove_if_leftover(lock.dir, found[i]);
        unlock_folder(lock.dir);
    }
}

// Each folder is cleared once in a run.
void clear_once(int folder) {
    const folder_id id = id_of(folder);
    if (id != folder_id(0, 0) && state.cleared_folders.insert(id).second) clear_stale_temporaries(folder);
}

// A number no one can guess, below 10^18 (the kernel's random bytes; where they cannot be had
// without waiting, the clock's nanoseconds mixed with the process's addresses).
unsigned long long unguessable_number() {
    unsigned long long r = 0;
    if (sys_calls.random_bytes(&r, sizeof r) != static_cast<ssize_t>(sizeof r)) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        r = (static_cast<unsigned long long>(now.tv_sec) << 30) ^ static_cast<unsigned long long>(now.tv_nsec) ^
            reinterpret_cast<unsigned long long>(&now);
        r *= 0x9E3779B97F4A7C15ull;
    }
    return r % 1000000000000000000ull;
}

void forget_temp() {
    sigset_t before = hold_ending_signals();
    state.fd = -1;
    state.folder = -1;
    remove_on_ending_signal(-1, nullptr);
    release_ending_signals(before);
}

}  // namespace

// This machine as it stands in temporary names: its host name made safe for a file name (at most
// 64 bytes; "host" when unknown), then '-' and the hash of its identity where there is one.
// People can still read whose file it is.
const std::string& machine_name() {
    static const std::string name = [] {
        char buf[256] = {};
        std::string safe;
        // Made directly: without a host name the machine is "host", still told apart by its hash.
        if (gethostname(buf, sizeof buf - 1) == 0) {
            for (const char* p = buf; *p != '\0' && safe.size() < 64; ++p) {
                char c = *p;
                bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                            c == '-' || c == '_';
                safe += keep ? c : '_';
            }
        }
        if (safe.empty()) safe = "host";
        std::string id = identity_hash();
        return id.empty() ? safe : safe + "-" + id;
    }();
    return name;
}

void forget_temporary_state() {
    state.busy_folders.clear();
    state.cleared_folders.clear();
}

int create_under_temporary_name(int folder) {
    catch_ending_signals();
    clear_once(folder);
    folder_lock lock = lock_folder(folder);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char name[sizeof state.name];
        int n = std::snprintf(name, sizeof name, "%s%s-%ld-%llu.tmp", temp_prefix, machine_name().c_str(),
                              static_cast<long>(getpid()), unguessable_number());
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof name) break;
        sigset_t before = hold_ending_signals();
        fd = sys_calls.openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | open_flags, 0600);
        int error = errno;
        if (fd >= 0) {
            std::memcpy(state.name, name, static_cast<std::size_t>(n) + 1);
            state.fd = fd;
            state.folder = folder;
            remove_on_ending_signal(folder, state.name);
        }
        release_ending_signals(before);
        if (fd < 0 && error != EEXIST) break;
    }
    // Held for the file's whole life; where the file system has no locks, it goes without.
    if (fd >= 0) sys_calls.flock(fd, LOCK_EX | LOCK_NB);
    unlock_folder(lock.dir);
    return fd;
}

bool is_temporary_list(int fd) { return fd >= 0 && fd == state.fd; }

void remove_temporary_name() {
    if (state.fd < 0) return;
    sys_calls.unlinkat(state.folder, state.name, 0);
    forget_temp();
}

// Gives the temporary file the name, never replacing anything: an atomic rename that will not
// replace where the file system has one, else a hard link, else (file systems with neither, as
// FAT ones through FUSE) a look and a plain rename under the folder's lock, so that no other run
// can take the name in between. Without that lock (someone else holds it) the rename could
// replace a list: the naming fails instead.
naming_result name_temporary(int folder, const char* name) {
    int r = sys_calls.rename_noreplace(folder, state.name, folder, name);
    if (r == 0) {
        forget_temp();
        return list_named;
    }
    if (errno == EEXIST) return list_name_taken;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return list_name_failed;
    r = sys_calls.linkat(folder, state.name, folder, name, 0);
    if (r == 0) {
        remove_temporary_name();
        return list_named;
    }
    if (errno == EEXIST) return list_name_taken;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return list_name_failed;
    folder_lock lock = lock_folder(folder);
    if (lock.busy) return list_name_failed;
    naming_result named = list_name_taken;
    struct stat st;
    if (sys_calls.fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        if (sys_calls.renameat(folder, state.name, folder, name) == 0) {
            forget_temp();
            named = list_named;
        } else {
            named = errno == EEXIST ? list_name_taken : list_name_failed;
        }
    }
    unlock_folder(lock.dir);
    return named;
}
