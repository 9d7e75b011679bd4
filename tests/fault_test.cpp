// Faults injected through the system-call seam: read, write, flush and close errors, short
// writes, failing probes and a name that appears between the probe and the creation. Each must
// end as a counted failure with the right line, no partial list file, and the next file done.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "cpu_quota.h"
#include "file_conversion.h"
#include "posix_calls.h"
#include "in_process_run.h"
#include "process_runner.h"
#include "program_driver.h"
#include "test_support.h"
#include "transcript.h"

namespace {

// What the fake calls do: each counts its calls and fails the one numbered in the plan.
struct fault_plan {
    int fail_read = 0;         // the Nth read fails with EIO
    long long pread_fails_at = -1;  // a positioned read of this offset fails with EIO
    long long pread_ends_at = -1;   // positioned reads find the file ending here (it shrank)
    int fail_list_write = 0;   // the Nth write to a list file fails with ENOSPC
    int short_list_write = 0;  // the Nth write to a list file writes half, then the next fails
    bool short_then_recover = false;  // after the short write, the rest goes through
    int fail_list_close = 0;   // the Nth close of a list file fails with EIO
    std::string unreadable;    // every open for reading of this file, and every look whether it could be read, fails with EACCES
    std::vector<std::string> opened;  // every path opened other than to create a file
    std::string vanished;      // ... of this one with ENOENT, as after a stale cache of names
    int no_unnamed_files = 0;  // an open for an unnamed file fails with this error
    bool no_noreplace = false; // the file system has no rename that refuses to replace (EINVAL)
    bool no_hard_links = false;  // ... nor hard links (EPERM), as FAT file systems through FUSE
    bool no_descriptor_links = false;  // links by descriptor are refused (ENOENT), as before Linux 6.10
    int descriptor_links = 0;  // links by descriptor tried
    bool no_locks = false;     // every lock fails with ENOLCK
    int lease_opens = 0;       // this many opens for reading without waiting say EAGAIN, as under a lease (-1: all)
    int blocking_opens = 0;    // opens for reading that would wait
    long slept_ms = 0;         // the waits of the run, added up (none is really waited)
    std::map<long, int> kill_errors;  // the error kill answers for these processes (others: the real answer)
    std::vector<std::string> appear;  // these files are made at the first write to a list file
    std::string watched;       // a name that must not exist while the first list file is written
    bool watched_seen = false; // ... and did
    bool temp_seen = false;    // a temporary name stood in the folder while a list was written
    std::string folder;
    std::string swap_folder, swap_to;  // at the first list write, this folder is moved aside and a link to swap_to put in its place
    int stop_in_write = -1;    // at the first list write, say so on this pipe and wait there
    int reads = 0, writes = 0, closes = 0;
    int short_fd = -1;  // the list file that got the short write
    std::set<int> list_fds;
};

fault_plan plan;

// True when a temporary list name stands in the folder.
bool temporary_name_in(const std::string& folder) {
    for (const auto& entry : snapshot(folder))
        if (entry.first.find(".zanpiku-") != std::string::npos) return true;
    return false;
}

// The path a name relative to a folder's descriptor stands for.
std::string full_path(int dir, const char* name) {
    if (dir == AT_FDCWD || name[0] == '/') return name;
    char link[64], folder[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    ssize_t n = readlink(link, folder, sizeof folder);
    return n > 0 ? std::string(folder, static_cast<std::size_t>(n)) + "/" + name : std::string(name);
}

int fake_open(int dir, const char* name, int flags, mode_t mode) {
    const std::string path = full_path(dir, name);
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
    if (++plan.reads == plan.fail_read) {
        errno = EIO;
        return -1;
    }
    return real_sys_calls.read(fd, buf, n);
}

// Positioned reads come from several threads at once: this looks only at the plan's fixed fields.
ssize_t fake_pread(int fd, void* buf, size_t n, off_t offset) {
    long long end = static_cast<long long>(offset) + static_cast<long long>(n);
    if (plan.pread_ends_at >= 0 && end > plan.pread_ends_at) end = offset > plan.pread_ends_at ? offset : plan.pread_ends_at;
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
            for (;;) pause();
        }
        if (!plan.watched.empty() && access(plan.watched.c_str(), F_OK) == 0 && plan.appear.empty())
            plan.watched_seen = true;
        if (!plan.folder.empty() && temporary_name_in(plan.folder)) plan.temp_seen = true;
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

int fake_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (flags & AT_EMPTY_PATH) {
        ++plan.descriptor_links;
        if (plan.no_descriptor_links) {
            errno = ENOENT;
            return -1;
        }
    }
    if (plan.no_hard_links && std::string(from).find(".zanpiku-") != std::string::npos) {
        errno = EPERM;
        return -1;
    }
    return real_sys_calls.linkat(from_dir, from, to_dir, to, flags);
}

int fake_rename_noreplace(int from_dir, const char* from, int to_dir, const char* to) {
    if (plan.no_noreplace) {
        errno = EINVAL;
        return -1;
    }
    return real_sys_calls.rename_noreplace(from_dir, from, to_dir, to);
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
    auto found = plan.kill_errors.find(static_cast<long>(pid));
    if (found == plan.kill_errors.end()) return real_sys_calls.kill(pid, sig);
    errno = found->second;
    return -1;
}

int fake_flock(int fd, int operation) {
    if (plan.no_locks) {
        errno = ENOLCK;
        return -1;
    }
    return real_sys_calls.flock(fd, operation);
}

int fake_close(int fd) {
    bool list = plan.list_fds.erase(fd) != 0;
    if (list) plan.watched.clear();  // it named the first list file
    if (fd == plan.short_fd) plan.short_fd = -1;
    int r = real_sys_calls.close(fd);
    if (list && ++plan.closes == plan.fail_list_close) {
        errno = EIO;
        return -1;
    }
    return r;
}

// Runs the whole program on the arguments with the calls faked, and returns what it printed.
std::string run_with_faults(std::vector<std::string> args) {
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

// The code-page-932 texts, as written when no locale was read.
const std::string banner_start = "***Zanpiku***\n";
// A failure line, its words written out here and converted by the system, not taken from the
// program's own table.
std::string line(const std::string& path, const std::string& words_utf8) { return " " + path + to_cp932(words_utf8); }
std::string counts(int good, int bad) {
    std::string s;
    if (good > 0) s += successes(good);
    if (bad > 0) s += failures(bad);
    return to_cp932(s + "\n");
}
// The output after the banner.
std::string after_banner(const std::string& out) {
    std::size_t at = out.find("\n\n");
    return at == std::string::npos ? out : out.substr(at + 2);
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        plan = fault_plan();
        dir = make_temp_dir();
        // Bigger than one read block, with addresses all through it.
        std::string big;
        while (big.size() < (600u << 10)) big += "text ftp://host/" + std::to_string(big.size()) + " more\r\n";
        write_bytes(path("bad.txt"), big);
        write_bytes(path("good.txt"), "mms://fine ");
    }
    void TearDown() override {
        sys_calls = real_sys_calls;
        remove_tree(dir);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }

    // Runs bad.txt then good.txt and checks the shared outcome: the first failed with line,
    // left no list file, and the second was converted whole.
    void expect_first_failed(const std::string& failure_line) {
        std::string out = run_with_faults({path("bad.txt"), path("good.txt")});
        std::string expected = path("bad.txt") + "\n" + failure_line + path("good.txt") + "\n" + counts(1, 1);
        EXPECT_BYTES("", expected, after_banner(out));
        EXPECT_FALSE(exists("bad.lst")) << "a partial list file was left behind";
        EXPECT_EQ("mms://fine\r\n", read_bytes(path("good.lst")));
    }

    std::string dir;
};

struct fault_case {
    const char* what;
    int fail_read, fail_list_write, short_list_write, fail_list_close;
    bool small_source;     // a list small enough to be written once, at the end (the flush)
    const char* named;     // the file the failure line names
    std::string words;
};

TEST_F(Faults, EachFaultFailsOneFileAndLeavesNoPartialList) {
    const fault_case cases[] = {
        {"read error in the middle of a source", 2, 0, 0, 0, false, "bad.txt", read_failed_utf8},
        {"read error at the first read", 1, 0, 0, 0, false, "bad.txt", read_failed_utf8},
        {"write error on the list file", 0, 3, 0, 0, false, "bad.lst", write_failed_utf8},
        {"short write, then a full disk", 0, 0, 2, 0, false, "bad.lst", write_failed_utf8},
        {"failing flush of a small list", 0, 1, 0, 0, true, "bad.lst", write_failed_utf8},
        {"failing close of the list file", 0, 0, 0, 1, false, "bad.lst", write_failed_utf8},
    };
    const std::string big = read_bytes(path("bad.txt"));
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(path("good.lst").c_str());
        write_bytes(path("bad.txt"), c.small_source ? "ftp://only " : big);
        plan = fault_plan();
        plan.fail_read = c.fail_read;
        plan.fail_list_write = c.fail_list_write;
        plan.short_list_write = c.short_list_write;
        plan.fail_list_close = c.fail_list_close;
        expect_first_failed(line(path(c.named), c.words));
    }
}

