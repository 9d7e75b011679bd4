// The built program run on real files in a temporary folder: the shared cases, and what only
// Linux has (links, FIFOs, devices, locales, closed pipes). Every run checks that no earlier
// file changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "e2e_cases.h"
#include "process_runner.h"
#include "test_support.h"
#include "program_fixture.h"
#include "transcript.h"

namespace {

program_runner native_runner() {
    program_runner runner;
    runner.path = [](const std::string& dir, const std::string& name) { return dir + "/" + name; };
    runner.console = [](const std::string& utf8) { return utf8; };
    runner.run = [](const std::string& dir, const std::vector<std::string>& args) {
        return run_program_in(dir, args);
    };
    return runner;
}

class NativeCases : public ::testing::TestWithParam<e2e_case> {};

TEST_P(NativeCases, TranscriptAndFiles) { check_case(GetParam(), native_runner()); }

INSTANTIATE_TEST_SUITE_P(Program, NativeCases, ::testing::ValuesIn(e2e_cases()), e2e_case_name);

const std::string& banner = banner_utf8;

// A lone --help or --version is answered and nothing else is done: no banner, no wait, nothing
// written in the folder, exit status 0. Anything else is a path as always, and "--" first makes
// every argument after it a path: a file named --help is converted through it, or through
// ./--help. The arguments are given as typed, in the test's folder.
TEST_F(Program, HelpVersionAndTheEndOfOptions) {
    write_bytes(path("--help"), "ftp://dashes ");
    write_bytes(path("--version"), "mms://v ");
    struct option_case {
        std::vector<std::string> args;
        const char* locale;
        std::string out;
        int status;
        std::vector<file_entry> made;
    };
    const option_case cases[] = {
        {{"--help"}, "C.UTF-8", help_utf8, 0, {}},
        {{"--help"}, "ja_JP.SJIS", to_cp932(help_utf8), 0, {}},
        {{"--version"}, "C.UTF-8", version_text, 0, {}},
        {{"--", "--help"}, "C.UTF-8", banner + "--help\n" + successes(1) + "\n", 0, {{"--help.lst", "ftp://dashes\r\n"}}},
        {{"./--help"}, "C.UTF-8", banner + "./--help\n" + successes(1) + "\n", 0, {{"--help.lst", "ftp://dashes\r\n"}}},
        {{"--", "--version", "--"}, "C.UTF-8", banner + "--version\n--\n" + open_failed("--") + successes(1) + failures(1) + "\n",
         1, {{"--version.lst", "mms://v\r\n"}}},
        {{"--help", "--version"}, "C.UTF-8", banner + "--help\n--version\n" + successes(2) + "\n", 0,
         {{"--help.lst", "ftp://dashes\r\n"}, {"--version.lst", "mms://v\r\n"}}},
        {{"--"}, "C.UTF-8", banner + drop_prompt_utf8, 0, {}},
        {{"-h"}, "C.UTF-8", banner + "-h\n" + open_failed("-h") + failures(1) + "\n", 1, {}},
        {{"/?"}, "C.UTF-8", banner + "/?\n" + open_failed("/?") + failures(1) + "\n", 1, {}},
        {{"--HELP"}, "C.UTF-8", banner + "--HELP\n" + open_failed("--HELP") + failures(1) + "\n", 1, {}},
    };
    for (const option_case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown + c.locale);
        if (std::string(c.locale) != "C.UTF-8") SKIP_UNLESS_INSTALLED(have_locale(c.locale), c.locale);
        for (const char* list : {"--help.lst", "--version.lst"}) unlink(path(list).c_str());
        std::map<std::string, std::string> expected = snapshot(dir);
        for (const file_entry& f : c.made) expected[f.name] = f.bytes;
        run_options options;
        options.cwd = dir;
        options.env.push_back(std::string("LC_ALL=") + c.locale);
        std::vector<std::string> argv = program_command();
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run_result r = run_command(argv, options);
        EXPECT_BYTES("", c.out, r.out);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(snapshot(dir) == expected) << "the folder holds other files than it should";
    }
}

