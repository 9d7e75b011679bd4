// The system calls faked for the fault tests, run in this process: what each fake does is set in
// the plan (fault_support.cpp), and the fixture gives each test a folder with a large and a small
// source.
#ifndef ZANPIKU_FAULT_SUPPORT_H
#define ZANPIKU_FAULT_SUPPORT_H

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

#include "posix_calls.h"
#include "process_runner.h"
#include "scan_model.h"
#include "test_support.h"
#include "transcript.h"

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
    std::function<void()> after_naming;  // run once, as soon as the first list has its name
    // Calls of openat, flock, kill and close, and the most of them made while this run held a
    // folder's lock (from its flock to the close of that descriptor).
    int file_calls = 0, kill_calls = 0;
    int folder_lock_fd = -1, calls_at_lock = 0, most_calls_under_lock = 0;
};

extern fault_plan plan;

// True when a temporary list name stands in the folder.
bool temporary_name_in(const std::string& folder);
// Runs the whole program on the arguments with the calls faked, and returns what it printed.
std::string run_with_faults(std::vector<std::string> args);
// The code-page-932 texts, as written when no locale was read.
extern const std::string banner_start;
// A failure line, its words written out here and converted by the system, not taken from the
// program's own table.
std::string line(const std::string& path, const std::string& words_utf8);
// The counts at the end of a run, in code page 932, and the blank line after them.
std::string counts(int good, int bad);
// The output after the banner.
std::string after_banner(const std::string& out);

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

#endif