// A large source is scanned in pieces on several threads, read at positions: a read error in
// any piece fails the file (unless a 0x1A ended the data before it), a source that shrinks ends
// where it ends, and a write error fails it; never a partial list.
TEST_F(Faults, LargeSourceScannedInPieces) {
    if (processor_count() < 2) GTEST_SKIP() << "one processor: large sources are read in one go";
    std::string big;
    while (big.size() < (12u << 20))
        big += "text ttp://www.example.com/" + std::to_string(big.size()) + "/page.html more words\r\n";
    std::string marked = big;
    marked[2u << 20] = '\x1A';
    struct large_case {
        const char* what;
        const std::string* source;
        long long fails_at, ends_at;
        int fail_list_write;
        const char* named;  // the file the failure line names, or none: converted
        std::string expected;
    };
    const long long mib = 1 << 20;
    const large_case cases[] = {
        {"read error in a middle piece", &big, 5 * mib + 77, -1, 0, "bad.txt", ""},
        {"read error in the last piece", &big, 12 * mib - 5, -1, 0, "bad.txt", ""},
        {"read error after a 0x1A", &marked, 9 * mib, -1, 0, nullptr, model_list_file(marked)},
        {"the source shrinks", &big, -1, 7 * mib + 3, 0, nullptr, model_list_file(big.substr(0, 7 * mib + 3))},
        {"write error on the list file", &big, -1, -1, 3, "bad.lst", ""},
    };
    for (const large_case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(path("good.lst").c_str());
        unlink(path("bad.lst").c_str());
        write_bytes(path("bad.txt"), *c.source);
        plan = fault_plan();
        plan.pread_fails_at = c.fails_at;
        plan.pread_ends_at = c.ends_at;
        plan.fail_list_write = c.fail_list_write;
        if (c.named != nullptr) {
            expect_first_failed(line(path(c.named), std::string(c.named) == "bad.txt" ? read_failed_utf8
                                                                                      : write_failed_utf8));
            continue;
        }
        std::string out = run_with_faults({path("bad.txt"), path("good.txt")});
        EXPECT_BYTES("", path("bad.txt") + "\n" + path("good.txt") + "\n" + counts(2, 0), after_banner(out));
        EXPECT_TRUE(read_bytes(path("bad.lst")) == c.expected) << "the list is not that of the bytes read";
    }
}

TEST_F(Faults, ShortWriteThatGoesOnIsNoFailure) {
    plan.short_list_write = 1;
    plan.short_then_recover = true;
    std::string out = run_with_faults({path("bad.txt")});
    EXPECT_BYTES("", path("bad.txt") + "\n" + counts(1, 0), after_banner(out));
    plan = fault_plan();
    std::string expected = model_list_file(read_bytes(path("bad.txt")));
    EXPECT_TRUE(read_bytes(path("bad.lst")) == expected) << "the list file is not whole";
}