TEST_F(Program, SecondOfTwoCannotBeOpened) {
    write_bytes(path("one.txt"), "tp://x ");
    run_result r = run({path("one.txt"), path("two.txt")});
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= r.out.size()) {
        std::size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        lines.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(11u, lines.size()) << hex_dump(r.out);
    EXPECT_EQ("***Zanpiku***", lines[0]);
    EXPECT_EQ("", lines[3]);
    EXPECT_EQ(path("one.txt"), lines[4]);
    EXPECT_EQ(path("two.txt"), lines[5]);
    EXPECT_EQ(open_failed(path("two.txt")), lines[6] + "\n");
    EXPECT_EQ("", lines[7]);
    EXPECT_EQ("成功:1", lines[8]);
    EXPECT_EQ("失敗:1", lines[9]);
    EXPECT_EQ("", lines[10]) << "the output ends with the closing LF";
}

TEST_F(Program, DanglingLinkInTheWayIsNeverFollowed) {
    write_bytes(path("page.html"), "http://x ");
    ASSERT_EQ(0, symlink(path("target-that-is-not-there").c_str(), path("page.lst").c_str()));
    run_result r = run({path("page.html")});
    EXPECT_BYTES("", banner + path("page.html") + "\n" + open_failed(path("page.lst")) + failures(1) + "\n", r.out);
    EXPECT_NE(0, access(path("target-that-is-not-there").c_str(), F_OK)) << "nothing created through the link";
}

// A list is never more open than its source: the usual mode (0666 less the umask) less the read
// and write bits the source lacks, as gzip gives its output the source's.
TEST_F(Program, ListIsNeverMoreOpenThanItsSource) {
    struct mode_case {
        const char* name;
        mode_t source;
        const char* umask;
        mode_t list;
    };
    const mode_case cases[] = {
        {"private", 0600, "022", 0600},   {"group", 0640, "022", 0640},  {"everyone", 0644, "022", 0644},
        {"read-only", 0444, "022", 0444}, {"umask 077", 0644, "077", 0600}, {"umask 002", 0664, "002", 0664},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = path(std::string(c.name) + ".txt");
        write_bytes(source, "http://token@internal.example/ ");
        ASSERT_EQ(0, chmod(source.c_str(), c.source));
        std::vector<std::string> argv = {"bash", "-c", std::string("umask ") + c.umask + "; exec \"$@\"", "bash"};
        for (const std::string& word : program_command()) argv.push_back(word);
        argv.push_back(source);
        run_result r = run_command(argv);
        EXPECT_EQ(0, r.status) << r.out;
        struct stat st;
        ASSERT_EQ(0, stat(path(std::string(c.name) + ".lst").c_str(), &st));
        EXPECT_EQ(c.list, st.st_mode & 07777) << std::oct << "list mode " << (st.st_mode & 07777);
    }
}

// A FIFO at the list's name, with a writer waiting for a reader: the run passes it over for the
// next name without opening it, so the writer goes on waiting.
TEST_F(Program, FifoInTheWayIsNotOpened) {
    write_bytes(path("page.html"), "http://x ");
    ASSERT_EQ(0, mkfifo(path("page.lst").c_str(), 0644));
    int writer = start_waiting_writer(path("page.lst"));
    run_result r = run({path("page.html")});
    EXPECT_BYTES("", banner + path("page.html") + "\n" + successes(1) + "\n", r.out);
    EXPECT_EQ("http://x\r\n", read_bytes(path("page(2).lst")));
    EXPECT_TRUE(writer_still_waits(writer)) << "the FIFO was opened: its writer went on";
}

TEST_F(Program, LinkInTheWayIsNotFollowedIntoAnOpen) { check_link_in_the_way(native_runner()); }

TEST_F(Program, DroppedFolderFifoAndDeviceFailAtOnce) {
    ASSERT_EQ(0, mkdir(path("sub").c_str(), 0755));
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
    EXPECT_BYTES("", banner + path("*.txt") + "\n" + open_failed(path("*.txt")) + "\n" + open_failed("") +
                         failures(2) + "\n",
                 r.out);
    EXPECT_NE(0, access(path("a.lst").c_str(), F_OK));
}

TEST_F(Program, TooLongAnArgumentIsReportedWhole) {
    std::string long_name = path(std::string(5000, 'a'));
    run_result r = run({long_name});
    EXPECT_BYTES("", banner + long_name + "\n" + open_failed(long_name) + failures(1) + "\n", r.out);
}

