// The end-to-end cases both programs must pass, and the check that runs one.
#include "e2e_cases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "scan_model.h"
#include "test_support.h"
#include "transcript.h"

namespace {

// page.lst and page(2).lst to page(99).lst, all present.
std::vector<file_entry> every_page_name_taken() {
    std::vector<file_entry> files = {{"page.lst", ""}};
    for (int n = 2; n <= 99; ++n) files.push_back({"page(" + std::to_string(n) + ").lst", ""});
    return files;
}

std::vector<file_entry> with(std::vector<file_entry> files, const std::vector<file_entry>& more) {
    files.insert(files.end(), more.begin(), more.end());
    return files;
}

// UTF-8 text as UTF-16 code units (surrogate pairs past U+FFFF).
std::vector<unsigned> utf16_units(const std::string& utf8) {
    std::vector<unsigned> units;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        unsigned c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += static_cast<std::size_t>(n);
        if (c >= 0x10000) {
            units.push_back(0xD800 + ((c - 0x10000) >> 10));
            units.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units.push_back(c);
        }
    }
    return units;
}

// A table of UTF-16 texts, each written in both byte orders, with the lists the model gives for
// them; and files that hold UTF-16 without the mark, or a UTF-8 mark, which stay bytes.
e2e_case utf16_texts() {
    const std::string texts[] = {
        "see http://a.example/x and ftp://b/y\r\nmms://c\r\n",
        "日本語のページ http://jp.example/パス と ftp://f.example/ファイル",
        "全角で終わる http://z.example/a（注）",
        "半角カナ http://k.example/ｶﾀｶﾅ",
        "改行 http://cr.exa\rmple/ の中",
        "終わり ftp://end.example/x\x1A ftp://after.example/",
        std::string("ナル ftp://nul.example/a\0b ", 27),
        "絵文字 http://e.example/😀 mms://m.example/",
        "区切り http://colon.example：http://kai.example/会議 http://d0a.example/ഊx",
        "",
    };
    e2e_case c{"Utf16TextsInBothByteOrders", {}, {}, {}};
    int n = 0;
    auto add = [&](const std::string& bytes) {
        const std::string name = "u" + std::to_string(++n);
        c.before.push_back({name + ".txt", bytes});
        c.args.push_back(converts(name + ".txt"));
        c.made.push_back({name + ".lst", model_list_of_file(bytes)});
    };
    for (const std::string& text : texts)
        for (bool big_endian : {false, true}) add(utf16_file(utf16_units(text), big_endian));
    add(utf16_file(units_of("odd http://odd.example/x"), false) + "h");  // an odd last byte
    add(std::string("\xFF\xFE\x00\x00", 4) + utf16_file(units_of(" ftp://after-nul/ "), false).substr(2));
    // No mark: bytes, so NULs between the letters keep any prefix from matching.
    add(utf16_file(units_of("http://no-mark.example/ "), false).substr(2));
    add("\xEF\xBB\xBF" "http://utf8-mark.example/ \xE3\x81\x82");
    return c;
}