// What stands at the list's names decides alike whether the names are looked at before the scan
// (a large source, so that a name that cannot be had fails at once) or after it (a small one,
// whose free name then costs no look): the same line, the same files, in every case.
TEST_F(Faults, NamesDecideAlikeBeforeAndAfterTheScan) {
    struct name_case {
        const char* what;
        std::vector<const char*> taken;  // files at these names (each holds "keep")
        const char* folder;              // a folder at this name, or none
        const char* dangling;            // a link to nothing at this name, or none
        int fail_read, fail_list_write, no_unnamed_files;
        const char* named;  // the file the failure line names; none: converted into bad(2).lst
        std::string words;
    };
    std::vector<const char*> all_taken = {"bad.lst"};
    std::vector<std::string> numbered;
    for (int n = 2; n <= 99; ++n) numbered.push_back("bad(" + std::to_string(n) + ").lst");
    for (const std::string& name : numbered) all_taken.push_back(name.c_str());
    const name_case cases[] = {
        {"the first name taken", {"bad.lst"}, nullptr, nullptr, 0, 0, 0, nullptr, open_failed_utf8},
        {"a folder at the first name", {}, "bad.lst", nullptr, 0, 0, 0, "bad.lst", open_failed_utf8},
        {"a link to nothing at the first name", {}, nullptr, "bad.lst", 0, 0, 0, "bad.lst", open_failed_utf8},
        {"the first taken, a folder at the second", {"bad.lst"}, "bad(2).lst", nullptr, 0, 0, 0, "bad(2).lst",
         open_failed_utf8},
        {"every name taken", all_taken, nullptr, nullptr, 0, 0, 0, "bad(99).lst", open_failed_utf8},
        {"the first taken, a full disk", {"bad.lst"}, nullptr, nullptr, 0, 1, 0, "bad(2).lst", write_failed_utf8},
        {"the first taken, a read error", {"bad.lst"}, nullptr, nullptr, 2, 0, 0, "bad.txt", read_failed_utf8},
        {"a folder at the first name, a read error", {}, "bad.lst", nullptr, 1, 0, 0, "bad.lst", open_failed_utf8},
        {"a folder at the first name, a full disk", {}, "bad.lst", nullptr, 0, 1, 0, "bad.lst", open_failed_utf8},
        {"the first taken, the folder takes no new file", {"bad.lst"}, nullptr, nullptr, 0, 0, EACCES,
         "bad(2).lst", open_failed_utf8},
        {"the folder takes no new file", {}, nullptr, nullptr, 0, 0, EACCES, "bad.lst", open_failed_utf8},
    };
    auto addresses_of_size = [](std::size_t size) {
        std::string text;
        while (text.size() < size) text += "text ftp://host/" + std::to_string(text.size()) + " more\r\n";
        return text;
    };
    const std::string small = addresses_of_size(300u << 10), large = addresses_of_size(3u << 20);
    for (const std::string* source : {&small, &large}) {
        SCOPED_TRACE(source == &small ? "small source" : "large source");
        for (const name_case& c : cases) {
            SCOPED_TRACE(c.what);
            remove_tree(dir);
            dir = make_temp_dir();
            write_bytes(path("bad.txt"), *source);
            for (const char* name : c.taken) write_bytes(path(name), "keep");
            if (c.folder != nullptr) {
                ASSERT_EQ(0, mkdir(path(c.folder).c_str(), 0755));
            }
            if (c.dangling != nullptr) {
                ASSERT_EQ(0, symlink("nowhere", path(c.dangling).c_str()));
            }
            std::map<std::string, std::string> expected_files = snapshot(dir);
            std::string expected = path("bad.txt") + "\n";
            if (c.named == nullptr) {
                expected_files["bad(2).lst"] = model_list_file(*source);
                expected += counts(1, 0);
            } else {
                expected += line(path(c.named), c.words) + counts(0, 1);
            }
            plan = fault_plan();
            plan.fail_read = c.fail_read;
            plan.fail_list_write = c.fail_list_write;
            plan.no_unnamed_files = c.no_unnamed_files;
            std::string out = run_with_faults({path("bad.txt")});
            EXPECT_BYTES("", expected, after_banner(out));
            EXPECT_TRUE(snapshot(dir) == expected_files) << "the folder holds other files than it should";
            // A name that cannot be had fails a large source before any of it is read.
            if (source == &large && c.named != nullptr && c.words == open_failed_utf8) {
                EXPECT_EQ(0, plan.reads) << "the large source was read before its name failed";
            }
        }
    }
}

TEST_F(Faults, ProbeThatFailsForAnotherReason) {
    // bad.lst may not be read (access denied): the name is blocked, reported and left as it was.
    write_bytes(path("bad.lst"), "keep");
    plan.unreadable = path("bad.lst");
    std::string out = run_with_faults({path("bad.txt"), path("good.txt")});
    std::string expected = path("bad.txt") + "\n" + line(path("bad.lst"), open_failed_utf8) +
                           path("good.txt") + "\n" + counts(1, 1);
    EXPECT_BYTES("", expected, after_banner(out));
    EXPECT_EQ("keep", read_bytes(path("bad.lst")));
}

TEST_F(Faults, NoNameBeforeTheListIsWhole) {
    plan.watched = path("bad.lst");
    std::string out = run_with_faults({path("bad.txt")});
    EXPECT_BYTES("", path("bad.txt") + "\n" + counts(1, 0), after_banner(out));
    EXPECT_FALSE(plan.watched_seen) << "bad.lst stood there while its list was still being written";
    EXPECT_GT(plan.writes, 1) << "the list was written in more than one piece";
    EXPECT_TRUE(read_bytes(path("bad.lst")) == model_list_file(read_bytes(path("bad.txt"))));
}

