// Path splitting and joining: the list-path table, double-byte characters, the merge rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_conversion.h"
#include "list_naming.h"
#include "path_rules.h"
#include "test_support.h"

namespace {

const lead_byte_set sjis = shift_jis_lead_bytes();
const lead_byte_set single_byte{};

// The list path for a source path, formed as the program forms it.
std::string list_path(const std::string& source, const lead_byte_set& lead, char separator) {
    return change_extension(source, "lst", separator, lead);
}

struct path_case {
    const char* source;
    const char* list;
};

TEST(Paths, ListPathTable) {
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
        // Two dots inside a name are part of it, never the parent folder.
        {"sub\\...html", "sub\\...lst"},
        {"sub\\...", "sub\\...lst"},
        {"...", "...lst"},
        {"C:...txt", "C:...lst"},
        {"C:\\x\\....", "C:\\x\\....lst"},
        {"a\\..b.c", "a\\..b.lst"},
        // Whole components keep their meaning.
        {"sub\\..", "sub\\..\\.lst"},
        {"C:..", "C:..\\.lst"},
        {"sub\\.", "sub\\.\\.lst"},
    };
    for (const path_case& c : cases)
        EXPECT_BYTES(c.source, c.list, list_path(c.source, sjis, '\\'));
}

TEST(Paths, SingleByteCodePageSplitsAtEveryBackslash) {
    EXPECT_BYTES("memo", "C:\\web\\memo.\x95\\.lst", list_path("C:\\web\\memo.\x95\x5C", single_byte, '\\'));
    // Under code page 932 the same bytes are a name and its double-byte extension.
    EXPECT_BYTES("memo", "C:\\web\\memo.lst", list_path("C:\\web\\memo.\x95\x5C", sjis, '\\'));
}

TEST(Paths, PosixPathsWithSlashes) {
    const path_case cases[] = {
        {"/home/u/page.html", "/home/u/page.lst"},
        {"page", "page.lst"},
        {"./a.b.c", "./a.b.lst"},
        {"/x/..txt", "/x/./.lst"},
        {"sub/...html", "sub/...lst"},
        {"sub/...", "sub/...lst"},
        {"/x/../...", "/x/../...lst"},
        {"/\x95\x5C/\x83\x5C.txt", "/\x95\x5C/\x83\x5C.lst"},
        {"/tmp/\xe8\xa1\xa8/\xe3\x82\xbd.txt", "/tmp/\xe8\xa1\xa8/\xe3\x82\xbd.lst"},
        // Names need not be valid Shift_JIS: a lead byte before a byte that cannot be its second
        // ('/', '.', the end) stands alone. The UTF-8 of "v1.0あ" ends in the lead byte 0x82.
        {"/tmp/v1.0\xe3\x81\x82/README", "/tmp/v1.0\xe3\x81\x82/README.lst"},
        {"/tmp/\x82/x.txt", "/tmp/\x82/x.lst"},
        {"/tmp/\x82.txt", "/tmp/\x82.lst"},
        {"/tmp/x.\x82", "/tmp/x.lst"},
        {"/tmp/\xfc\x7f.txt", "/tmp/\xfc\x7f.lst"},
    };
    for (const path_case& c : cases) EXPECT_BYTES(c.source, c.list, list_path(c.source, sjis, '/'));
}

TEST(Paths, SplitParts) {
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
        {"\x95\x5C:x", "", "", "\x95\x5C:x", ""},
        // 0x3A cannot follow a lead byte in Shift_JIS: the colon stands alone.
        {"\x95:x", "\x95:", "", "x", ""},
        {"\x95/x", "", "\x95/", "x", ""},
        {"dir.d/", "", "dir.d/", "", ""},
    };
    for (const split_case& c : cases) {
        path_parts parts = split_path(c.path, sjis);
        EXPECT_EQ(c.drive, parts.drive) << c.path;
        EXPECT_EQ(c.dir, parts.dir) << c.path;
        EXPECT_EQ(c.base, parts.base) << c.path;
        EXPECT_EQ(c.ext, parts.ext) << c.path;
    }
}

TEST(Paths, MergeRules) {
    const struct {
        path_parts parts;
        char separator;
        const char* joined;
    } cases[] = {
        {{"C:", "\\web", "page", "lst"}, '\\', "C:\\web\\page.lst"},
        {{"", "/web/", "page", ".lst"}, '/', "/web/page.lst"},
        // A last byte 0x5C that is the second byte of a double-byte character is no separator.
        {{"", "\\\x95\x5C", "x", "lst"}, '\\', "\\\x95\x5C\\x.lst"},
        {{"", "", "", ""}, '\\', ""},
        {{"D:", "", "", "lst"}, '\\', "D:.lst"},
    };
    for (const auto& c : cases) EXPECT_BYTES(c.joined, c.joined, merge_path(c.parts, c.separator, sjis));
}

TEST(Paths, SplitThenMergeGivesThePathBack) {
    const char* paths[] = {"C:\\web\\page.html", "/a/b.c/d.e", "C:\\\x95\x5C\\\x83\x5C.txt",
                           "\\\\s\\x", "C:x.", "a.b.c"};
    for (const char* p : paths) EXPECT_BYTES(p, p, merge_path(split_path(p, sjis), '\\', sjis));
}

TEST(Paths, BufferRefusesWhatDoesNotFit) {
    char out[15];
    std::memcpy(out, "unchanged", 10);
    out[14] = 'z';
    // "/abc/defgh.lst" is 14 bytes and needs 15 with its NUL.
    EXPECT_FALSE(fill_buffer(out, 14, "/abc/defgh.lst"));
    EXPECT_STREQ("unchanged", out);
    EXPECT_TRUE(fill_buffer(out, 14, "/abc/defg.lst"));
    EXPECT_STREQ("/abc/defg.lst", out);
    EXPECT_EQ('z', out[14]);
}

}  // namespace
