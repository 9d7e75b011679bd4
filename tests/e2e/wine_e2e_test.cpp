// The Windows program run under Wine in a Japanese locale (code page 932) on real files: the
// shared cases, with redirected output in code page 932 and CR LF, and long paths.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "e2e_cases.h"
#include "process_runner.h"
#include "read_fault_cases.h"
#include "test_support.h"
#include "transcript.h"

namespace {

const std::string wine = ZANPIKU_WINE;
const std::string program = ZANPIKU_WIN_EXE;

// The redirected output's bytes for a UTF-8 text: code page 932, every LF as CR LF, and '?'
// for each UTF-16 unit of a character that code page 932 lacks.
std::string console_bytes(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::string cp932 = to_cp932(utf8.substr(i, n));
        if (cp932.empty()) cp932 = n == 4 ? "??" : "?";
        if (cp932 == "\n") out += '\r';
        out += cp932;
        i += n;
    }
    return out;
}

// Wine shows the Linux root as drive Z:.
std::string windows_path(const std::string& dir, const std::string& name) {
    std::string p = "Z:" + dir + "/" + name;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

// Runs the program under Wine. The program always writes something first (its banner, or the
// text an option asks for): no output at all means Wine did not start it. Wine is given a
// second chance then, after again_from puts the files back as they were; the program is not.
run_result run_wine(const std::vector<std::string>& argv, const run_options& options,
                    const std::function<void()>& again_from = nullptr) {
    run_result r = run_command(argv, options);
    if (r.out.empty()) {
        std::cerr << "Wine started nothing (it said: " << r.err << "); trying once more\n";
        if (again_from) again_from();
        r = run_command(argv, options);
    }
    return r;
}

// Arguments are given in UTF-8; Wine hands them to the program as Windows does.
run_result run_under_wine(const std::string& dir, const std::vector<std::string>& args) {
    std::map<std::string, std::string> before = snapshot(dir);
    std::vector<std::string> argv = {wine, program};
    argv.insert(argv.end(), args.begin(), args.end());
    run_options options;
    options.env = {"LC_ALL=ja_JP.UTF-8", "WINEDEBUG=-all"};
    run_result r = run_wine(argv, options);
    expect_only_new_lists(before, snapshot(dir));
    EXPECT_NE(-1, r.status) << "wine: " << r.err;
    if (r.out.empty()) ADD_FAILURE() << "no output; wine said: " << r.err;
    return r;
}

program_runner wine_runner() {
    program_runner runner;
    runner.path = windows_path;
    runner.console = console_bytes;
    runner.run = run_under_wine;
    return runner;
}

class WineCases : public ::testing::TestWithParam<e2e_case> {};

TEST_P(WineCases, TranscriptAndFiles) { check_case(GetParam(), wine_runner()); }

INSTANTIATE_TEST_SUITE_P(WindowsProgram, WineCases, ::testing::ValuesIn(e2e_cases()), e2e_case_name);

class WindowsProgram : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string win(const std::string& name) const { return windows_path(dir, name); }
    run_result run(const std::vector<std::string>& args) { return run_under_wine(dir, args); }

    std::string dir;
};

// Paths longer than the old limit of 259 bytes: converted, the list beside the source.
TEST_F(WindowsProgram, LongPathsConvert) {
    std::size_t folder = win("").size();
    std::string at_old_limit = std::string(258 - 2 - folder, 'n') + ".c";  // list path: 260 bytes
    write_bytes(path(at_old_limit), "ftp://fits ");
    std::string deep;
    for (int i = 0; i < 3; ++i) {
        deep += std::string(100, 'd') + "/";
        ASSERT_EQ(0, mkdir(path(deep).c_str(), 0755));
    }
    std::string source = deep + "deep page.html";
    write_bytes(path(source), "ftp://deep ");
    ASSERT_GT(win(source).size(), 300u);
    run_result r = run({win(at_old_limit), win(source)});
    std::string expected = banner_utf8 + win(at_old_limit) + "\n" + win(source) + "\n" + successes(2) + "\n";
    EXPECT_BYTES("", console_bytes(expected), r.out);
    EXPECT_EQ("ftp://fits\r\n", read_bytes(path(at_old_limit.substr(0, at_old_limit.size() - 2) + ".lst")));
    EXPECT_EQ("ftp://deep\r\n", read_bytes(path(deep + "deep page.lst")));
}