TEST_F(Faults, NameThatAppearsDuringTheScanIsPassedOver) {
    plan.appear = {path("bad.lst")};
    std::string out = run_with_faults({path("bad.txt"), path("good.txt")});
    EXPECT_BYTES("", path("bad.txt") + "\n" + path("good.txt") + "\n" + counts(2, 0), after_banner(out));
    EXPECT_EQ("appeared", read_bytes(path("bad.lst"))) << "the name that appeared was replaced";
    EXPECT_TRUE(read_bytes(path("bad(2).lst")) == model_list_file(read_bytes(path("bad.txt"))));
}

TEST_F(Faults, EveryNameAppearsDuringTheScan) {
    plan.appear = {path("bad.lst")};
    for (int n = 2; n <= 99; ++n) plan.appear.push_back(path("bad(" + std::to_string(n) + ").lst"));
    std::string out = run_with_faults({path("bad.txt"), path("good.txt")});
    std::string expected = path("bad.txt") + "\n" + line(path("bad(99).lst"), open_failed_utf8) +
                           path("good.txt") + "\n" + counts(1, 1);
    EXPECT_BYTES("", expected, after_banner(out));
    for (const std::string& name : plan.appear) EXPECT_EQ("appeared", read_bytes(name)) << name;
    EXPECT_FALSE(exists("bad(100).lst"));
}

// File systems without unnamed files: the list is written under a temporary name in the same
// folder, which is gone afterwards whatever happened.
TEST_F(Faults, TemporaryNameWhereThereAreNoUnnamedFiles) {
    for (int error : {EOPNOTSUPP, EISDIR}) {
        SCOPED_TRACE(error);
        for (const char* name : {"bad.lst", "good.lst"}) unlink(path(name).c_str());
        plan = fault_plan();
        plan.no_unnamed_files = error;
        plan.watched = path("bad.lst");
        plan.folder = dir;
        std::string out = run_with_faults({path("bad.txt"), path("good.txt")});
        EXPECT_BYTES("", path("bad.txt") + "\n" + path("good.txt") + "\n" + counts(2, 0), after_banner(out));
        EXPECT_TRUE(plan.temp_seen) << "the list was not written under a temporary name";
        EXPECT_FALSE(plan.watched_seen);
        EXPECT_TRUE(read_bytes(path("bad.lst")) == model_list_file(read_bytes(path("bad.txt"))));
        EXPECT_EQ("mms://fine\r\n", read_bytes(path("good.lst")));
        EXPECT_FALSE(temporary_name_in(dir)) << "a temporary name was left";

        // A write error, and a name that appears: the temporary name goes all the same.
        for (const char* name : {"bad.lst", "good.lst"}) unlink(path(name).c_str());
        plan = fault_plan();
        plan.no_unnamed_files = error;
        plan.fail_list_write = 2;
        expect_first_failed(line(path("bad.lst"), write_failed_utf8));
        EXPECT_FALSE(temporary_name_in(dir)) << "a temporary name was left after a write error";
        unlink(path("good.lst").c_str());
        plan = fault_plan();
        plan.no_unnamed_files = error;
        plan.appear = {path("bad.lst")};
        run_with_faults({path("bad.txt")});
        EXPECT_EQ("appeared", read_bytes(path("bad.lst")));
        EXPECT_TRUE(exists("bad(2).lst"));
        EXPECT_FALSE(temporary_name_in(dir)) << "a temporary name was left after the name search";
    }
}

// Where the list has a temporary name, every signal whose default action ends the process takes
// it away as it ends the run: a child runs the program and is stopped in the middle of writing
// its list.
TEST_F(Faults, SignalsRemoveTheTemporaryName) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL,
                    SIGRTMIN + 3}) {
        SCOPED_TRACE(strsignal(sig));
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            close(ready[0]);
            // Signals that whoever started the tests ignores would stay ignored: not here. The
            // program's own handlers, put in place by an earlier test, stay.
            for (int s = 1; s < NSIG; ++s) {
                struct sigaction now;
                if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) signal(s, SIG_DFL);
            }
            plan = fault_plan();
            plan.no_unnamed_files = EOPNOTSUPP;
            plan.stop_in_write = ready[1];
            run_with_faults({path("bad.txt")});
            _exit(0);
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(1, read(ready[0], &c, 1)) << "the child did not reach its first write";
        close(ready[0]);
        EXPECT_TRUE(temporary_name_in(dir)) << "the list is not under a temporary name";
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "the signal's own ending";
        EXPECT_FALSE(temporary_name_in(dir)) << "the temporary name was left";
        EXPECT_FALSE(exists("bad.lst"));
    }
}

// A folder on the way to the source, owned by a neighbour, swapped for a link to another folder
// while the list is written: the list still lands in the folder the path named when the
// conversion began, never in the folder the link leads to; with unnamed files and without.
TEST_F(Faults, FolderSwappedDuringTheRunKeepsTheList) {
    for (int no_unnamed : {0, EOPNOTSUPP}) {
        SCOPED_TRACE(no_unnamed != 0 ? "temporary name" : "unnamed file");
        remove_tree(dir);
        dir = make_temp_dir();
        ASSERT_EQ(0, mkdir(path("shared").c_str(), 0755));
        ASSERT_EQ(0, mkdir(path("inbox").c_str(), 0755));
        write_bytes(path("shared/page.txt"), "ftp://a ftp://b ");
        plan = fault_plan();
        plan.no_unnamed_files = no_unnamed;
        plan.swap_folder = path("shared");
        plan.swap_to = path("inbox");
        std::string out = run_with_faults({path("shared/page.txt")});
        EXPECT_BYTES("", path("shared/page.txt") + "\n" + counts(1, 0), after_banner(out));
        EXPECT_EQ("ftp://a\r\nftp://b\r\n", read_bytes(path("shared.old/page.lst")));
        EXPECT_TRUE(snapshot(path("inbox")).empty()) << "the list went where the link leads";
    }
}

