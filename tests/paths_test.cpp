// Path splitting and joining: the list-path table, double-byte characters, the merge rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_conversion.h"
#include "test_support.h"

namespace {

// These tests split a source path into drive, folder, base name and extension, and merge such
// parts back into a path. list_path chains the two steps as the program does, swapping the
// extension for "lst", and the tables compare its result byte for byte. The other tests check each
// step alone, then a split followed by a merge with nothing replaced. The lead-byte set passed
// along decides whether a byte 0x5C is a separator or the second half of a double-byte character.
const lead_byte_set sjis = shift_jis_lead_bytes();
const lead_byte_set single_byte{};

// The list path for a source path, formed as the program forms it.
std::string list_path(const std::string& source, const lead_byte_set& lead, char separator) {
    // The parts are shared by all calls, so a part that split_path left unwritten would carry over
    // from the previous path and spoil a later row.
    static path_parts parts;
    split_path(source.c_str(), parts, lead);
    char out[300];
    // parts.ext is not passed on, so the source's own extension is dropped: archive.tar.gz splits
    // into "archive.tar" and ".gz" and becomes archive.tar.lst.
    EXPECT_TRUE(merge_path(out, sizeof out, parts.drive, parts.dir, parts.base, "lst", separator, lead));
    return out;
}

struct path_case {
    const char* source;
    const char* list;
};

TEST(Paths, ListPathTable) {
    // The extension starts at the last dot of the name; a dot in a folder, as in my.dir\file, does
    // not count. A name that begins with its only dot has an empty base, so .profile gives just
    // .lst.
    const path_case cases[] = {
        {"C:\\web\\page.html", "C:\\web\\page.lst"},
        {"C:\\web\\page.HTML", "C:\\web\\page.lst"},
        {"C:\\web\\README", "C:\\web\\README.lst"},
        {"C:\\web\\archive.tar.gz", "C:\\web\\archive.tar.lst"},
        {"C:\\web\\.profile", "C:\\web\\.lst"},
        {"C:\\web\\page.", "C:\\web\\page.lst"},
        {"C:\\web\\page.old.", "C:\\web\\page.old.lst"},
        {"C:\\x\\..txt", "C:\\x\\.\\.lst"},
        {"C:\\my.dir\\file", "C:\\my.dir\\file.lst"},
        {"C:/web/page.html", "C:/web/page.lst"},
        {"C:file.txt", "C:file.lst"},
        {"\\\\server\\share\\dir\\file.txt", "\\\\server\\share\\dir\\file.lst"},
        {"C:\\\x95\x5C\\\x83\x5C.txt", "C:\\\x95\x5C\\\x83\x5C.lst"},
        {"C:\\web\\memo.\x95\x5C", "C:\\web\\memo.lst"},
        {"page.html", "page.lst"},
        {"", ".lst"},
        {"C:", "C:.lst"},
        {"..", "..\\.lst"},
        {"C:..\\a.b", "C:..\\a.lst"},
        {"x(2).txt", "x(2).lst"},
    };
    for (const path_case& c : cases)
        EXPECT_BYTES(c.source, c.list, list_path(c.source, sjis, '\\'));
}

TEST(Paths, SingleByteCodePageSplitsAtEveryBackslash) {
    // With no lead bytes, the final 0x5C ends a folder named "memo.\x95", which leaves the name
    // empty. The first argument only labels the dump shown on failure.
    EXPECT_BYTES("memo", "C:\\web\\memo.\x95\\.lst", list_path("C:\\web\\memo.\x95\x5C", single_byte, '\\'));
    // Under code page 932 the same bytes are a name and its double-byte extension.
    EXPECT_BYTES("memo", "C:\\web\\memo.lst", list_path("C:\\web\\memo.\x95\x5C", sjis, '\\'));
}

TEST(Paths, PosixPathsWithSlashes) {
    // The UTF-8 row is split with the Shift_JIS set all the same: E8 takes A1 as its second byte
    // and A8 is no lead byte, so the slash after it still separates.
    const path_case cases[] = {
        {"/home/u/page.html", "/home/u/page.lst"},
        {"page", "page.lst"},
        {"./a.b.c", "./a.b.lst"},
        {"/x/..txt", "/x/./.lst"},
        {"/\x95\x5C/\x83\x5C.txt", "/\x95\x5C/\x83\x5C.lst"},
        {"/tmp/\xe8\xa1\xa8/\xe3\x82\xbd.txt", "/tmp/\xe8\xa1\xa8/\xe3\x82\xbd.lst"},
    };
    for (const path_case& c : cases) EXPECT_BYTES(c.source, c.list, list_path(c.source, sjis, '/'));
}

TEST(Paths, SplitParts) {
    // The drive keeps its colon, the folder its last separator and the extension its dot, so the
    // four parts in order spell the whole path. In "\x95:x" the lead byte claims the colon, so
    // there is no drive.
    struct split_case {
        const char *path, *drive, *dir, *base, *ext;
    };
    const split_case cases[] = {
        {"C:\\web\\page.html", "C:", "\\web\\", "page", ".html"},
        {"C:file.txt", "C:", "", "file", ".txt"},
        {"\\\\server\\share\\f", "", "\\\\server\\share\\", "f", ""},
        {"C:\\web\\.profile", "C:", "\\web\\", "", ".profile"},
        {"C:\\web\\page.", "C:", "\\web\\", "page", "."},
        {"C:\\x\\..txt", "C:", "\\x\\.", "", ".txt"},
        {"C:\\\x95\x5C", "C:", "\\", "\x95\x5C", ""},
        {"a:b:c", "a:", "", "b:c", ""},
        {"\x95:x", "", "", "\x95:x", ""},
        {"dir.d/", "", "dir.d/", "", ""},
    };
    for (const split_case& c : cases) {
        path_parts parts;
        split_path(c.path, parts, sjis);
        EXPECT_STREQ(c.drive, parts.drive) << c.path;
        EXPECT_STREQ(c.dir, parts.dir) << c.path;
        EXPECT_STREQ(c.base, parts.base) << c.path;
        EXPECT_STREQ(c.ext, parts.ext) << c.path;
    }
}

TEST(Paths, MergeRules) {
    char out[64];
    // "\web" lacks a closing separator and "lst" a dot, so the merge adds both; the next call
    // brings its own and neither is doubled.
    ASSERT_TRUE(merge_path(out, sizeof out, "C:", "\\web", "page", "lst", '\\', sjis));
    EXPECT_STREQ("C:\\web\\page.lst", out);
    ASSERT_TRUE(merge_path(out, sizeof out, "", "/web/", "page", ".lst", '/', sjis));
    EXPECT_STREQ("/web/page.lst", out);
    // A last byte 0x5C that is the second byte of a double-byte character is no separator.
    ASSERT_TRUE(merge_path(out, sizeof out, "", "\\\x95\x5C", "x", "lst", '\\', sjis));
    EXPECT_STREQ("\\\x95\x5C\\x.lst", out);
    // Four empty parts still succeed, with no separator or dot added.
    ASSERT_TRUE(merge_path(out, sizeof out, "", "", "", "", '\\', sjis));
    EXPECT_STREQ("", out);
}

TEST(Paths, MergeRefusesWhatDoesNotFit) {
    char out[15];
    // The ten bytes include the NUL. The 'z' sits just past the 14 bytes the calls are told of, so
    // a write beyond that size would show.
    std::memcpy(out, "unchanged", 10);
    out[14] = 'z';
    // "/abc/defgh.lst" is 14 bytes and needs 15 with its NUL.
    EXPECT_FALSE(merge_path(out, 14, "", "/abc/", "defgh", "lst", '/', sjis));
    EXPECT_STREQ("unchanged", out);
    // One letter less makes 13 bytes plus the NUL, which fills the 14 exactly.
    EXPECT_TRUE(merge_path(out, 14, "", "/abc/", "defg", "lst", '/', sjis));
    EXPECT_STREQ("/abc/defg.lst", out);
    EXPECT_EQ('z', out[14]);
}

TEST(Paths, SplitThenMergeGivesThePathBack) {
    // Not every path comes back: C:\x\..txt has the folder "\x\.", which would gain a separator in
    // the merge. The folders here are empty or already end in one, and the closing slash of
    // /a/b.c/ counts even though '\\' is passed.
    const char* paths[] = {"C:\\web\\page.html", "/a/b.c/d.e", "C:\\\x95\x5C\\\x83\x5C.txt",
                           "\\\\s\\x", "C:x.", "a.b.c"};
    for (const char* p : paths) {
        path_parts parts;
        split_path(p, parts, sjis);
        char out[64];
        ASSERT_TRUE(merge_path(out, sizeof out, parts.drive, parts.dir, parts.base, parts.ext, '\\', sjis));
        EXPECT_STREQ(p, out);
    }
}

}  // namespace
