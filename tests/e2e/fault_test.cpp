// Faults injected through the system-call seam: read, write, flush and close errors, short
// writes, failing probes, names that appear or vanish, folders swapped and leases held. Each must
// end as a counted failure with the right line, no partial list file, and the next file done.
#include "fault_support.h"

#include <sys/xattr.h>

namespace {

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
        // A name that cannot be had is told before a read error, whichever came first.
        {"every name taken, a read error", all_taken, nullptr, nullptr, 2, 0, 0, "bad(99).lst", open_failed_utf8},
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

// A folder's permissions changed between two conversions of one run (its owner adds a default
// ACL giving another user access, and gives it another group with the setgid bit): the second
// list is judged by what the kernel gave it, not by what the folder was at the first, and is
// no more open than its source: no ACL, the source's group, its mode.
TEST_F(Faults, FolderChangedBetweenTwoListsOfOneRun) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a folder another group needs root";
    for (int no_unnamed : {0, EOPNOTSUPP}) {
        SCOPED_TRACE(no_unnamed != 0 ? "temporary name" : "unnamed file");
        remove_tree(dir);
        dir = make_temp_dir();
        const std::string shared = path("shared");
        ASSERT_EQ(0, mkdir(shared.c_str(), 0777));
        for (const char* name : {"shared/a.txt", "shared/b.txt"}) {
            write_bytes(path(name), "ftp://private ");
            ASSERT_EQ(0, chmod(path(name).c_str(), 0640));
        }
        plan = fault_plan();
        plan.no_unnamed_files = no_unnamed;
        plan.after_naming = [&] {
            run_result r = run_command({"setfacl", "-d", "-m", "u:65534:rw,g::rw,o::rw,m::rw", shared});
            ASSERT_EQ(0, r.status) << r.err;
            ASSERT_EQ(0, chown(shared.c_str(), static_cast<uid_t>(-1), 65534));
            ASSERT_EQ(0, chmod(shared.c_str(), 02777));
        };
        const mode_t mask = umask(022);
        std::string out = run_with_faults({path("shared/a.txt"), path("shared/b.txt")});
        umask(mask);
        EXPECT_BYTES("", path("shared/a.txt") + "\n" + path("shared/b.txt") + "\n" + counts(2, 0), after_banner(out));
        EXPECT_TRUE(plan.after_naming == nullptr) << "the folder was never changed";
        for (const char* list : {"shared/a.lst", "shared/b.lst"}) {
            SCOPED_TRACE(list);
            struct stat st;
            ASSERT_EQ(0, stat(path(list).c_str(), &st));
            EXPECT_EQ(0640u, st.st_mode & 07777);
            EXPECT_EQ(getegid(), st.st_gid) << "the list took the folder's new group";
            EXPECT_GT(0, getxattr(path(list).c_str(), "system.posix_acl_access", nullptr, 0))
                << "the list kept the folder's default ACL";
        }
    }
}

// The folder kept open from one source to the next is used again only while the path still
// names it: renamed away, and another folder put at its path between two sources of one run, the
// second source is the one the path names then, and its list lands beside it; the first folder
// gets nothing more.
TEST_F(Faults, FolderReplacedBetweenTwoSourcesOfOneRun) {
    ASSERT_EQ(0, mkdir(path("d").c_str(), 0755));
    ASSERT_EQ(0, mkdir(path("new").c_str(), 0755));
    write_bytes(path("d/a.txt"), "ftp://first ");
    write_bytes(path("d/b.txt"), "ftp://old-folder ");
    write_bytes(path("new/b.txt"), "ftp://new-folder ");
    plan.after_naming = [&] {
        ASSERT_EQ(0, rename(path("d").c_str(), path("d.old").c_str()));
        ASSERT_EQ(0, rename(path("new").c_str(), path("d").c_str()));
    };
    std::string out = run_with_faults({path("d/a.txt"), path("d/b.txt")});
    EXPECT_BYTES("", path("d/a.txt") + "\n" + path("d/b.txt") + "\n" + counts(2, 0), after_banner(out));
    EXPECT_EQ("ftp://first\r\n", read_bytes(path("d.old/a.lst")));
    EXPECT_EQ("ftp://new-folder\r\n", read_bytes(path("d/b.lst")));
    EXPECT_FALSE(exists("d.old/b.lst")) << "the list went to the folder kept from the first source";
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
}  // namespace