// Someone else holds the lock of five folders: the run waits a few seconds in all, not a few
// seconds a folder, and converts every file (the naming needs no lock here).
TEST_F(Faults, LockWaitsOfOneRunAreBoundedInAll) {
    std::vector<int> held;
    std::vector<std::string> args;
    for (int n = 1; n <= 5; ++n) {
        const std::string folder = path("d" + std::to_string(n));
        ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
        write_bytes(folder + "/f.txt", "ftp://f" + std::to_string(n) + " ");
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(0, flock(fd, LOCK_EX));
        held.push_back(fd);
        args.push_back(folder + "/f.txt");
    }
    plan.no_unnamed_files = EOPNOTSUPP;
    const time_t started = time(nullptr);
    std::string out = run_with_faults(args);
    for (int fd : held) close(fd);
    std::string expected;
    for (const std::string& a : args) expected += a + "\n";
    EXPECT_BYTES("", expected + counts(5, 0), after_banner(out));
    EXPECT_GT(plan.slept_ms, 0) << "no lock was waited for";
    EXPECT_LE(plan.slept_ms, 3000) << "the run waited more than a few seconds in all";
    EXPECT_LT(time(nullptr) - started, 5) << "the run waited for real";
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ("ftp://f" + std::to_string(n) + "\r\n", read_bytes(path("d" + std::to_string(n) + "/f.lst")));
}

// Where lists are written under a temporary name, their modes are those of lists made unnamed:
// the source's read and write bits less the umask, never an execute bit.
TEST_F(Faults, ListModesUnderATemporaryName) {
    const mode_t mask = umask(022);
    umask(mask);
    for (mode_t source_mode : {0600, 0640, 0644, 0444, 0755, 0666}) {
        SCOPED_TRACE(std::to_string(source_mode));
        unlink(path("good.lst").c_str());
        ASSERT_EQ(0, chmod(path("good.txt").c_str(), source_mode));
        plan = fault_plan();
        plan.no_unnamed_files = EOPNOTSUPP;
        run_with_faults({path("good.txt")});
        struct stat st;
        ASSERT_EQ(0, stat(path("good.lst").c_str(), &st));
        EXPECT_EQ(source_mode & 0666 & ~mask, st.st_mode & 07777) << std::oct << (st.st_mode & 07777);
    }
}

// File systems with neither a rename that refuses to replace nor hard links (FAT ones through
// FUSE, many network shares): the list is named by a look and a rename under the folder's lock,
// and a name that appeared during the scan is still passed over, never replaced.
TEST_F(Faults, NamingWithoutNoReplaceRenameOrHardLinks) {
    for (bool locks : {true, false}) {
        SCOPED_TRACE(locks ? "with locks" : "without locks");
        for (const char* name : {"bad.lst", "bad(2).lst", "good.lst"}) unlink(path(name).c_str());
        plan = fault_plan();
        plan.no_unnamed_files = EOPNOTSUPP;
        plan.no_noreplace = true;
        plan.no_hard_links = true;
        plan.no_locks = !locks;
        plan.appear = {path("bad.lst")};
        std::string out = run_with_faults({path("bad.txt"), path("good.txt")});
        EXPECT_BYTES("", path("bad.txt") + "\n" + path("good.txt") + "\n" + counts(2, 0), after_banner(out));
        EXPECT_EQ("appeared", read_bytes(path("bad.lst"))) << "the name that appeared was replaced";
        EXPECT_TRUE(read_bytes(path("bad(2).lst")) == model_list_file(read_bytes(path("bad.txt"))));
        EXPECT_EQ("mms://fine\r\n", read_bytes(path("good.lst")));
        EXPECT_FALSE(temporary_name_in(dir)) << "a temporary name was left";
    }
}

// Temporary files left by runs that were killed outright are cleared by the next run that writes
// through a temporary name in that folder: exactly the files of the program's pattern whose lock
// can be had. A locked one is being written and stays; links are not followed; where the file
// system has unnamed files, or no locks, nothing is touched.
TEST_F(Faults, StaleTemporaryFilesAreCleared) {
    const std::vector<std::string> stale = {".zanpiku-4000000-0.tmp", ".zanpiku-1-99.tmp"};
    const std::vector<std::string> kept = {".zanpiku-x-0.tmp", ".zanpiku-1-2.tmp.bak", "zanpiku-1-2.tmp",
                                           ".zanpiku--0.tmp", ".zanpiku-1-2.TMP", ".zanpiku-1-.tmp"};
    struct clear_case {
        const char* what;
        int no_unnamed_files;
        bool no_locks;
        bool cleared;
    };
    const clear_case cases[] = {
        {"no unnamed files: cleared", EOPNOTSUPP, false, true},
        {"unnamed files: the folder is not looked at", 0, false, false},
        {"no locks: nothing can be told, all stay", EOPNOTSUPP, true, false},
    };
    for (const clear_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of its own for each case: a run looks at each folder once.
        remove_tree(dir);
        dir = make_temp_dir();
        write_bytes(path("good.txt"), "mms://fine ");
        for (const std::string& name : stale) write_bytes(path(name), "part of a list");
        for (const std::string& name : kept) write_bytes(path(name), "not ours");
        // One being written by a run still at work: its lock is held.
        const std::string busy = path(".zanpiku-4000001-3.tmp");
        write_bytes(busy, "being written");
        int held = open(busy.c_str(), O_RDWR);
        ASSERT_EQ(0, flock(held, LOCK_EX));
        // A link by the pattern's name to a file outside: neither followed nor taken for stale.
        write_bytes(path("target"), "elsewhere");
        unlink(path(".zanpiku-4000002-0.tmp").c_str());
        ASSERT_EQ(0, symlink(path("target").c_str(), path(".zanpiku-4000002-0.tmp").c_str()));

        plan = fault_plan();
        plan.no_unnamed_files = c.no_unnamed_files;
        plan.no_locks = c.no_locks;
        std::string out = run_with_faults({path("good.txt")});
        EXPECT_BYTES("", path("good.txt") + "\n" + counts(1, 0), after_banner(out));
        for (const std::string& name : stale) EXPECT_EQ(!c.cleared, exists(name)) << name;
        for (const std::string& name : kept) EXPECT_EQ("not ours", read_bytes(path(name))) << name;
        EXPECT_EQ("being written", read_bytes(busy)) << "a locked temporary file was removed";
        EXPECT_EQ("elsewhere", read_bytes(path(".zanpiku-4000002-0.tmp"))) << "the link was not left";
        close(held);
    }
}