// A name of dots alone, legal on POSIX: its list is beside it, never in the parent folder.
TEST_F(Program, NameOfThreeDots) {
    ASSERT_EQ(0, mkdir(path("sub").c_str(), 0755));
    write_bytes(path("sub/..."), "ftp://dots ");
    run_result r = run({path("sub/...")});
    EXPECT_BYTES("", banner + path("sub/...") + "\n" + successes(1) + "\n", r.out);
    EXPECT_EQ("ftp://dots\r\n", read_bytes(path("sub/...lst")));
    EXPECT_NE(0, access(path(".lst").c_str(), F_OK)) << "a list was written in the parent folder";
}

// A list that outgrows the file-size limit fails like a full disk; the run goes on.
TEST_F(Program, FileSizeLimitFailsOneFile) {
    std::string big;
    while (big.size() < (300u << 10)) big += "ftp://host/" + std::to_string(big.size()) + " ";
    write_bytes(path("big.txt"), big);
    write_bytes(path("small.txt"), "mms://fine ");
    std::vector<std::string> argv = {"bash", "-c", "ulimit -f 100; exec \"$@\"", "bash"};
    for (const std::string& word : program_command()) argv.push_back(word);
    argv.push_back(path("big.txt"));
    argv.push_back(path("small.txt"));
    std::map<std::string, std::string> before = snapshot(dir);
    run_options options;
    options.env.push_back("LC_ALL=C.UTF-8");
    run_result r = run_command(argv, options);
    EXPECT_BYTES("", banner + path("big.txt") + "\n" + " " + path("big.lst") + write_failed_utf8 + path("small.txt") + "\n" +
                         successes(1) + failures(1) + "\n",
                 r.out);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(0, access(path("big.lst").c_str(), F_OK)) << "a partial list was left";
    EXPECT_EQ("mms://fine\r\n", read_bytes(path("small.lst")));
    std::map<std::string, std::string> after = snapshot(dir);
    after.erase("small.lst");
    EXPECT_TRUE(before == after) << "another file was made or changed";
}

TEST_F(Program, ClosedPipeOnStandardOutput) {
    write_bytes(path("a.txt"), "ftp://a ");
    run_options options;
    options.close_stdout_reader = true;
    run_result r = run_command({program, path("a.txt")}, options);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("ftp://a\r\n", read_bytes(path("a.lst")));
}

TEST_F(Program, ShiftJisLocaleWritesCodePage932AndKeepsDoubleByteNames) {
    SKIP_UNLESS_INSTALLED(have_locale("ja_JP.SJIS"), "the ja_JP.SJIS locale");
    // 表 is 0x95 0x5C and ソ is 0x83 0x5C: their second byte is a backslash.
    std::string folder = path("\x95\x5C");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    std::string source = folder + "/\x83\x5C.txt";
    write_bytes(source, "\x83\x74p://x\x82\xa0");
    run_result r = run({source, folder + "/missing"}, "ja_JP.SJIS");
    // The texts in code page 932, the paths as their own bytes.
    std::string expected = to_cp932(banner_utf8) + source + "\n" + folder + "/missing\n " + folder + "/missing" +
                           to_cp932(open_failed_utf8 + successes(1) + failures(1) + "\n");
    EXPECT_BYTES("", expected, r.out);
    EXPECT_BYTES("", "http://x\r\n", read_bytes(folder + "/\x83\x5C.lst"));
    // memo.表: the extension is the dot and 表. The lead bytes at both ends of the upper range,
    // 0xE0 and 0xFC, take 0x5C as their second byte too.
    const struct {
        const char* name;
        const char* list;
    } names[] = {{"memo.\x95\x5C", "memo.lst"}, {"upper.\xE0\x5C", "upper.lst"}, {"last.\xFC\x5C", "last.lst"}};
    for (const auto& n : names) {
        write_bytes(path(n.name), "ftp://m ");
        EXPECT_EQ(0, run({path(n.name)}, "ja_JP.SJIS").status) << n.name;
        EXPECT_EQ("ftp://m\r\n", read_bytes(path(n.list))) << n.name;
    }
}