// gzip streams: several members one after another as gzip writes them, a tar archive inside
// (each member's content a file of its own: a text, a UTF-16 text, a gzip stream, a folder
// that gives nothing), gzip inside gzip to the depth containers are opened (the one deeper is
// its bytes); and damaged forms, each failing with the read's line and leaving no list.
e2e_case gzip_streams() {
    const std::string log1 = "127.0.0.1 - - \"GET http://www.example.jp/a?x=1&y=2 HTTP/1.1\" 200\n";
    const std::string log2 = "referer ftp://ftp.example.org/pub/ mms://media.example/live\n";
    const std::string page = "<a href=\"http://site.example/index.html\">top</a>\x1A ftp://after-the-end/\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("tp://wide.example/x ")) utf16 += std::string{c, '\0'};
    const std::string tgz = gzip_member(tar_archive({{"site/", ""},
                                                     {"site/index.html", page},
                                                     {"site/notes.txt", utf16},
                                                     {"site/old.log.gz", gzip_member("mms://inner.example/ ")}}));
    const std::string deep = gzip_member(gzip_member(gzip_member(gzip_member("http://deep.example/ "))));
    std::string bad_crc = gzip_member("http://crc.example/ ");
    bad_crc[bad_crc.size() - 8] = static_cast<char>(bad_crc[bad_crc.size() - 8] ^ 1);
    std::string bad_length = gzip_member("http://length.example/ ");
    bad_length[bad_length.size() - 1] = static_cast<char>(bad_length[bad_length.size() - 1] ^ 1);
    const std::string whole = gzip_member("http://cut.example/ " + std::string(5000, 'x'));
    std::string bad_tar = tar_archive({{"a.txt", "ftp://tar.example/ "}});
    bad_tar[0] = 'b';  // the header's checksum no longer matches
    return {"GzipStreamsAndTarArchives",
            {{"access.log.1.gz", gzip_member(log1) + gzip_member(log2)},
             {"site.tar.gz", tgz},
             {"deep.gz", deep},
             {"empty.gz", gzip_member("")},
             {"cut.gz", whole.substr(0, whole.size() / 2)},
             {"crc.gz", bad_crc},
             {"length.gz", bad_length},
             {"notdeflate.gz", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "http://not-deflate/ "},
             {"badtar.tar.gz", gzip_member(bad_tar)},
             {"cuttar.tar.gz", gzip_member(tar_archive({{"a.txt", "ftp://tar.example/ " + std::string(3000, 'y')}}).substr(0, 1200))}},
            {converts("access.log.1.gz"), converts("site.tar.gz"), converts("deep.gz"), converts("empty.gz"),
             read_fails("cut.gz"), read_fails("crc.gz"), read_fails("length.gz"), read_fails("notdeflate.gz"),
             read_fails("badtar.tar.gz"), read_fails("cuttar.tar.gz")},
            {{"access.log.1.lst", "http://www.example.jp/a?x=1&y=2\r\nftp://ftp.example.org/pub/\r\nmms://media.example/live\r\n"},
             {"site.tar.lst", "http://site.example/index.html\r\nhttp://wide.example/x\r\nmms://inner.example/\r\n"},
             {"deep.lst", model_list_file(gzip_member("http://deep.example/ "))},
             {"empty.lst", ""}}};
}

}  // namespace

