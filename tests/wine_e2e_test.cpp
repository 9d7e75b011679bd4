// The Windows program run under Wine in a Japanese locale (code page 932) on real files: the
// shared cases, with standard output in code page 932 and CR LF, and the Windows path limits.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "e2e_cases.h"
#include "process_runner.h"
#include "test_support.h"
#include "transcript.h"

namespace {

const std::string wine = ZANPIKU_WINE;
const std::string program = ZANPIKU_WIN_EXE;

// The console's bytes for a UTF-8 text: code page 932, every LF as CR LF.
std::string console_bytes(const std::string& utf8) {
    std::string cp932 = to_cp932(utf8);
    EXPECT_FALSE(cp932.empty() && !utf8.empty()) << "iconv could not convert the expected text";
    std::string out;
    for (char c : cp932) {
        if (c == '\n') out += '\r';
        out += c;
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

// Arguments are given in UTF-8; Wine hands them to the program as Windows does.
run_result run_under_wine(const std::string& dir, const std::vector<std::string>& args) {
    std::map<std::string, std::string> before = snapshot(dir);
    std::vector<std::string> argv = {wine, program};
    argv.insert(argv.end(), args.begin(), args.end());
    run_options options;
    options.env = {"LC_ALL=ja_JP.UTF-8", "WINEDEBUG=-all"};
    run_result r = run_command(argv, options);
    // The program always writes its banner first: no output at all means Wine did not
    // start it. Wine is given a second chance then; the program is not.
    if (r.out.empty()) {
        std::cerr << "Wine started nothing (it said: " << r.err << "); trying once more\n";
        r = run_command(argv, options);
    }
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

// The path buffer holds 260 bytes: a list path of 259 bytes fits, one of 260 does not.
TEST_F(WindowsProgram, PathsAtAndAroundTheLimit) {
    std::size_t folder = win("").size();
    std::string fits = std::string(257 - 2 - folder, 'n') + ".c";     // list path: 259 bytes
    std::string too_long = std::string(258 - 2 - folder, 'n') + ".c"; // list path: 260 bytes
    write_bytes(path(fits), "ftp://fits ");
    write_bytes(path(too_long), "ftp://long ");
    ASSERT_EQ(257u, win(fits).size());
    run_result r = run({win(fits), win(too_long)});
    std::string expected = banner_utf8 + win(fits) + "\n" + win(too_long) + "\n" + open_failed(win(too_long)) +
                           successes(1) + failures(1) + "\n";
    EXPECT_BYTES("", console_bytes(expected), r.out);
    EXPECT_EQ("ftp://fits\r\n", read_bytes(path(fits.substr(0, fits.size() - 2) + ".lst")));

    // An argument of 259 bytes fits the buffer; one of 260 is reported as it was given.
    std::string longest = win(std::string(259 - folder, 'a'));
    std::string over = win(std::string(260 - folder, 'a'));
    r = run({longest, over});
    expected = banner_utf8 + longest + "\n" + open_failed(longest) + over + "\n" + open_failed(over) +
               failures(2) + "\n";
    EXPECT_BYTES("", console_bytes(expected), r.out);
}

}  // namespace