// Without lead bytes 0x5C is a backslash wherever it stands: in memo.表 (0x95 0x5C) it ends the
// folder part, so the name after it is empty and the list is "memo.\x95\x5C.lst" (read as one
// character, as under Shift_JIS, it would be memo.lst).
TEST_F(Program, SingleByteLocaleSplitsAtEveryBackslash) {
    write_bytes(path("memo.\x95\x5C"), "ftp://x ");
    EXPECT_EQ(0, run({path("memo.\x95\x5C")}).status);
    EXPECT_EQ("ftp://x\r\n", read_bytes(path("memo.\x95\x5C.lst")));
    EXPECT_FALSE(snapshot(dir).count("memo.lst")) << "the pair was read as one character";
}

// The other double-byte code sets take every byte from 0x81 to 0xFE as a lead byte, and the
// other names of Shift_JIS read as Shift_JIS. 0xA1 tells them apart: a lead byte in GBK, Big5
// and UHC, a single-byte katakana in Shift_JIS, after which 0x5C is a backslash. UHC has no
// second byte 0x5C at all: there 0x95 0x5C is no pair either.
TEST_F(Program, DoubleByteCodeSetsAndTheNamesOfShiftJis) {
    struct locale_case {
        const char* locale;
        bool shift_jis;
        bool second_5c;  // 0x5C may be the second byte of a pair
    };
    const locale_case cases[] = {{"zh_CN.GBK", false, true},         {"zh_TW.BIG5", false, true},
                                 {"ko_KR.CP949", false, false},      {"ja_JP.WINDOWS-31J", true, true},
                                 {"ja_JP.CP932", true, true}};
    for (const locale_case& c : cases) {
        SCOPED_TRACE(c.locale);
        SKIP_UNLESS_INSTALLED(have_locale(c.locale), c.locale);
        const std::string folder = path(c.locale);
        ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
        const std::string both = folder + "/memo.\x95\x5C";  // a double-byte pair where 0x5C may follow
        const std::string which = folder + "/memo.\xA1\x5C";
        write_bytes(both, "ftp://b ");
        write_bytes(which, "ftp://w ");
        run_result r = run({both, which}, c.locale);
        EXPECT_EQ(0, r.status);
        // Read as a lone byte and a backslash, the name after it is empty and the list is the
        // name with ".lst".
        const std::string both_list = c.second_5c ? folder + "/memo.lst" : both + ".lst";
        EXPECT_EQ("ftp://b\r\n", read_bytes(both_list)) << "no list at " << both_list;
        // Read as a pair, memo.\xA1\x5C's list would be memo.lst too, which the first file has:
        // memo(2).lst. Read as a katakana and a backslash, the name after it is empty.
        const std::string which_list = c.shift_jis || !c.second_5c ? which + ".lst" : folder + "/memo(2).lst";
        EXPECT_EQ("ftp://w\r\n", read_bytes(which_list)) << "no list at " << which_list;
        EXPECT_EQ(4u, snapshot(folder).size()) << "one list for each file, nothing else";
        // The texts: code page 932 under Shift_JIS, UTF-8 under the other sets.
        const std::string texts = banner_utf8 + both + "\n" + which + "\n" + successes(2) + "\n";
        EXPECT_BYTES("", c.shift_jis ? to_cp932(banner_utf8) + both + "\n" + which + "\n" + to_cp932(successes(2) + "\n")
                                     : texts,
                     r.out);
    }
}

// A name that is not valid text in a double-byte locale: the UTF-8 of "v1.0あ" ends in a byte
// that is a lead byte in each of these code sets, and '/' follows it. That byte stands alone, so
// the list stays beside its source, never a folder up.
TEST_F(Program, LeadByteBeforeASlashStandsAlone) {
    for (const char* locale : {"ja_JP.SJIS", "ja_JP.CP932", "zh_CN.GBK", "zh_TW.BIG5", "ko_KR.CP949"}) {
        SCOPED_TRACE(locale);
        SKIP_UNLESS_INSTALLED(have_locale(locale), locale);
        remove_tree(dir);
        dir = make_temp_dir();
        const std::string folder = path("v1.0\xe3\x81\x82");
        ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
        write_bytes(folder + "/README", "http://example.com/v1 ");
        run_result r = run({folder + "/README"}, locale);
        EXPECT_EQ(0, r.status) << hex_dump(r.out);
        EXPECT_EQ("http://example.com/v1\r\n", read_bytes(folder + "/README.lst"));
        EXPECT_EQ(3u, snapshot(dir).size()) << "a list was written outside the source's folder";
    }
}

