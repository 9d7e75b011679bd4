// Every system call of a conversion fails in turn, through the POSIX back end's table of calls:
// the 1st call fails, then the 2nd, and so on until a run makes fewer calls than that, for a
// small source, a large one scanned in pieces, one whose list name is taken, and a folder
// without unnamed files. Each run must end as the rules say: each file converted whole or
// reported with one failure line and leaving no list, the exit status telling whether any
// failed, nothing else in the folder. An interrupted call (EINTR) is tried again, a temporary
// name that exists already (EEXIST) gives way to the next, and a thread or memory that cannot
// be had sends the scan back to one go: every such run converts both files whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "every_call_outcome.h"
#include "in_process_run.h"
#include "posix_calls.h"
#include "process_runner.h"
#include "test_support.h"
#include "transcript.h"

namespace {

enum call_kind { c_open, c_read, c_pread, c_write, c_close, c_fstat, c_fstatat, c_access, c_readlinkat, c_linkat,
                 c_rename, c_rename_noreplace, c_unlinkat, c_dup, c_flock, c_fchown, c_fchmod, c_fgetxattr,
                 c_fsetxattr, c_fremovexattr, c_kill, c_random, c_thread, c_alloc };
const char* const call_names[] = {"openat",    "read",       "pread",     "write",     "close",     "fstat",
                                  "fstatat",   "faccessat",  "readlinkat", "linkat",   "renameat",  "renameat2",
                                  "unlinkat",  "dup",        "flock",     "fchown",    "fchmod",    "fgetxattr",
                                  "fsetxattr", "fremovexattr", "kill",    "getrandom", "pthread_create", "allocation"};

struct turn_plan {
    std::atomic<bool> active{false};  // a run is going on: its calls are counted
    std::atomic<long> calls{0};
    long fail_at = 0;        // the call of this number fails (0: none)
    bool interrupt = false;  // ... with EINTR, and only a call that may be interrupted
    std::atomic<int> failed{-1};  // the kind of call that failed
    bool no_unnamed_files = false;
    std::atomic<long> reads_at{0};  // reads at a position: the scan went in pieces
    std::atomic<long> names_refused{0};  // temporary names refused with EEXIST, over all runs
};
turn_plan turn;

// The error each call gives here: what a disk, a full file system, a share or a busy system
// really returns.
int error_of(call_kind kind) {
    switch (kind) {
        case c_write: return ENOSPC;
        case c_flock: return ENOLCK;
        case c_linkat: return EXDEV;
        case c_thread: return EAGAIN;
        case c_alloc: return ENOMEM;
        default: return EIO;
    }
}

// Counts the call; true, with errno set, when it is the one to fail. In the second round only
// a call that may be interrupted fails, with EINTR, or the creation of a temporary name, with
// EEXIST: another file holds that name already.
bool fails_now(call_kind kind, bool temporary_name = false) {
    if (!turn.active) return false;
    long n = ++turn.calls;
    if (n != turn.fail_at) return false;
    bool may_be_interrupted = kind == c_read || kind == c_pread || kind == c_write || kind == c_flock;
    if (turn.interrupt && !may_be_interrupted && !temporary_name) {
        turn.fail_at = n + 1;  // the next call is interrupted instead
        return false;
    }
    turn.failed = kind;
    if (turn.interrupt && temporary_name) ++turn.names_refused;
    errno = !turn.interrupt ? error_of(kind) : temporary_name ? EEXIST : EINTR;
    return true;
}

}  // namespace

// The program asks for memory only with nothrow new (and falls back where none is to be had):
// those requests are counted and failed in turn like the calls. They are served by the plain
// operator new, so that every delete (and a sanitizer's bookkeeping) matches.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (fails_now(c_alloc)) return nullptr;
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (fails_now(c_alloc)) return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

