// The built program run on real files in a temporary folder: console transcripts, list files,
// the name search, failures, locales. Every run checks that no earlier file changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "process_runner.h"
#include "test_support.h"
#include "program_fixture.h"
#include "transcript.h"

namespace {

// Builds source files byte by byte, runs the program over them and compares the console text, the
// lists and often the exit status with what is expected. The expected text is put together in
// argument order: the banner, each path, a failure line directly after a path that failed, then
// the totals. A total is expected only where its count is not zero, and one failure is enough for
// exit status 1. Lists stay in the folder between the runs of a test, so an earlier run decides
// which names a later one finds taken.
const std::string& banner = banner_utf8;
const std::string& drop_prompt = drop_prompt_utf8;

TEST_F(Program, NoArgumentShowsThePromptAndEnds) {
    run_result r = run({});
    EXPECT_BYTES("", banner + drop_prompt, r.out);
    EXPECT_EQ(0, r.status);
}

TEST_F(Program, EveryConversionSucceeds) {
    // The first link ends at the closing quote and the second at the space, so "/b c" gives only
    // "/b". Each ended link gets a CR LF in the list.
    write_bytes(path("a.html"), "<a href=\"http://example.com/a\">x</a>\r\nftp://f.example/b c");
    // A source without links still counts as a success; its list is empty.
    write_bytes(path("b.txt"), "nothing here");
    run_result r = run({path("a.html"), path("b.txt")});
    EXPECT_BYTES("", banner + path("a.html") + "\n" + path("b.txt") + "\n" + successes(2) + "\n", r.out);
    EXPECT_EQ(0, r.status);
    EXPECT_BYTES("", "http://example.com/a\r\nftp://f.example/b\r\n", read_bytes(path("a.lst")));
    EXPECT_BYTES("", "", read_bytes(path("b.lst")));
}

TEST_F(Program, EveryConversionFails) {
    run_result r = run({path("missing1"), path("missing2.txt")});
    EXPECT_BYTES("", banner + path("missing1") + "\n" + open_failed(path("missing1")) +
                         path("missing2.txt") + "\n" + open_failed(path("missing2.txt")) + failures(2) + "\n",
                 r.out);
    EXPECT_EQ(1, r.status);
}

TEST_F(Program, SomeSucceedAndSomeFail) {
    // The link runs up to the end of the source with nothing after it to end it, so the list
    // expected below has no CR LF, unlike a link followed by a space.
    write_bytes(path("a.txt"), "mms://m/x");
    write_bytes(path("c.txt"), "");
    run_result r = run({path("a.txt"), path("b.txt"), path("c.txt")});
    EXPECT_BYTES("", banner + path("a.txt") + "\n" + path("b.txt") + "\n" + open_failed(path("b.txt")) +
                         path("c.txt") + "\n" + successes(2) + failures(1) + "\n",
                 r.out);
    EXPECT_EQ(1, r.status);
    EXPECT_BYTES("", "mms://m/x", read_bytes(path("a.lst")));
}

TEST_F(Program, SecondOfTwoCannotBeOpened) {
    write_bytes(path("one.txt"), "tp://x ");
    run_result r = run({path("one.txt"), path("two.txt")});
    std::vector<std::string> lines;
    std::size_t at = 0;
    // The bound is <= so that a closing LF yields one last empty piece: at then equals the size,
    // find gives npos and "" is pushed. Eleven pieces therefore mean ten lines, each ended by LF.
    while (at <= r.out.size()) {
        std::size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        lines.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    // ASSERT, not EXPECT: the fixed indexes below would run past the end of a shorter vector.
    ASSERT_EQ(11u, lines.size()) << hex_dump(r.out);
    EXPECT_EQ("***Zanpiku***", lines[0]);
    EXPECT_EQ("", lines[3]);
    EXPECT_EQ(path("one.txt"), lines[4]);
    EXPECT_EQ(path("two.txt"), lines[5]);
    // open_failed's text carries its own LF, which the splitting took off.
    EXPECT_EQ(open_failed(path("two.txt")), lines[6] + "\n");
    EXPECT_EQ("", lines[7]);
    EXPECT_EQ("成功:1", lines[8]);
    EXPECT_EQ("失敗:1", lines[9]);
    EXPECT_EQ("", lines[10]) << "the output ends with the closing LF";
}

// Both conversions belong to one run: the list made for the first argument is already there when
// the second looks for a name, so that one goes to p(2).lst.
TEST_F(Program, SameFileTwiceIsConvertedTwice) {
    write_bytes(path("p.htm"), "ftp://a ");
    run_result r = run({path("p.htm"), path("p.htm")});
    EXPECT_BYTES("", banner + path("p.htm") + "\n" + path("p.htm") + "\n" + successes(2) + "\n", r.out);
    EXPECT_EQ("ftp://a\r\n", read_bytes(path("p.lst")));
    EXPECT_EQ("ftp://a\r\n", read_bytes(path("p(2).lst")));
}

TEST_F(Program, NameSearch) {
    write_bytes(path("page.html"), "http://x ");
    write_bytes(path("page.lst"), "old");
    // A gap is left at 2. The first run fills it, and the second finds page.lst, (2) and (3) taken
    // and goes on to (4).
    write_bytes(path("page(3).lst"), "old 3");
    EXPECT_EQ(0, run({path("page.html")}).status);
    EXPECT_EQ("http://x\r\n", read_bytes(path("page(2).lst")));
    EXPECT_EQ(0, run({path("page.html")}).status);
    EXPECT_EQ("http://x\r\n", read_bytes(path("page(4).lst"))) << "page(3).lst was taken";
}

TEST_F(Program, AllNinetyNineNamesTaken) {
    write_bytes(path("page.html"), "http://x ");
    write_bytes(path("page.lst"), "");
    // With page.lst these 98 files make 99 taken names. The failure line then names the last one,
    // page(99).lst, not the source.
    for (int n = 2; n <= 99; ++n) write_bytes(path("page(" + std::to_string(n) + ").lst"), "");
    run_result r = run({path("page.html")});
    EXPECT_BYTES("", banner + path("page.html") + "\n" + open_failed(path("page(99).lst")) + failures(1) + "\n",
                 r.out);
    EXPECT_EQ(1, r.status);
    EXPECT_FALSE(access(path("page(100).lst").c_str(), F_OK) == 0);
}

TEST_F(Program, SourceThatIsItselfAListFile) {
    // The list's first choice of name is the source itself, which counts as taken like any other
    // file.
    write_bytes(path("page.lst"), "ftp://in-the-list ");
    run_result r = run({path("page.lst")});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("ftp://in-the-list\r\n", read_bytes(path("page(2).lst")));
}

// A number already in the source's name is plain text: the search adds its own after it and gives
// x(2)(2), not x(3).
TEST_F(Program, BracketedNumberInTheSourceName) {
    write_bytes(path("x(2).txt"), "mms://a ");
    write_bytes(path("x(2).lst"), "taken");
    EXPECT_EQ(0, run({path("x(2).txt")}).status);
    EXPECT_EQ("mms://a\r\n", read_bytes(path("x(2)(2).lst")));
}

// Unlike a regular file, a folder at the list's name does not send the search on to page(2).lst:
// the conversion fails and page.lst is the name reported.
TEST_F(Program, FolderInTheWayOfTheListFile) {
    write_bytes(path("page.html"), "http://x ");
    ASSERT_EQ(0, mkdir(path("page.lst").c_str(), 0755));
    run_result r = run({path("page.html")});
    EXPECT_BYTES("", banner + path("page.html") + "\n" + open_failed(path("page.lst")) + failures(1) + "\n", r.out);
    EXPECT_EQ(1, r.status);
}

TEST_F(Program, DanglingLinkInTheWayIsNeverFollowed) {
    write_bytes(path("page.html"), "http://x ");
    ASSERT_EQ(0, symlink(path("target-that-is-not-there").c_str(), path("page.lst").c_str()));
    run_result r = run({path("page.html")});
    EXPECT_BYTES("", banner + path("page.html") + "\n" + open_failed(path("page.lst")) + failures(1) + "\n", r.out);
    // access follows links, so the target's own path is checked here, not the link's.
    EXPECT_NE(0, access(path("target-that-is-not-there").c_str(), F_OK)) << "nothing created through the link";
}

TEST_F(Program, DroppedFolderFifoAndDeviceFailAtOnce) {
    ASSERT_EQ(0, mkdir(path("sub").c_str(), 0755));
    // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would never
    // return and the run would hang.
    ASSERT_EQ(0, mkfifo(path("fifo").c_str(), 0644));
    run_result r = run({path("sub"), path("fifo"), "/dev/null"});
    EXPECT_BYTES("", banner + path("sub") + "\n" + open_failed(path("sub")) + path("fifo") + "\n" +
                         open_failed(path("fifo")) + "/dev/null\n" + open_failed("/dev/null") + failures(3) + "\n",
                 r.out);
    EXPECT_NE(0, access(path("sub.lst").c_str(), F_OK));
}

TEST_F(Program, WildcardsAndEmptyArgumentsAreTakenAsTheyAre) {
    write_bytes(path("a.txt"), "ftp://a ");
    run_result r = run({path("*.txt"), ""});
    // The empty argument is echoed as an empty line, hence the lone LF before its failure line.
    EXPECT_BYTES("", banner + path("*.txt") + "\n" + open_failed(path("*.txt")) + "\n" + open_failed("") +
                         failures(2) + "\n",
                 r.out);
    // a.txt matches the pattern, so a list here would mean that the pattern had been expanded.
    EXPECT_NE(0, access(path("a.lst").c_str(), F_OK));
}

TEST_F(Program, TooLongAnArgumentIsReportedWhole) {
    // 5000 characters exceed Linux's limits for a name (255 bytes) and a path (4096), yet both
    // lines must show the argument uncut.
    std::string long_name = path(std::string(5000, 'a'));
    run_result r = run({long_name});
    EXPECT_BYTES("", banner + long_name + "\n" + open_failed(long_name) + failures(1) + "\n", r.out);
}

// Nobody reads the output, so writing it fails; the conversion must still be finished and the exit
// status stay 0.
TEST_F(Program, ClosedPipeOnStandardOutput) {
    write_bytes(path("a.txt"), "ftp://a ");
    run_options options;
    options.close_stdout_reader = true;
    run_result r = run_command({program, path("a.txt")}, options);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("ftp://a\r\n", read_bytes(path("a.lst")));
}

TEST_F(Program, ShiftJisLocaleWritesCodePage932AndKeepsDoubleByteNames) {
    if (!have_locale("ja_JP.SJIS")) GTEST_SKIP() << "the ja_JP.SJIS locale is not installed";
    // 表 is 0x95 0x5C and ソ is 0x83 0x5C: their second byte is a backslash.
    std::string folder = path("\x95\x5C");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    std::string source = folder + "/\x83\x5C.txt";
    write_bytes(source, "\x83\x74p://x\x82\xa0");
    run_result r = run({source, folder + "/missing"}, "ja_JP.SJIS");
    const std::string sjis_banner =
        "***Zanpiku***\n"
        "\x83\x41\x83\x43\x83\x52\x83\x93\x82\xc9\x83\x68\x83\x8d\x83\x62\x83\x76\x82\xb3\x82\xea"
        "\x82\xbd\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xa9\x82\xe7\"ttp://\x81\x60\"\x82\xc8\x82\xc7"
        "\x82\xf0\x92\x8a\x8f\x6f\x82\xb5\x82\xc4\n"
        "\x93\xaf\x82\xb6\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xc9lst\x83\x74\x83\x40\x83\x43\x83\x8b"
        "\x82\xf0\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb7\x81\x42\n\n";
    // Paths are expected back in the very bytes they were given in; the program's own words around
    // them are in code page 932.
    std::string expected = sjis_banner + source + "\n" + folder + "/missing\n " + folder +
                           "/missing\x82\xcc\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc9\x8e\xb8\x94\x73\n"
                           "\n\x90\xac\x8c\xf7:1\n\x8e\xb8\x94\x73:1\n";
    EXPECT_BYTES("", expected, r.out);
    EXPECT_BYTES("", "http://x\r\n", read_bytes(folder + "/\x83\x5C.lst"));
    // memo.表: the extension is the dot and 表.
    write_bytes(path("memo.\x95\x5C"), "ftp://m ");
    // Were the final 0x5C taken for a separator, nothing would be left after it as a file name and
    // the dot would belong to a folder.
    EXPECT_EQ(0, run({path("memo.\x95\x5C")}, "ja_JP.SJIS").status);
    EXPECT_EQ("ftp://m\r\n", read_bytes(path("memo.lst")));
}

TEST_F(Program, SingleByteLocaleSplitsAtEveryBackslash) {
    std::string folder = path("\x95\x5C");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    write_bytes(folder + "/\x83\x5C.txt", "ftp://x ");
    EXPECT_EQ(0, run({folder + "/\x83\x5C.txt"}).status);
    // "\\" is the byte 0x5C, so this is the same name as in the Shift_JIS test. Cut at that byte,
    // the last part of the source path is just ".txt", and a leading dot still starts the
    // extension that .lst replaces.
    EXPECT_EQ("ftp://x\r\n", read_bytes(folder + "/\x83\\.lst"));
}

TEST_F(Program, BothLocalesWriteTheSameText) {
    if (!have_locale("ja_JP.SJIS")) GTEST_SKIP() << "the ja_JP.SJIS locale is not installed";
    run_result utf8 = run({path("none1"), path("none2")}, "C.UTF-8");
    run_result sjis = run({path("none1"), path("none2")}, "ja_JP.SJIS");
    write_bytes(path("sjis.out"), sjis.out);
    // CP932 and not SHIFT_JIS: the banner holds 0x81 0x60, which iconv turns into a different
    // Unicode character under each of the two names.
    run_result converted = run_command({"iconv", "-f", "CP932", "-t", "UTF-8", path("sjis.out")});
    ASSERT_EQ(0, converted.status);
    EXPECT_BYTES("", utf8.out, converted.out);
    // Makes sure the locale changed the bytes at all, so that the match above compares two
    // encodings.
    EXPECT_NE(utf8.out, sjis.out);
}

}  // namespace