const std::vector<e2e_case>& e2e_cases() {
    static const std::vector<e2e_case> cases = {
        {"NoArgument", {}, {}, {}},
        {"EveryConversionSucceeds",
         {{"a.html", "<a href=\"http://example.com/a\">x</a>\r\nftp://f.example/b c\r\nmms://c"}, {"b.txt", ""}},
         {converts("a.html"), converts("b.txt")},
         {{"a.lst", "http://example.com/a\r\nftp://f.example/b\r\nmms://c"}, {"b.lst", ""}}},
        {"EveryConversionFails", {}, {fails("missing1"), fails("missing2.txt")}, {}},
        {"SomeSucceedAndSomeFail",
         {{"a.txt", "mms://m/x"}, {"c.txt", ""}, {"sub/", ""}},
         {converts("a.txt"), fails("b.txt"), converts("c.txt"), fails("sub")},
         {{"a.lst", "mms://m/x"}, {"c.lst", ""}}},
        {"SameFileTwiceIsConvertedTwice",
         {{"p.htm", "ftp://a "}},
         {converts("p.htm"), converts("p.htm")},
         {{"p.lst", "ftp://a\r\n"}, {"p(2).lst", "ftp://a\r\n"}}},
        {"NameSearchFillsTheFirstGap",
         {{"page.html", "tp://x "}, {"page.lst", "old"}, {"page(3).lst", "old 3"}},
         {converts("page.html")},
         {{"page(2).lst", "http://x\r\n"}}},
        {"NameSearchSkipsTakenNames",
         {{"page.html", "tp://x "}, {"page.lst", "old"}, {"page(2).lst", "old 2"}, {"page(3).lst", "old 3"}},
         {converts("page.html")},
         {{"page(4).lst", "http://x\r\n"}}},
        {"AllNinetyNineNamesTaken",
         with(every_page_name_taken(), {{"page.html", "http://x "}}),
         {fails("page.html", "page(99).lst")},
         {}},
        {"SourceThatIsItselfAListFile",
         {{"page.lst", "ftp://in-the-list "}},
         {converts("page.lst")},
         {{"page(2).lst", "ftp://in-the-list\r\n"}}},
        {"BracketedNumberInTheSourceName",
         {{"x(2).txt", "mms://a "}, {"x(2).lst", "taken"}},
         {converts("x(2).txt")},
         {{"x(2)(2).lst", "mms://a\r\n"}}},
        {"FolderInTheWayOfTheListFile",
         {{"page.html", "http://x "}, {"page.lst/", ""}},
         {fails("page.html", "page.lst")},
         {}},
        // 表 is 0x95 0x5C and ソ is 0x83 0x5C in code page 932: their second byte is a backslash.
        {"DoubleByteNamesStayWhole",
         {{"表/", ""}, {"表/ソ.txt", "\x83\x74p://x\x82\xa0 mms://y"}, {"memo.表", "ftp://m "}},
         {converts("表/ソ.txt"), converts("memo.表")},
         {{"表/ソ.lst", "http://x\r\nmms://y"}, {"memo.lst", "ftp://m\r\n"}}},
        // Names in any script: each file is read and named by its true name, café beside cafe.
        {"NamesInAnyScript",
         {{"cafe.html", "ftp://plain "},
          {"café.html", "ftp://accent "},
          {"naïve.html", "http://naive "},
          {"Straße.html", "mms://strasse "},
          {"한국어.html", "ftp://korean "},
          {"😀.html", "ftp://emoji "},
          {"Ελληνικά.txt", "tp://greek "},
          {"José/", ""},
          {"José/x.txt", "mms://jose "},
          {"日本語.html", "ftp://nihongo "}},
         {converts("café.html"), converts("cafe.html"), converts("naïve.html"), converts("Straße.html"),
          converts("한국어.html"), converts("😀.html"), converts("Ελληνικά.txt"), converts("José/x.txt"),
          converts("日本語.html")},
         {{"café.lst", "ftp://accent\r\n"},
          {"cafe.lst", "ftp://plain\r\n"},
          {"naïve.lst", "http://naive\r\n"},
          {"Straße.lst", "mms://strasse\r\n"},
          {"한국어.lst", "ftp://korean\r\n"},
          {"😀.lst", "ftp://emoji\r\n"},
          {"Ελληνικά.lst", "http://greek\r\n"},
          {"José/x.lst", "mms://jose\r\n"},
          {"日本語.lst", "ftp://nihongo\r\n"}}},
        // Two dots inside a name are part of it: the lists stay in the source's folder.
        {"DotsInANameAreNotTheParentFolder",
         {{"sub/", ""}, {"sub/...html", "ftp://a "}, {"sub/...txt", "mms://b "}, {"sub/..x.txt", "tp://c "}},
         {converts("sub/...html"), converts("sub/...txt"), converts("sub/..x.txt")},
         {{"sub/...lst", "ftp://a\r\n"}, {"sub/..(2).lst", "mms://b\r\n"}, {"sub/..x.lst", "http://c\r\n"}}},
        // Names that begin with dots, and folders spelt with "." , ".." or a doubled separator: each
        // list lands beside its source under the name the naming rules give (the list of "..txt"
        // is ".lst": its lone dot names the folder), whatever way the path spells that folder.
        {"NamesBeginningWithDotsAndDottedFolders",
         {{"d/", ""},
          {"..txt", "ftp://a "},
          {"d/..txt", "ftp://b "},
          {"..html", "ftp://c "},
          {"...txt", "ftp://d "},
          {".x", "ftp://e "},
          {"a.txt", "ftp://f "},
          {"d/b.txt", "ftp://g "},
          {"d/c.txt", "ftp://h "},
          {"d/e.txt", "ftp://i "}},
         {converts("..txt"), converts("d/..txt"), converts("..html"), converts("...txt"), converts(".x"),
          converts("./a.txt"), converts("d/./b.txt"), converts("d//c.txt"), converts("d/../d/e.txt")},
         {{".lst", "ftp://a\r\n"},
          {"d/.lst", "ftp://b\r\n"},
          {"(2).lst", "ftp://c\r\n"},
          {"...lst", "ftp://d\r\n"},
          {"(3).lst", "ftp://e\r\n"},
          {"a.lst", "ftp://f\r\n"},
          {"d/b.lst", "ftp://g\r\n"},
          {"d/c.lst", "ftp://h\r\n"},
          {"d/e.lst", "ftp://i\r\n"}}},
        // Names that Win32 would read as others: a trailing dot or blank (cut off) and a device's
        // name (the console). Each is the very file named, on Linux as on Windows, beside the
        // file the cut name would be.
        {"NamesAreTheFilesNamedNotLookAlikes",
         {{"x.txt", "ftp://plain "}, {"x.txt.", "ftp://dotted "}, {"y.txt ", "mms://blank "}, {"con.html", "tp://con "}},
         {converts("x.txt."), converts("y.txt "), converts("con.html")},
         {{"x.txt.lst", "ftp://dotted\r\n"}, {"y.lst", "mms://blank\r\n"}, {"con.lst", "http://con\r\n"}}},
        utf16_texts(),
        gzip_streams(),
        // What Windows PowerShell 5.1 writes for "Get-Content links.txt > out.txt" (UTF-16 with
        // its mark, CR LF), and a registry export of regedit: their addresses, one a line.
        {"PowerShellOutputAndRegistryExport",
         {{"out.txt", utf16_file(utf16_units("リンク集\r\nhttp://www.example.co.jp/index.html\r\n"
                                             "ftp://ftp.example.org/pub/\r\n(社内) http://intra.example/wiki?a=1&b=2\r\n"), false)},
          {"settings.reg", utf16_file(utf16_units("Windows Registry Editor Version 5.00\r\n\r\n"
                                                  "[HKEY_CURRENT_USER\\Software\\Example]\r\n"
                                                  "\"Home\"=\"http://home.example/start\"\r\n"
                                                  "\"Stream\"=\"mms://media.example/live\"\r\n"), false)}},
         {converts("out.txt"), converts("settings.reg")},
         {{"out.lst", "http://www.example.co.jp/index.html\r\nftp://ftp.example.org/pub/\r\nhttp://intra.example/wiki?a=1&b=2\r\n"},
          {"settings.lst", "http://home.example/start\r\nmms://media.example/live\r\n"}}},
        {"BlanksInNamesAndWildcardsArriveWhole",
         {{"a b.txt", "ftp://a "}, {"c.txt", "ftp://c "}},
         {converts("a b.txt"), fails("*.txt")},
         {{"a b.lst", "ftp://a\r\n"}}},
    };
    return cases;
}