int t_open(int d, const char* p, int flags, mode_t mode) {
    if (turn.no_unnamed_files && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const bool temporary_name = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) &&
                                (std::strncmp(p, ".zanpiku-", 9) == 0 || std::strstr(p, "/.zanpiku-"));
    return fails_now(c_open, temporary_name) ? -1 : real_sys_calls.openat(d, p, flags, mode);
}
ssize_t t_read(int fd, void* b, size_t n) { return fails_now(c_read) ? -1 : real_sys_calls.read(fd, b, n); }
ssize_t t_pread(int fd, void* b, size_t n, off_t at) {
    ++turn.reads_at;
    return fails_now(c_pread) ? -1 : real_sys_calls.pread(fd, b, n, at);
}
ssize_t t_write(int fd, const void* b, size_t n) { return fails_now(c_write) ? -1 : real_sys_calls.write(fd, b, n); }
int t_close(int fd) {
    if (!fails_now(c_close)) return real_sys_calls.close(fd);
    real_sys_calls.close(fd);  // Linux lets the descriptor go even when close reports an error
    errno = EIO;
    return -1;
}
int t_fstat(int fd, struct stat* st) { return fails_now(c_fstat) ? -1 : real_sys_calls.fstat(fd, st); }
int t_fstatat(int d, const char* p, struct stat* st, int f) {
    return fails_now(c_fstatat) ? -1 : real_sys_calls.fstatat(d, p, st, f);
}
int t_can_read(int d, const char* p) { return fails_now(c_access) ? -1 : real_sys_calls.can_read(d, p); }
ssize_t t_readlinkat(int d, const char* p, char* b, size_t n) {
    return fails_now(c_readlinkat) ? -1 : real_sys_calls.readlinkat(d, p, b, n);
}
int t_linkat(int a, const char* b, int c, const char* d, int e) {
    return fails_now(c_linkat) ? -1 : real_sys_calls.linkat(a, b, c, d, e);
}
int t_renameat(int a, const char* b, int c, const char* d) {
    return fails_now(c_rename) ? -1 : real_sys_calls.renameat(a, b, c, d);
}
int t_rename_noreplace(int a, const char* b, int c, const char* d) {
    return fails_now(c_rename_noreplace) ? -1 : real_sys_calls.rename_noreplace(a, b, c, d);
}
int t_unlinkat(int d, const char* n, int f) { return fails_now(c_unlinkat) ? -1 : real_sys_calls.unlinkat(d, n, f); }
int t_dup(int fd) { return fails_now(c_dup) ? -1 : real_sys_calls.dup(fd); }
int t_flock(int fd, int op) { return fails_now(c_flock) ? -1 : real_sys_calls.flock(fd, op); }
int t_fchown(int fd, uid_t u, gid_t g) { return fails_now(c_fchown) ? -1 : real_sys_calls.fchown(fd, u, g); }
int t_fchmod(int fd, mode_t m) { return fails_now(c_fchmod) ? -1 : real_sys_calls.fchmod(fd, m); }
ssize_t t_fgetxattr(int fd, const char* n, void* v, size_t s) {
    return fails_now(c_fgetxattr) ? -1 : real_sys_calls.fgetxattr(fd, n, v, s);
}
int t_fsetxattr(int fd, const char* n, const void* v, size_t s, int f) {
    return fails_now(c_fsetxattr) ? -1 : real_sys_calls.fsetxattr(fd, n, v, s, f);
}
int t_fremovexattr(int fd, const char* n) { return fails_now(c_fremovexattr) ? -1 : real_sys_calls.fremovexattr(fd, n); }
int t_kill(pid_t p, int sig) { return fails_now(c_kill) ? -1 : real_sys_calls.kill(p, sig); }
ssize_t t_random(void* b, size_t n) { return fails_now(c_random) ? -1 : real_sys_calls.random_bytes(b, n); }
// Waits are not calls that fail; they pass at once.
void t_sleep_ms(long) {}
int t_create_thread(pthread_t* id, const pthread_attr_t* attr, void* (*fn)(void*), void* arg) {
    return fails_now(c_thread) ? EAGAIN : real_sys_calls.create_thread(id, attr, fn, arg);
}

in_process_result run_in_turn(const std::vector<std::string>& args) {
    sys_calls = {t_open,      t_read,      t_pread,   t_write,    t_close,      t_fstat,
                 t_fstatat,   t_can_read,  t_readlinkat, t_linkat, t_renameat, t_rename_noreplace,
                 t_unlinkat,  t_dup,       t_flock,   t_fchown,   t_fchmod,     t_fgetxattr,
                 t_fsetxattr, t_fremovexattr, t_kill, t_random,   t_sleep_ms,   t_create_thread};
    turn.active = true;
    in_process_result r = run_in_process(args);
    turn.active = false;
    sys_calls = real_sys_calls;
    return r;
}

// Files this large are compared by size and time of change: the program opens sources only to
// read them, and the large source would otherwise be read twice in each of hundreds of runs.
constexpr long long sources_by_time = 1 << 20;

class EveryCall : public ::testing::Test {
protected:
    void TearDown() override { sys_calls = real_sys_calls; }