TEST_F(Program, BothLocalesWriteTheSameText) {
    SKIP_UNLESS_INSTALLED(have_locale("ja_JP.SJIS"), "the ja_JP.SJIS locale");
    run_result utf8 = run({path("none1"), path("none2")}, "C.UTF-8");
    run_result sjis = run({path("none1"), path("none2")}, "ja_JP.SJIS");
    write_bytes(path("sjis.out"), sjis.out);
    run_result converted = run_command({"iconv", "-f", "CP932", "-t", "UTF-8", path("sjis.out")});
    ASSERT_EQ(0, converted.status);
    EXPECT_BYTES("", utf8.out, converted.out);
    EXPECT_NE(utf8.out, sjis.out);
}

}  // namespace

// Puts an archive in corpus/zip, and each of its XML parts in corpus/xml after the byte that
// tells the fuzzer how to read it (0 relationships, 1 Office, 2 markup).
void add_to_corpus(const std::string& corpus, const std::string& name, const std::string& archive) {
    ASSERT_EQ(0, run_command({"mkdir", "-p", corpus + "/zip", corpus + "/xml"}).status);
    write_bytes(corpus + "/zip/" + name, read_bytes(archive));
    run_result members = run_command({"unzip", "-Z1", archive});
    std::size_t at = 0;
    for (std::size_t end; (end = members.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string member = members.out.substr(at, end - at);
        const std::size_t dot = member.find_last_of('.');
        const std::string suffix = dot == std::string::npos ? "" : member.substr(dot);
        const char reading = suffix == ".rels" ? 0 : name.find(".docx") != std::string::npos || name.find(".xlsx") != std::string::npos ||
                                                          name.find(".pptx") != std::string::npos ? 1 : 2;
        if (suffix != ".rels" && suffix != ".xml" && suffix != ".xhtml" && suffix != ".opf") continue;
        std::string flat = name + "-" + member;
        for (char& ch : flat)
            if (ch == '/' || ch == '[' || ch == ']') ch = '_';
        write_bytes(corpus + "/xml/" + flat, std::string(1, reading) + run_command({"unzip", "-p", archive, member}).out);
    }
}

// The documents the cases make are what zip tools read: each intact archive passes unzip's own
// test of every member (its CRC-32 and sizes), and file(1) tells the documents by their kind;
// so a list the program gives for them is that of a real archive, not of one only it reads.
TEST_F(Program, DocumentFixturesAreWhatZipToolsRead) {
    SKIP_UNLESS_INSTALLED(run_command({"sh", "-c", "command -v unzip && command -v file"}).status == 0, "unzip and file");
    const std::map<std::string, std::string> kinds = {{".docx", "Microsoft Word"}, {".xlsx", "Microsoft Excel"},
                                                      {".pptx", "Microsoft PowerPoint"}, {".odt", "OpenDocument Text"},
                                                      {".epub", "EPUB"}, {".zip", "Zip archive"}};
    // With ZANPIKU_CORPUS_DIR set, the archives and their XML parts become the fuzzers' corpora.
    const char* corpus = std::getenv("ZANPIKU_CORPUS_DIR");
    int checked = 0;
    for (const e2e_case& c : e2e_cases()) {
        for (const argument& a : c.args) {
            const std::size_t dot = a.name.find_last_of('.');
            const std::string suffix = dot == std::string::npos ? "" : a.name.substr(dot);
            if (!a.fails_naming.empty() || kinds.count(suffix) == 0 || a.name == "empty.zip" || a.name == "undecoded.zip") continue;
            for (const file_entry& f : c.before)
                if (f.name == a.name) write_bytes(path(f.name), f.bytes);
            run_result tested = run_command({"unzip", "-tq", path(a.name)});
            EXPECT_EQ(0, tested.status) << a.name << ": " << tested.out << tested.err;
            run_result kind = run_command({"file", "-b", path(a.name)});
            EXPECT_NE(std::string::npos, kind.out.find(kinds.at(suffix))) << a.name << ": " << kind.out;
            ++checked;
            if (corpus != nullptr) add_to_corpus(corpus, a.name, path(a.name));
        }
    }
    EXPECT_GE(checked, 9);
}
