// The Windows program run under Wine in a Japanese locale (code page 932) on real files:
// standard output in code page 932 with CR LF, list files, the name search, double-byte names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "process_runner.h"
#include "test_support.h"
#include "transcript.h"

namespace {

const std::string wine = ZANPIKU_WINE;
const std::string program = ZANPIKU_WIN_EXE;

// The console's bytes for a UTF-8 text: code page 932, every LF as CR LF.
std::string console_bytes(const std::string& utf8) {
    std::string dir = make_temp_dir();
    write_bytes(dir + "/text", utf8);
    run_result r = run_command({"iconv", "-f", "UTF-8", "-t", "CP932", dir + "/text"});
    remove_tree(dir);
    EXPECT_EQ(0, r.status) << "iconv could not convert the expected text";
    std::string out;
    for (char c : r.out) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Wine shows the Linux root as drive Z:.
std::string windows_path(const std::string& unix_path) {
    std::string p = "Z:" + unix_path;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

class WindowsProgram : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string win(const std::string& name) const { return windows_path(path(name)); }

    // Arguments are given in UTF-8; Wine hands them to the program in code page 932.
    run_result run(const std::vector<std::string>& args) {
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

    std::string dir;
};

TEST_F(WindowsProgram, NoArgumentShowsThePromptAndEnds) {
    run_result r = run({});
    EXPECT_BYTES("", console_bytes(banner_utf8 + drop_prompt_utf8), r.out);
}

TEST_F(WindowsProgram, ConversionsAndCounts) {
    write_bytes(path("a.html"), "<a href=\"http://example.com/a\">x</a>\r\nftp://f.example/b\r\nmms://c");
    write_bytes(path("b.txt"), "");
    ASSERT_EQ(0, mkdir(path("sub").c_str(), 0755));
    run_result r = run({win("a.html"), win("missing.txt"), win("b.txt"), win("sub")});
    std::string expected = banner_utf8 + win("a.html") + "\n" + win("missing.txt") + "\n" +
                           open_failed(win("missing.txt")) + win("b.txt") + "\n" + win("sub") + "\n" +
                           open_failed(win("sub")) + successes(2) + failures(2) + "\n";
    EXPECT_BYTES("", console_bytes(expected), r.out);
    EXPECT_BYTES("", "http://example.com/a\r\nftp://f.example/b\r\nmms://c", read_bytes(path("a.lst")));
    EXPECT_BYTES("", "", read_bytes(path("b.lst")));
    EXPECT_NE(0, access(path("sub.lst").c_str(), F_OK));
}

TEST_F(WindowsProgram, NameSearch) {
    write_bytes(path("page.html"), "tp://x ");
    write_bytes(path("page.lst"), "old");
    write_bytes(path("page(3).lst"), "old 3");
    run_result r = run({win("page.html")});
    EXPECT_BYTES("", console_bytes(banner_utf8 + win("page.html") + "\n" + successes(1) + "\n"), r.out);
    EXPECT_EQ("http://x\r\n", read_bytes(path("page(2).lst")));
    for (int n = 4; n <= 99; ++n) write_bytes(path("page(" + std::to_string(n) + ").lst"), "");
    r = run({win("page.html")});
    EXPECT_BYTES("",
                 console_bytes(banner_utf8 + win("page.html") + "\n" + open_failed(win("page(99).lst")) +
                               failures(1) + "\n"),
                 r.out);
}

TEST_F(WindowsProgram, FolderInTheWayOfTheListFile) {
    write_bytes(path("page.html"), "tp://x ");
    ASSERT_EQ(0, mkdir(path("page.lst").c_str(), 0755));
    run_result r = run({win("page.html")});
    EXPECT_BYTES("",
                 console_bytes(banner_utf8 + win("page.html") + "\n" + open_failed(win("page.lst")) +
                               failures(1) + "\n"),
                 r.out);
}

TEST_F(WindowsProgram, DoubleByteNamesStayWhole) {
    // 表 is 0x95 0x5C and ソ is 0x83 0x5C in code page 932: their second byte is a backslash.
    ASSERT_EQ(0, mkdir(path("表").c_str(), 0755));
    write_bytes(path("表/ソ.txt"), "\x83\x74p://x\x82\xa0 mms://y");
    write_bytes(path("memo.表"), "ftp://m ");
    run_result r = run({win("表/ソ.txt"), win("memo.表")});
    std::string expected =
        banner_utf8 + win("表/ソ.txt") + "\n" + win("memo.表") + "\n" + successes(2) + "\n";
    EXPECT_BYTES("", console_bytes(expected), r.out);
    EXPECT_BYTES("", "http://x\r\nmms://y", read_bytes(path("表/ソ.lst")));
    EXPECT_BYTES("", "ftp://m\r\n", read_bytes(path("memo.lst")));
}

TEST_F(WindowsProgram, BlanksInNamesAndWildcardsArriveWhole) {
    write_bytes(path("a b.txt"), "ftp://a ");
    write_bytes(path("c.txt"), "ftp://c ");
    run_result r = run({win("a b.txt"), win("*.txt")});
    std::string expected = banner_utf8 + win("a b.txt") + "\n" + win("*.txt") + "\n" +
                           open_failed(win("*.txt")) + successes(1) + failures(1) + "\n";
    EXPECT_BYTES("", console_bytes(expected), r.out);
    EXPECT_EQ("ftp://a\r\n", read_bytes(path("a b.lst")));
    EXPECT_NE(0, access(path("c.lst").c_str(), F_OK));
}

TEST_F(WindowsProgram, SourceThatIsItselfAListFile) {
    write_bytes(path("page.lst"), "ftp://in-the-list ");
    EXPECT_EQ(0, run({win("page.lst")}).status);
    EXPECT_EQ("ftp://in-the-list\r\n", read_bytes(path("page(2).lst")));
}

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
