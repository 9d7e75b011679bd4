// The system calls faked for the fault tests, run in this process: each fake does what the plan
// says, and counts.
#include "fault_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file_conversion.h"
#include "posix_calls.h"
#include "in_process_run.h"
#include "process_runner.h"
#include "program_driver.h"
#include "test_support.h"
#include "transcript.h"

// Runs the whole program in this process with its table of system calls swapped for fakes, then
// puts the real table back. Most fakes consult the shared plan, note what they saw there, and pass
// the call on to real_sys_calls unless it is to fail. Descriptors of files created through
// fake_open go into list_fds, by which fake_write and fake_close tell list files from other
// output. The plan is filled before run_with_faults and read after it; nothing here resets it, so
// counts carry over until a fresh plan is assigned.
fault_plan plan;

namespace {

// The path a name relative to a folder's descriptor stands for.
std::string full_path(int dir, const char* name) {
    if (dir == AT_FDCWD || name[0] == '/') return name;
    char link[64], folder[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    ssize_t n = readlink(link, folder, sizeof folder);
    // readlink adds no terminating zero, so the length must come from n.
    return n > 0 ? std::string(folder, static_cast<std::size_t>(n)) + "/" + name : std::string(name);
}

int fake_open(int dir, const char* name, int flags, mode_t mode) {
    ++plan.file_calls;
    const std::string path = full_path(dir, name);
    // O_TMPFILE contains the O_DIRECTORY bit, so all its bits are compared; otherwise opening a
    // folder would pass for an unnamed file.
    bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    if (unnamed && plan.no_unnamed_files != 0) {
        errno = plan.no_unnamed_files;
        return -1;
    }
    if (unnamed || (flags & O_CREAT)) {
        int fd = real_sys_calls.openat(dir, name, flags, mode);
        if (fd >= 0) plan.list_fds.insert(fd);
        return fd;
    }
    plan.opened.push_back(path);
    if ((flags & (O_DIRECTORY | O_PATH)) == 0) {
        if ((flags & O_NONBLOCK) == 0) ++plan.blocking_opens;
        // With 3, three opens are refused and the fourth goes on; -1 is never counted down, so the
        // refusals never end.
        if ((flags & O_NONBLOCK) != 0 && plan.lease_opens != 0) {
            if (plan.lease_opens > 0) --plan.lease_opens;
            errno = EWOULDBLOCK;
            return -1;
        }
    }
    if (path == plan.unreadable) {
        errno = EACCES;
        return -1;
    }
    if (path == plan.vanished) {
        errno = ENOENT;
        return -1;
    }
    return real_sys_calls.openat(dir, name, flags, mode);
}

ssize_t fake_read(int fd, void* buf, size_t n) {
    // The count is at least 1 here, so a fail_read of 0 never matches, and one set to 2 fails the
    // second read alone.
    if (++plan.reads == plan.fail_read) {
        errno = EIO;
        return -1;
    }
    return real_sys_calls.read(fd, buf, n);
}

// Positioned reads come from several threads at once: this looks only at the plan's fixed fields.
ssize_t fake_pread(int fd, void* buf, size_t n, off_t offset) {
    long long end = static_cast<long long>(offset) + static_cast<long long>(n);
    // An offset past the shortened end gives a length of 0, which reads as end of file, not a
    // negative size.
    if (plan.pread_ends_at >= 0 && end > plan.pread_ends_at) end = offset > plan.pread_ends_at ? offset : plan.pread_ends_at;
    // A read that crosses the failing offset stops short of it: failing at 100, a read of 80 bytes
    // at 60 asks for 40, and the next one, at 100, gets EIO.
    if (plan.pread_fails_at >= 0 && end > plan.pread_fails_at) {
        if (offset >= plan.pread_fails_at) {
            errno = EIO;
            return -1;
        }
        end = plan.pread_fails_at;
    }
    return real_sys_calls.pread(fd, buf, static_cast<size_t>(end - offset), offset);
}

ssize_t fake_write(int fd, const void* buf, size_t n) {
    // Writes to other descriptors are not counted, so the program's printed text does not shift
    // the numbering of list writes.
    if (plan.list_fds.count(fd) != 0) {
        ++plan.writes;
        if (plan.writes == 1)
            for (const std::string& name : plan.appear) write_bytes(name, "appeared");
        if (plan.writes == 1 && !plan.swap_folder.empty()) {
            if (rename(plan.swap_folder.c_str(), (plan.swap_folder + ".old").c_str()) != 0 ||
                symlink(plan.swap_to.c_str(), plan.swap_folder.c_str()) != 0)
                std::abort();
        }
        if (plan.writes == 1 && plan.stop_in_write >= 0) {
            (void)!real_sys_calls.write(plan.stop_in_write, "w", 1);
            // pause returns after a handled signal, hence the loop: only the end of the process
            // leaves it.
            for (;;) pause();
        }
        // Files the plan itself made may include the watched name, so the look counts only when
        // none were to appear.
        if (!plan.watched.empty() && access(plan.watched.c_str(), F_OK) == 0 && plan.appear.empty())
            plan.watched_seen = true;
        if (!plan.folder.empty() && temporary_name_in(plan.folder)) plan.temp_seen = true;
        // Tested before the numbered cases: with short_list_write at 2, a second write of 100
        // bytes returns 50 and the next on that descriptor gets ENOSPC, unless the plan lets it
        // recover.
        if (fd == plan.short_fd && !plan.short_then_recover) {
            errno = ENOSPC;
            return -1;
        }
        if (plan.writes == plan.short_list_write && n > 1) {
            plan.short_fd = fd;
            return real_sys_calls.write(fd, buf, n / 2);
        }
        if (plan.writes == plan.fail_list_write) {
            errno = ENOSPC;
            return -1;
        }
    }
    return real_sys_calls.write(fd, buf, n);
}

// A naming call's result, once the plan's step after the first naming has run.
int named(int result) {
    if (result == 0 && plan.after_naming) {
        int saved = errno;
        std::function<void()> step = plan.after_naming;
        // Emptied before the step runs, so it runs once even if it names a file through these
        // fakes; the local copy keeps it alive.
        plan.after_naming = nullptr;
        step();
        errno = saved;
    }
    return result;
}

int fake_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (flags & AT_EMPTY_PATH) {
        ++plan.descriptor_links;
        if (plan.no_descriptor_links) {
            errno = ENOENT;
            return -1;
        }
    }
    // Only links made from a temporary name are refused; one from a descriptor or a /proc path
    // still goes through.
    if (plan.no_hard_links && std::string(from).find(".zanpiku-") != std::string::npos) {
        errno = EPERM;
        return -1;
    }
    return named(real_sys_calls.linkat(from_dir, from, to_dir, to, flags));
}

int fake_rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
    if (plan.no_noreplace) {
        errno = EINVAL;
        return -1;
    }
    return named(real_sys_calls.rename_noreplace(from_dir, from, to_dir, to));
}

