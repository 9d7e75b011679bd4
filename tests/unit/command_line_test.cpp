// Splitting a Windows command line by the console's five rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "test_support.h"

namespace {

// Each case pairs a raw command line with the arguments it must split into, program name included.
// The byte tests pass a lead-byte set so that a 0x5C inside a double-byte character is not taken
// for a backslash; the wide-character test passes an empty one.
struct line_case {
    const char* line;
    std::vector<std::string> args;
};

TEST(CommandLine, SplitsByTheRules) {
    const lead_byte_set sjis = shift_jis_lead_bytes();
    // A quote toggles quoting without ending the word, so a"b c"d is the one argument "ab cd".
    // Backslashes stay as they are unless a quote follows them. An empty pair of quotes yields an
    // empty argument, while a blank line yields none.
    const line_case cases[] = {
        {"z.exe a b", {"z.exe", "a", "b"}},
        {"z.exe  \t a\t\tb  ", {"z.exe", "a", "b"}},
        {"\"C:\\Program Files\\z.exe\" \"C:\\my docs\\a b.txt\"",
         {"C:\\Program Files\\z.exe", "C:\\my docs\\a b.txt"}},
        {"z a\"b c\"d", {"z", "ab cd"}},
        {"z \"unclosed stretch  here", {"z", "unclosed stretch  here"}},
        {"z \\\"q\\\"", {"z", "\"q\""}},
        {"z \"in \\\" side\"", {"z", "in \" side"}},
        {"z C:\\\\two\\\\", {"z", "C:\\\\two\\\\"}},
        {"z C:\\dir\\", {"z", "C:\\dir\\"}},
        {"z *.txt ?.htm", {"z", "*.txt", "?.htm"}},
        {"z \"\"", {"z", ""}},
        {"z \"C:\\\x95\x5C\"", {"z", "C:\\\x95\x5C"}},
        {"z \x95\x5C\"x y\"", {"z", "\x95\x5Cx y"}},
        {"", {}},
        {"   ", {}},
    };
    for (const line_case& c : cases) EXPECT_EQ(c.args, split_command_line(c.line, sjis)) << c.line;
}

TEST(CommandLine, SecondByteIsABackslashOnlyUnderASingleByteCodePage) {
    lead_byte_set single{};
    // The same bytes read two ways: here the backslash makes the quote literal; below, it belongs
    // to the character, so the quote opens a stretch and disappears.
    EXPECT_EQ((std::vector<std::string>{"z", "\x95\""}), split_command_line("z \x95\\\"", single));
    EXPECT_EQ((std::vector<std::string>{"z", "\x95\\"}), split_command_line("z \x95\\\"", shift_jis_lead_bytes()));
}

// In UTF-16, as Windows hands the command line over, every character is whole by itself.
TEST(CommandLine, SplitsUtf16ByTheSameRules) {
    const lead_byte_set none{};
    const struct {
        const wchar_t* line;
        std::vector<std::wstring> args;
    } cases[] = {
        {L"z.exe caf\u00e9.html \"C:\\Jos\u00e9\\a b.txt\"", {L"z.exe", L"caf\u00e9.html", L"C:\\Jos\u00e9\\a b.txt"}},
        {L"z \U0001F600.html\t\ud55c\uad6d\uc5b4.html", {L"z", L"\U0001F600.html", L"\ud55c\uad6d\uc5b4.html"}},
        {L"z \u8868\\\u30bd.txt *.txt", {L"z", L"\u8868\\\u30bd.txt", L"*.txt"}},
        {L"z a\\\"b \"\"", {L"z", L"a\"b", L""}},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.args == split_command_line(c.line, none));
}

}  // namespace