// This machine's host name as temporary names carry it: letters, digits, '.', '-' and '_' kept,
// anything else as '_', at most 64 bytes.
std::string this_host() {
    char buf[256] = {};
    gethostname(buf, sizeof buf - 1);
    std::string safe;
    for (const char* p = buf; *p != '\0' && safe.size() < 64; ++p)
        safe += std::isalnum(static_cast<unsigned char>(*p)) || std::strchr(".-_", *p) ? *p : '_';
    return safe.empty() ? "host" : safe;
}

// The first line of a system file, empty where there is none.
std::string first_line(const char* file) {
    std::string id = read_bytes(file);
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back()))) id.pop_back();
    return id;
}

// The identity of this machine (systemd's machine-id), empty where there is none.
std::string machine_id() {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = first_line(file);
        if (!id.empty()) return id;
    }
    return "";
}

// This machine as temporary names carry it: the host name, then '-' and the 64-bit FNV-1a hash
// (offset basis 14695981039346656037, prime 1099511628211) of its machine-id, a line feed and
// the kernel's boot_id, in sixteen lower-case hex digits.
std::string this_machine() {
    const std::string id = machine_id(), boot = first_line("/proc/sys/kernel/random/boot_id");
    if (id.empty() && boot.empty()) return this_host();
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : id + "\n" + boot) hash = (hash ^ c) * 1099511628211ull;
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return this_host() + "-" + hex;
}

// The name earlier versions gave this machine: the 32-bit FNV-1a hash of its machine-id alone
// (offset basis 2166136261, prime 16777619), eight hex digits.
std::string this_machine_before() {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : machine_id()) hash = (hash ^ c) * 16777619u;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
    return this_host() + "-" + hex;
}

// A process number no process has: a child's, once it has ended.
long ended_process() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<long>(child);
}

// Temporary files that carry a machine's name: this machine's are removed once their process is
// gone; another machine's (whose locks may not reach here) only once unchanged for a day; a
// locked one never. A machine of the same host name (a cloned image, "localhost") is another
// machine: its run may be alive there whatever the process numbers here say.
TEST_F(Faults, TemporaryFilesOfThisAndOtherMachines) {
    if (machine_id().empty()) GTEST_SKIP() << "this machine has no machine-id to tell it from its namesakes";
    const std::string here = this_machine();
    const std::string namesake = ".zanpiku-" + this_host() + "-" + std::to_string(ended_process()) + "-0.tmp";
    // A clone of this machine (the same machine-id, another boot), or this machine before it was
    // started again, as earlier versions named it: another machine's, kept while fresh.
    const std::string clone = ".zanpiku-" + this_machine_before() + "-" + std::to_string(ended_process()) + "-0.tmp";
    // A live process of another user, which kill answers with EPERM: its file stays.
    const long other_pid = ended_process();
    const std::string other_user = ".zanpiku-" + here + "-" + std::to_string(other_pid) + "-836104729381.tmp";
    const std::string gone = ".zanpiku-" + here + "-" + std::to_string(ended_process()) + "-0.tmp";
    const std::string alive = ".zanpiku-" + here + "-" + std::to_string(static_cast<long>(getppid())) + "-1.tmp";
    const std::string fresh = ".zanpiku-other-pc.example-" + std::to_string(ended_process()) + "-0.tmp";
    const std::string old = ".zanpiku-other-pc.example-12345-7.tmp";
    const std::string old_locked = ".zanpiku-nas_2-12346-0.tmp";
    for (const std::string& name : {gone, alive, fresh, old, old_locked, namesake, clone, other_user})
        write_bytes(path(name), "a list");
    const time_t two_days_ago = time(nullptr) - 2 * 24 * 60 * 60;
    for (const std::string& name : {old, old_locked}) {
        struct timeval times[2] = {{two_days_ago, 0}, {two_days_ago, 0}};
        ASSERT_EQ(0, utimes(path(name).c_str(), times));
    }
    int held = open(path(old_locked).c_str(), O_RDWR);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    plan.no_unnamed_files = EOPNOTSUPP;
    plan.kill_errors[other_pid] = EPERM;
    std::string out = run_with_faults({path("good.txt")});
    EXPECT_BYTES("", path("good.txt") + "\n" + counts(1, 0), after_banner(out));
    EXPECT_FALSE(exists(gone)) << "this machine's file whose process is gone stayed";
    EXPECT_TRUE(exists(alive)) << "this machine's file whose process lives was removed";
    EXPECT_TRUE(exists(fresh)) << "another machine's fresh file was removed";
    EXPECT_TRUE(exists(namesake)) << "a fresh file of another machine of the same host name was removed";
    EXPECT_TRUE(exists(clone)) << "a fresh file of a clone (the same machine-id) was removed";
    EXPECT_TRUE(exists(other_user)) << "the file of another user's live process was removed";
    EXPECT_FALSE(exists(old)) << "another machine's file unchanged for two days stayed";
    EXPECT_TRUE(exists(old_locked)) << "a locked file was removed";
    EXPECT_EQ("mms://fine\r\n", read_bytes(path("good.lst")));
    close(held);
}

// A neighbour plants the temporary names a run would try, as they were before they held a random
// part (this machine's name, this process's number, 0 to 99, in both forms of the machine's
// name): none of them is the run's, which converts as ever; each run tries other names.
TEST_F(Faults, PlantedTemporaryNamesDoNotBlockARun) {
    const std::string pid = std::to_string(static_cast<long>(getpid()));
    for (const std::string& machine : {this_machine(), this_machine_before(), this_host()})
        for (int n = 0; n < 100; ++n) write_bytes(path(".zanpiku-" + machine + "-" + pid + "-" + std::to_string(n) + ".tmp"), "planted");
    const auto before = snapshot(dir);
    plan.no_unnamed_files = EOPNOTSUPP;
    plan.folder = dir;
    std::string out = run_with_faults({path("good.txt")});
    EXPECT_BYTES("", path("good.txt") + "\n" + counts(1, 0), after_banner(out));
    EXPECT_TRUE(plan.temp_seen) << "the list was not written under a temporary name";
    EXPECT_EQ("mms://fine\r\n", read_bytes(path("good.lst")));
    auto after = snapshot(dir);
    after.erase("good.lst");
    EXPECT_TRUE(before == after) << "a planted name was touched, or a temporary name left";
}