// A source large enough to be scanned in pieces on Win32 threads, read at positions: the list is
// the model's, byte for byte.
TEST_F(WindowsProgram, LargeSourceScannedInPiecesIsTheModelsList) {
    const std::string source = source_across_piece_marks();
    write_bytes(path("large.txt"), source);
    run_result r = run({win("large.txt")});
    EXPECT_BYTES("", console_bytes(banner_utf8 + win("large.txt") + "\n" + successes(1) + "\n"), r.out);
    EXPECT_TRUE(read_bytes(path("large.lst")) == model_list_file(source)) << "the list is not the model's";
}

// The reads of a large source go wrong in Wine's own reads (a library preloaded into Wine): a
// read error anywhere in the pieces fails the file; a file cut short or grown while it is
// scanned gives the list of what one reader from the start to the end could have read.
TEST_F(WindowsProgram, LargeSourceWithReadFaults) {
    for (const std::string* source : read_fault_sources()) {
        for (const read_fault_case& c : read_fault_cases()) {
            SCOPED_TRACE(std::string(c.what) + read_fault_source_kind(source));
            run_options options;
            options.env = read_fault_setup(c, dir, ZANPIKU_READ_FAULT_SHIM, *source);
            options.env.push_back("LC_ALL=ja_JP.UTF-8");
            options.env.push_back("WINEDEBUG=-all");
            // Where Wine started nothing, the source is written anew for the second try.
            run_result r = run_wine({wine, program, win("big.txt")}, options,
                                    [&] { read_fault_setup(c, dir, ZANPIKU_READ_FAULT_SHIM, *source); });
            expect_read_fault_outcome(c, *source, dir, win("big.txt"), console_bytes, r);
            remove_tree(dir);
            dir = make_temp_dir();
        }
    }
}

// A FIFO at the list's name, with a writer waiting for a reader: Wine gives no attributes for a
// FIFO, so the name is reported as one no list can be made under; it is never opened, and the
// writer goes on waiting.
TEST_F(WindowsProgram, FifoInTheWayIsNotOpened) {
    write_bytes(path("page.html"), "http://x ");
    ASSERT_EQ(0, mkfifo(path("page.lst").c_str(), 0644));
    int writer = start_waiting_writer(path("page.lst"));
    run_result r = run({win("page.html")});
    EXPECT_BYTES("", console_bytes(banner_utf8 + win("page.html") + "\n" + open_failed(win("page.lst")) + failures(1) + "\n"),
                 r.out);
    EXPECT_TRUE(writer_still_waits(writer)) << "the FIFO was opened: its writer went on";
}

// Wine shows the file a link leads to as the file at the link's name.
TEST_F(WindowsProgram, LinkInTheWayIsNotFollowedIntoAnOpen) { check_link_in_the_way(wine_runner()); }