    // Runs the scenario with the call numbered fail_at failing; false when no call of that
    // number came (the run went through untouched).
    bool run_failing(const every_call_scenario& s, long fail_at, bool interrupt) {
        const std::string dir = make_temp_dir();
        // The source is written once and linked into each run's folder.
        if (link(source_file.c_str(), (dir + "/page.txt").c_str()) != 0) write_bytes(dir + "/page.txt", s.source);
        write_bytes(dir + "/" + good_name, good_source);
        if (s.taken != nullptr) write_bytes(dir + "/" + s.taken, "someone else's");
        const std::map<std::string, std::string> before = snapshot(dir, sources_by_time);
        turn.calls = 0;
        turn.reads_at = 0;
        turn.fail_at = fail_at;
        turn.interrupt = interrupt;
        turn.failed = -1;
        turn.no_unnamed_files = s.no_unnamed_files;
        in_process_result r = run_in_turn({dir + "/page.txt", dir + "/" + good_name});
        const bool reached = turn.calls >= fail_at;
        const int failed_kind = turn.failed;
        SCOPED_TRACE(call_trace(s, fail_at, failed_kind >= 0 ? call_names[failed_kind] : nullptr,
                                interrupt ? " interrupted (EINTR, or EEXIST for a temporary name)" : " failed"));
        // A thread or memory that cannot be had only takes the scan back to one go.
        const bool recovers = interrupt || failed_kind < 0 || failed_kind == c_thread || failed_kind == c_alloc;
        const bool removal_failed = failed_kind == c_unlinkat;
        check_every_call_outcome(s, dir, '/', before, snapshot(dir, sources_by_time), r.out, r.status,
                                 {recovers, removal_failed, false});
        remove_tree(dir);
        return reached;
    }

    void every_call(const every_call_scenario& s, bool in_pieces = false) {
        const std::string sources = make_temp_dir();
        source_file = sources + "/page.txt";
        write_bytes(source_file, s.source);
        if (in_pieces) {
            run_failing(s, 0, false);
            EXPECT_GT(turn.reads_at.load(), 0) << "the source was not scanned in pieces";
        }
        long n = 1;
        while (run_failing(s, n, false) && !HasFatalFailure() && n < 5000) ++n;
        EXPECT_GT(n, 5) << "too few calls: the seam is not in use";
        n = 1;
        while (run_failing(s, n, true) && !HasFatalFailure() && n < 5000) ++n;
        remove_tree(sources);
    }

    std::string source_file;
};

TEST_F(EveryCall, SmallSource) { every_call(make_scenario("small source", spaced_addresses(3000), nullptr, false)); }

// Addresses close together at the start make the scan go in pieces; sparse ones after it keep
// the list to a few writes, while the reads are many, on several threads.
TEST_F(EveryCall, LargeSourceInPieces) {
    const every_call_scenario s =
        make_scenario("large source", spaced_addresses(1u << 18) + spaced_addresses(9u << 20, 4000), nullptr, false);
    every_call(s, true);
}


// A UTF-16 text, small and in pieces: every call, each read among them, fails in turn.
TEST_F(EveryCall, Utf16Source) {
    every_call(make_scenario("UTF-16 source", utf16_file(units_of(spaced_addresses(3000)), false), nullptr, false));
}

TEST_F(EveryCall, Utf16SourceInPieces) {
    const std::string text = spaced_addresses(1u << 18) + spaced_addresses(9u << 20, 4000);
    every_call(make_scenario("UTF-16 source in pieces", utf16_file(units_of(text), true), nullptr, false), true);
}

// A gzip stream, its members and a tar archive inside: every call, each read among them, fails
// in turn, small and large.
TEST_F(EveryCall, ZipSource) {
    every_call(zip_scenario("zip source", spaced_addresses(3000), spaced_addresses(2000)));
    every_call(zip_scenario("large zip source", spaced_addresses(3u << 20, 400), spaced_addresses(1u << 20, 300)));
}

TEST_F(EveryCall, GzipSource) {
    every_call(gzip_scenario("gzip source", spaced_addresses(3000), spaced_addresses(2000)));
    every_call(gzip_scenario("large gzip source", spaced_addresses(3u << 20, 400), spaced_addresses(1u << 20, 300)));
}

TEST_F(EveryCall, ListNameTaken) { every_call(make_scenario("list name taken", spaced_addresses(3000), "page.lst", false)); }

TEST_F(EveryCall, FolderWithoutUnnamedFiles) {
    turn.names_refused = 0;
    every_call(make_scenario("no unnamed files", spaced_addresses(3000), nullptr, true));
    every_call(make_scenario("no unnamed files, name taken", spaced_addresses(3000), "page.lst", true));
    EXPECT_GT(turn.names_refused.load(), 0) << "no temporary name was refused";
}

}  // namespace
