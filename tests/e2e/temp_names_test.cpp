// Lists written under a temporary name where a file system has no unnamed files: names gone on
// every path and at every ending signal, modes, naming without replacing, leftovers cleared by
// their machine and process, names planted by others, the folder's lock and the run's patience.
#include "fault_support.h"

namespace {

// The same folder and fakes as the other fault tests.
class TemporaryNames : public Faults {};


// File systems without unnamed files: the list is written under a temporary name in the same
// folder, which is gone afterwards whatever happened.
TEST_F(TemporaryNames, TemporaryNameWhereThereAreNoUnnamedFiles) {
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
TEST_F(TemporaryNames, SignalsRemoveTheTemporaryName) {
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

// Someone else holds the lock of five folders: the run waits a few seconds in all, not a few
// seconds a folder, and converts every file (the naming needs no lock here).
TEST_F(TemporaryNames, LockWaitsOfOneRunAreBoundedInAll) {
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
TEST_F(TemporaryNames, ListModesUnderATemporaryName) {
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
TEST_F(TemporaryNames, NamingWithoutNoReplaceRenameOrHardLinks) {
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
TEST_F(TemporaryNames, StaleTemporaryFilesAreCleared) {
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
TEST_F(TemporaryNames, TemporaryFilesOfThisAndOtherMachines) {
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
TEST_F(TemporaryNames, PlantedTemporaryNamesDoNotBlockARun) {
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

// A neighbour who may write in the folder plants 10,000 names of this machine's form with a live
// process number (1). A run there asks after each process before any file call, looks at no more
// than a bounded number of names, opens none of these, and never holds the folder's lock for
// more than a few calls, so that a run beside it goes on; it converts at once, waiting nowhere.
TEST_F(TemporaryNames, PlantedLeftoversCostARunLittle) {
    const std::string machine = this_machine();
    for (int n = 0; n < 10000; ++n) write_bytes(path(".zanpiku-" + machine + "-1-" + std::to_string(n) + ".tmp"), "");
    plan.no_unnamed_files = EOPNOTSUPP;
    std::string out = run_with_faults({path("good.txt"), path("bad.txt")});
    EXPECT_BYTES("", path("good.txt") + "\n" + path("bad.txt") + "\n" + counts(2, 0), after_banner(out));
    EXPECT_EQ("mms://fine\r\n", read_bytes(path("good.lst")));
    EXPECT_EQ(0, plan.slept_ms) << "the run waited";
    EXPECT_LE(plan.kill_calls, 1000) << "more names were looked at than the bound";
    EXPECT_LE(plan.file_calls - plan.kill_calls, 200) << "the planted names cost file calls";
    EXPECT_LE(plan.most_calls_under_lock, 20) << "the folder's lock was held across the clearing";
    // The planted names, the two sources and their two lists.
    EXPECT_EQ(10000u + 4u, snapshot(dir).size()) << "a planted name was removed, or a temporary name left";
}

// Leftovers past the bound are left for a later run: each run clears what it reaches.
TEST_F(TemporaryNames, LeftoversPastTheBoundWaitForALaterRun) {
    const std::string gone = std::to_string(ended_process());
    for (int n = 0; n < 100; ++n) write_bytes(path(".zanpiku-" + this_machine() + "-" + gone + "-" + std::to_string(n) + ".tmp"), "");
    auto leftovers = [&] {
        int count = 0;
        for (const auto& entry : snapshot(dir)) count += entry.first.find(".zanpiku-") != std::string::npos;
        return count;
    };
    plan.no_unnamed_files = EOPNOTSUPP;
    run_with_faults({path("good.txt")});
    EXPECT_EQ(36, leftovers()) << "a run clears 64 leftovers at the most";
    unlink(path("good.lst").c_str());
    plan = fault_plan();
    plan.no_unnamed_files = EOPNOTSUPP;
    run_with_faults({path("good.txt")});
    EXPECT_EQ(0, leftovers()) << "the next run cleared the rest";
}

// Someone else holds the folder's lock (anyone who may write in the folder can): it is waited
// for a few seconds at most. Leftover temporary files then stay; where the naming itself needs
// the lock (no rename that refuses to replace, no hard links) the file fails rather than risk
// replacing a list. The run happens in a child that an alarm ends, so that a wait without end
// fails the test instead of holding it up.
TEST_F(TemporaryNames, FolderLockHeldBySomeoneElse) {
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
}  // namespace