int fake_can_read(int dir, const char* name) {
    if (full_path(dir, name) == plan.unreadable) {
        errno = EACCES;
        return -1;
    }
    return real_sys_calls.can_read(dir, name);
}

void fake_sleep_ms(long ms) { plan.slept_ms += ms; }

int fake_kill(pid_t pid, int sig) {
    ++plan.file_calls;
    ++plan.kill_calls;
    auto found = plan.kill_errors.find(static_cast<long>(pid));
    if (found == plan.kill_errors.end()) return real_sys_calls.kill(pid, sig);
    errno = found->second;
    return -1;
}

int fake_flock(int fd, int operation) {
    ++plan.file_calls;
    if (plan.no_locks) {
        errno = ENOLCK;
        return -1;
    }
    int r = real_sys_calls.flock(fd, operation);
    struct stat st;
    if (r == 0 && (operation & LOCK_EX) && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        plan.folder_lock_fd = fd;
        // Taken after the flock itself was counted: if that was call 10 and the close is call 14,
        // the lock's figure is 4, the close included.
        plan.calls_at_lock = plan.file_calls;
    }
    return r;
}

int fake_close(int fd) {
    ++plan.file_calls;
    if (fd == plan.folder_lock_fd) {
        plan.most_calls_under_lock = std::max(plan.most_calls_under_lock, plan.file_calls - plan.calls_at_lock);
        plan.folder_lock_fd = -1;
    }
    // Forgotten before the real close, since the system may hand the same number out again at
    // once.
    bool list = plan.list_fds.erase(fd) != 0;
    if (list) plan.watched.clear();  // it named the first list file
    if (fd == plan.short_fd) plan.short_fd = -1;
    int r = real_sys_calls.close(fd);
    // The descriptor is really closed by now, so a reported EIO leaks nothing; only list files
    // advance the count.
    if (list && ++plan.closes == plan.fail_list_close) {
        errno = EIO;
        return -1;
    }
    return r;
}

}  // namespace

bool temporary_name_in(const std::string& folder) {
    for (const auto& entry : snapshot(folder))
        if (entry.first.find(".zanpiku-") != std::string::npos) return true;
    return false;
}

std::string run_with_faults(std::vector<std::string> args) {
    // Starting from the real table keeps every call not replaced below real.
    sys_calls = real_sys_calls;
    sys_calls.openat = fake_open;
    sys_calls.read = fake_read;
    sys_calls.pread = fake_pread;
    sys_calls.write = fake_write;
    sys_calls.close = fake_close;
    sys_calls.linkat = fake_linkat;
    sys_calls.flock = fake_flock;
    sys_calls.rename_noreplace = fake_rename_noreplace;
    sys_calls.can_read = fake_can_read;
    sys_calls.sleep_ms = fake_sleep_ms;
    sys_calls.kill = fake_kill;
    std::string out = run_in_process(args).out;
    sys_calls = real_sys_calls;
    return out;
}

const std::string banner_start = "***Zanpiku***\n";

// Only the words are converted; the path goes in byte for byte.
std::string line(const std::string& path, const std::string& words_utf8) { return " " + path + to_cp932(words_utf8); }

// A count of zero leaves its part out, so counts(2, 0) holds the successes and the newline alone.
std::string counts(int good, int bad) {
    std::string s;
    if (good > 0) s += successes(good);
    if (bad > 0) s += failures(bad);
    return to_cp932(s + "\n");
}

std::string after_banner(const std::string& out) {
    std::size_t at = out.find("\n\n");
    // Without a blank line the whole output is returned, so a failed comparison shows all of it.
    return at == std::string::npos ? out : out.substr(at + 2);
}