// What stands at a list's name is looked at, never opened: a link to a file, a FIFO, a file that
// may not be read. Taken names are passed over, the unreadable one is reported, as before.
TEST_F(Faults, NamesInTheWayAreNeverOpened) {
    write_bytes(path("target"), "someone's file");
    ASSERT_EQ(0, symlink(path("target").c_str(), path("bad.lst").c_str()));
    ASSERT_EQ(0, mkfifo(path("bad(2).lst").c_str(), 0644));
    write_bytes(path("good.lst"), "taken");
    write_bytes(path("good(2).lst"), "may not be read");
    plan.unreadable = path("good(2).lst");
    std::string out = run_with_faults({path("bad.txt"), path("good.txt")});
    EXPECT_BYTES("", path("bad.txt") + "\n" + path("good.txt") + "\n" + line(path("good(2).lst"), open_failed_utf8) +
                         counts(1, 1),
                 after_banner(out));
    EXPECT_TRUE(read_bytes(path("bad(3).lst")) == model_list_file(read_bytes(path("bad.txt"))));
    for (const std::string& opened : plan.opened)
        EXPECT_EQ(std::string::npos, opened.find(".lst")) << "opened " << opened << " to look at it";
    EXPECT_EQ("someone's file", read_bytes(path("target")));
}

// Someone else holds the folder's lock (anyone who may write in the folder can): it is waited
// for a few seconds at most. Leftover temporary files then stay; where the naming itself needs
// the lock (no rename that refuses to replace, no hard links) the file fails rather than risk
// replacing a list. The run happens in a child that an alarm ends, so that a wait without end
// fails the test instead of holding it up.
TEST_F(Faults, FolderLockHeldBySomeoneElse) {
    for (bool naming_needs_lock : {false, true}) {
        SCOPED_TRACE(naming_needs_lock ? "the naming needs the lock" : "only the clearing needs it");
        remove_tree(dir);
        dir = make_temp_dir();
        write_bytes(path("bad.txt"), "ftp://bad ");
        write_bytes(path("good.txt"), "mms://fine ");
        const std::string leftover = ".zanpiku-4000000-0.tmp";
        write_bytes(path(leftover), "part of a list");
        int held = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(0, flock(held, LOCK_EX));
        int pipe_fds[2];
        ASSERT_EQ(0, pipe(pipe_fds));
        std::fflush(nullptr);
        const time_t started = time(nullptr);
        pid_t child = fork();
        if (child == 0) {
            close(pipe_fds[0]);
            alarm(60);
            plan = fault_plan();
            plan.no_unnamed_files = EOPNOTSUPP;
            plan.no_noreplace = naming_needs_lock;
            plan.no_hard_links = naming_needs_lock;
            std::string out = run_with_faults({path("bad.txt"), path("good.txt")});
            (void)!write(pipe_fds[1], out.data(), out.size());
            _exit(0);
        }
        close(pipe_fds[1]);
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        close(held);
        ASSERT_TRUE(WIFEXITED(status)) << "the run waited for the lock until its alarm";
        EXPECT_LT(time(nullptr) - started, 20) << "the lock was waited for too long";
        EXPECT_EQ("part of a list", read_bytes(path(leftover))) << "cleared without the folder's lock";
        for (const auto& entry : snapshot(dir))
            EXPECT_TRUE(entry.first.find(".zanpiku-") == std::string::npos || entry.first == leftover)
                << "a temporary name of this run was left: " << entry.first;
        if (naming_needs_lock) {
            EXPECT_BYTES("", path("bad.txt") + "\n" + line(path("bad.lst"), open_failed_utf8) + path("good.txt") + "\n" +
                                 line(path("good.lst"), open_failed_utf8) + counts(0, 2),
                         after_banner(out));
            EXPECT_FALSE(exists("bad.lst"));
            EXPECT_FALSE(exists("good.lst"));
        } else {
            EXPECT_BYTES("", path("bad.txt") + "\n" + path("good.txt") + "\n" + counts(2, 0), after_banner(out));
            EXPECT_EQ("ftp://bad\r\n", read_bytes(path("bad.lst")));
            EXPECT_EQ("mms://fine\r\n", read_bytes(path("good.lst")));
        }
    }
}

// A network share's stale cache of names: the look finds the list's name, the open finds
// nothing there. The name is taken for free; the link then finds it taken, and the list takes
// the next free name, for a small source (named after the scan) and a large one (before).
TEST_F(Faults, NameGoneByTheOpenIsLookedAtAgain) {
    std::string large;
    while (large.size() < (1300u << 10)) large += "text ftp://host/" + std::to_string(large.size()) + " more\r\n";
    for (const std::string& source : {std::string("mms://small "), large}) {
        SCOPED_TRACE(source.size());
        for (const char* name : {"bad.lst", "bad(2).lst"}) unlink(path(name).c_str());
        write_bytes(path("bad.txt"), source);
        write_bytes(path("bad.lst"), "another machine's list");
        plan = fault_plan();
        plan.vanished = path("bad.lst");
        std::string out = run_with_faults({path("bad.txt")});
        EXPECT_BYTES("", path("bad.txt") + "\n" + counts(1, 0), after_banner(out));
        EXPECT_EQ("another machine's list", read_bytes(path("bad.lst")));
        EXPECT_TRUE(read_bytes(path("bad(2).lst")) == model_list_file(source)) << "the list is not under bad(2).lst";
    }
}