std::string expected_transcript(const e2e_case& c, const std::string& dir, const program_runner& runner) {
    if (c.args.empty()) return banner_utf8 + drop_prompt_utf8;
    std::string out = banner_utf8;
    int converted = 0, failed = 0;
    for (const argument& a : c.args) {
        out += runner.path(dir, a.name) + "\n";
        if (a.fails_naming.empty()) {
            ++converted;
        } else {
            ++failed;
            out += " " + runner.path(dir, a.fails_naming) + a.words;
        }
    }
    if (converted > 0) out += successes(converted);
    if (failed > 0) out += failures(failed);
    return out + "\n";
}

void check_case(const e2e_case& c, const program_runner& runner) {
    std::string dir = make_temp_dir();
    for (const file_entry& f : c.before) {
        if (f.name.back() == '/')
            ASSERT_EQ(0, mkdir((dir + "/" + f.name).c_str(), 0755)) << f.name;
        else
            write_bytes(dir + "/" + f.name, f.bytes);
    }
    std::map<std::string, std::string> before = snapshot(dir);
    std::vector<std::string> args;
    for (const argument& a : c.args) args.push_back(runner.path(dir, a.name));
    run_result r = runner.run(dir, args);

    EXPECT_BYTES("", runner.console(expected_transcript(c, dir, runner)), r.out);
    bool any_failed = false;
    for (const argument& a : c.args) any_failed |= !a.fails_naming.empty();
    EXPECT_EQ(any_failed ? 1 : 0, r.status);
    // The files after the run: those before, unchanged, and exactly the new ones of the case.
    std::map<std::string, std::string> expected = before;
    for (const file_entry& f : c.made) expected[f.name] = f.bytes;
    std::map<std::string, std::string> after = snapshot(dir);
    for (const auto& e : expected) {
        auto found = after.find(e.first);
        if (found == after.end())
            ADD_FAILURE() << e.first << " is missing";
        else
            EXPECT_BYTES(e.first, e.second, found->second);
    }
    for (const auto& e : after)
        if (expected.count(e.first) == 0) ADD_FAILURE() << e.first << " was made and should not have been";
    remove_tree(dir);
}

void check_link_in_the_way(const program_runner& runner) {
    const std::string dir = make_temp_dir(), elsewhere = make_temp_dir(), target = elsewhere + "/target";
    write_bytes(dir + "/page.html", "http://x ");
    write_bytes(target, "someone's file");
    ASSERT_EQ(0, symlink(target.c_str(), (dir + "/page.lst").c_str()));
    int watch = watch_opens(target);
    ASSERT_GE(watch, 0);
    run_result r = runner.run(dir, {runner.path(dir, "page.html")});
    EXPECT_BYTES("", runner.console(banner_utf8 + runner.path(dir, "page.html") + "\n" + successes(1) + "\n"), r.out);
    EXPECT_EQ("http://x\r\n", read_bytes(dir + "/page(2).lst"));
    EXPECT_FALSE(opened_since(watch)) << "the file behind the link was opened";
    remove_tree(elsewhere);
    remove_tree(dir);
}