// A lone --help or /? shows the usage text, --version the version, and nothing else is done (no
// banner, no wait, nothing written, exit status 0); "--" first makes every argument after it a
// path. The arguments are given as typed, in the test's folder.
TEST_F(WindowsProgram, HelpVersionAndTheEndOfOptions) {
    write_bytes(path("--help"), "ftp://dashes ");
    struct option_case {
        std::vector<std::string> args;
        std::string out;
        int status;
        bool converts;  // --help.lst is made
    };
    const option_case cases[] = {
        {{"--help"}, help_utf8, 0, false},
        {{"/?"}, help_utf8, 0, false},
        {{"--version"}, version_text, 0, false},
        {{"--", "--help"}, banner_utf8 + "--help\n" + successes(1) + "\n", 0, true},
        {{".\\--help"}, banner_utf8 + ".\\--help\n" + successes(1) + "\n", 0, true},
        {{"/?", "-h"}, banner_utf8 + "/?\n" + open_failed("/?") + "-h\n" + open_failed("-h") + failures(2) + "\n", 1, false},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        unlink(path("--help.lst").c_str());
        const std::map<std::string, std::string> before = snapshot(dir);
        run_options options;
        options.cwd = dir;
        options.env = {"LC_ALL=ja_JP.UTF-8", "WINEDEBUG=-all"};
        std::vector<std::string> argv = {wine, program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run_result r = run_wine(argv, options);
        EXPECT_BYTES("", console_bytes(c.out), r.out);
        EXPECT_EQ(c.status, r.status);
        std::map<std::string, std::string> expected = before;
        if (c.converts) expected["--help.lst"] = "ftp://dashes\r\n";
        EXPECT_TRUE(snapshot(dir) == expected) << "the folder holds other files than it should";
    }
}

// Devices and an empty argument are no files on disk: each is reported as one that cannot be
// opened, nothing is read from the console or written to the null device, and no list appears.
TEST_F(WindowsProgram, DevicesAndAnEmptyArgument) {
    const std::map<std::string, std::string> before = snapshot(dir);
    run_result r = run({"NUL", "CON", ""});
    std::string expected = banner_utf8;
    for (const std::string arg : {"NUL", "CON", ""}) expected += arg + "\n" + open_failed(arg);
    EXPECT_BYTES("", console_bytes(expected + failures(3) + "\n"), r.out);
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(before == snapshot(dir)) << "something was written in the folder";
}

// A folder that takes no new file: the list's name is reported, the source stays as it was. As
// root, permissions stop nothing, so the folder is then a file system mounted read-only.
TEST_F(WindowsProgram, FolderThatCannotBeWritten) {
    const std::string ro = path("ro");
    ASSERT_EQ(0, mkdir(ro.c_str(), 0755));
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_TRUE(mount_tmpfs(ro, "64k"));
    }
    write_bytes(ro + "/page.html", "http://x ");
    if (root) {
        ASSERT_TRUE(remount_read_only(ro));
    } else {
        ASSERT_EQ(0, chmod(ro.c_str(), 0555));
    }
    run_result r = run({win("ro/page.html")});
    EXPECT_BYTES("", console_bytes(banner_utf8 + win("ro/page.html") + "\n" + open_failed(win("ro/page.lst")) +
                                   failures(1) + "\n"),
                 r.out);
    EXPECT_EQ(1, r.status);
    const std::map<std::string, std::string> only_the_source = {{"page.html", "http://x "}};
    EXPECT_TRUE(only_the_source == snapshot(ro)) << "something was written in the folder";
    if (!root) chmod(ro.c_str(), 0755);
}

// A list that outgrows the free space: the write-failure line names the list, no part of it is
// left, and the next file is converted.
TEST_F(WindowsProgram, ListFileOnANearlyFullFileSystem) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string fs = path("fs");
    ASSERT_EQ(0, mkdir(fs.c_str(), 0755));
    ASSERT_TRUE(mount_tmpfs(fs, "256k"));
    std::string source;
    while (source.size() < (100u << 10)) source += "ftp://a " + std::to_string(source.size()) + " ";
    write_bytes(fs + "/big.txt", source);
    write_bytes(fs + "/small.txt", "mms://fits ");
    fill_but(fs, 40u << 10);
    run_result r = run({win("fs/big.txt"), win("fs/small.txt")});
    EXPECT_BYTES("",
                 console_bytes(banner_utf8 + win("fs/big.txt") + "\n " + win("fs/big.lst") + write_failed_utf8 +
                               win("fs/small.txt") + "\n" + successes(1) + failures(1) + "\n"),
                 r.out);
    EXPECT_NE(0, access((fs + "/big.lst").c_str(), F_OK)) << "the partial list file was left";
    EXPECT_EQ("mms://fits\r\n", read_bytes(fs + "/small.lst"));
}

}  // namespace