// A regular file under another process's lease answers EAGAIN to an open that does not wait.
// No source is ever opened waiting (a FIFO renamed over the file between two opens would hold
// the run for ever): the open without waiting is tried again while the run's patience lasts, a
// few seconds in all, and the file then fails. A FIFO never holds the run.
TEST_F(Faults, FileUnderALeaseIsTriedAgainForAWhile) {
    ASSERT_EQ(0, mkfifo(path("pipe.txt").c_str(), 0644));
    plan.lease_opens = 3;
    std::string out = run_with_faults({path("good.txt"), path("pipe.txt")});
    EXPECT_BYTES("a lease let go", path("good.txt") + "\n" + path("pipe.txt") + "\n" +
                 line(path("pipe.txt"), open_failed_utf8) + counts(1, 1), after_banner(out));
    EXPECT_EQ("mms://fine\r\n", read_bytes(path("good.lst")));
    EXPECT_EQ(0, plan.blocking_opens) << "a source was opened waiting";
    EXPECT_GT(plan.slept_ms, 0) << "the lease was not waited for";
    EXPECT_FALSE(exists("pipe.lst"));

    unlink(path("good.lst").c_str());
    plan = fault_plan();
    plan.lease_opens = -1;
    out = run_with_faults({path("good.txt"), path("bad.txt")});
    EXPECT_BYTES("a lease held", path("good.txt") + "\n" + line(path("good.txt"), open_failed_utf8) + path("bad.txt") +
                 "\n" + line(path("bad.txt"), open_failed_utf8) + counts(0, 2), after_banner(out));
    EXPECT_EQ(0, plan.blocking_opens) << "a source was opened waiting";
    EXPECT_GT(plan.slept_ms, 1000) << "the lease was not waited for";
    EXPECT_LE(plan.slept_ms, 3000) << "the run waited more than a few seconds in all";
    EXPECT_FALSE(exists("good.lst"));
}

// Where links by descriptor are refused, lists are linked in through /proc: the first refusal
// is the only one.
TEST_F(Faults, LinkByDescriptorRefused) {
    plan.no_descriptor_links = true;
    write_bytes(path("third.txt"), "ttp://third ");
    std::string out = run_with_faults({path("bad.txt"), path("good.txt"), path("third.txt")});
    EXPECT_BYTES("", path("bad.txt") + "\n" + path("good.txt") + "\n" + path("third.txt") + "\n" + counts(3, 0),
                 after_banner(out));
    EXPECT_LE(plan.descriptor_links, 1);
    EXPECT_TRUE(read_bytes(path("bad.lst")) == model_list_file(read_bytes(path("bad.txt"))));
    EXPECT_EQ("mms://fine\r\n", read_bytes(path("good.lst")));
    EXPECT_EQ("http://third\r\n", read_bytes(path("third.lst")));
}

TEST_F(Faults, NothingInjectedConvertsBoth) {
    std::string out = run_with_faults({path("bad.txt"), path("good.txt")});
    EXPECT_EQ(banner_start, out.substr(0, banner_start.size()));
    EXPECT_BYTES("", path("bad.txt") + "\n" + path("good.txt") + "\n" + counts(2, 0), after_banner(out));
    EXPECT_TRUE(exists("bad.lst"));
}

// A control-group tree in memory, for the CPU quota.
std::map<std::string, std::string> group_files;
bool read_group_file(const char* path, char* buf, std::size_t size) {
    auto found = group_files.find(path);
    if (found == group_files.end()) return false;
    std::snprintf(buf, size, "%s", found->second.c_str());
    return true;
}

// How many threads a CPU quota allows: the quota over its period, rounded up, the least over the
// process's group and those above it; none where no quota is set (0).
TEST(CpuQuota, ThreadsFollowTheQuota) {
    struct quota_case {
        const char* what;
        const char* self;
        std::map<std::string, std::string> files;
        int processors;
    };
    const quota_case cases[] = {
        {"v2, no quota", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "max 100000\n"}}, 0},
        {"v2, two processors", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "200000 100000\n"}}, 2},
        {"v2, one and a half round up", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "150000 100000\n"}}, 2},
        {"v2, a tenth is one", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "10000 100000\n"}}, 1},
        {"v2, the least of a group and its parents", "0::/a/b\n",
         {{"/sys/fs/cgroup/a/b/cpu.max", "400000 100000"}, {"/sys/fs/cgroup/a/cpu.max", "300000 100000"},
          {"/sys/fs/cgroup/cpu.max", "max 100000"}},
         3},
        {"v2, a group whose folder is not seen (a container's own tree)", "0::/docker/abc\n",
         {{"/sys/fs/cgroup/cpu.max", "100000 50000"}}, 2},
        {"v2, no cpu.max anywhere (the root group)", "0::/\n", {}, 0},
        {"v2, unreadable text", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "garbage"}}, 0},
        {"v1, quota and period", "4:memory:/x\n3:cpu,cpuacct:/x\n",
         {{"/sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "250000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1, cpu,cpuacct seen only through the usual link /sys/fs/cgroup/cpu", "5:cpu,cpuacct:/y\n",
         {{"/sys/fs/cgroup/cpu/y/cpu.cfs_quota_us", "150000\n"}, {"/sys/fs/cgroup/cpu/y/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1, no quota", "1:cpu:/\n",
         {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}}, 0},
        {"v1, cpuacct alone is not cpu", "2:cpuacct:/\n",
         {{"/sys/fs/cgroup/cpuacct/cpu.cfs_quota_us", "100000"}, {"/sys/fs/cgroup/cpuacct/cpu.cfs_period_us", "100000"}},
         0},
        {"v1 and v2 both: the least", "3:cpu:/\n0::/\n",
         {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "500000"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000"},
          {"/sys/fs/cgroup/cpu.max", "100000 100000"}},
         1},
        {"no text", "", {}, 0},
    };
    for (const quota_case& c : cases) {
        group_files = c.files;
        EXPECT_EQ(c.processors, processors_in_quota(c.self, read_group_file)) << c.what;
    }
}

}  // namespace
