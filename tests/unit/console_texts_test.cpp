// The program's texts are the code-page-932 bytes of the texts the user reads, and their UTF-8
// twins the texts themselves.
#include <gtest/gtest.h>

#include "console_texts.h"
#include "test_support.h"
#include "transcript.h"

namespace {

// The texts as the user reads them, from the transcript, in the table's order.
const std::string utf8[console_text_count] = {
    banner_utf8,      drop_prompt_utf8,  success_count_utf8,    failure_count_utf8,  open_failed_utf8,
    read_failed_utf8, write_failed_utf8, progress_reading_utf8, progress_found_utf8,  help_utf8,
};

TEST(ConsoleTexts, EveryTextIsItsUtf8TextInCodePage932) {
    if (to_cp932("\xE3\x81\x82").empty())  // あ
        GTEST_SKIP() << "no code page 932 converter here (a static build has no iconv modules)";
    for (int id = 0; id < console_text_count; ++id) {
        std::string expected = to_cp932(utf8[id]);
        ASSERT_FALSE(expected.empty()) << "the system could not convert text " << id;
        EXPECT_BYTES(utf8[id], expected, console_texts[id]);
    }
}

#if !defined(_WIN32) && !defined(ZANPIKU_EMULATED_RUN)
// The table of characters the tests convert by where the system has no converter (the aarch64
// run) agrees with the system's converter on every text.
TEST(ConsoleTexts, TheTestsTableOfCodePage932AgreesWithTheSystem) {
    SKIP_UNLESS_INSTALLED(!to_cp932("\xE3\x81\x82").empty() && to_cp932("\xE3\x81\x82") == "\x82\xA0", "iconv's CP932");
    for (int id = 0; id < console_text_count; ++id) EXPECT_BYTES(utf8[id], to_cp932(utf8[id]), to_cp932_by_table(utf8[id]));
    EXPECT_EQ("", to_cp932_by_table("\xE9\xAC\xB1")) << "a character the table does not hold";
}
#endif

// The usage text fits a terminal of 80 columns, each full-width character (kana, kanji, the
// full-width forms) taking two.
TEST(ConsoleTexts, UsageFitsEightyColumns) {
    const std::string help = console_texts_utf8[help_text];
    std::size_t line_start = 0;
    for (std::size_t at = 0; at <= help.size(); ++at) {
        if (at < help.size() && help[at] != '\n') continue;
        int columns = 0;
        for (std::size_t i = line_start; i < at;) {
            const unsigned char b = static_cast<unsigned char>(help[i]);
            // Every character of two or more bytes the text holds is full-width but none: the
            // usage text has no Latin letter beyond ASCII.
            const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            columns += n == 1 ? 1 : 2;
            i += n;
        }
        EXPECT_LE(columns, 80) << help.substr(line_start, at - line_start);
        line_start = at + 1;
    }
}

// The UTF-8 twins are what a UTF-8 terminal shows: the texts themselves, byte for byte.
TEST(ConsoleTexts, EveryUtf8TwinIsTheTextItself) {
    for (int id = 0; id < console_text_count; ++id) EXPECT_BYTES(utf8[id], utf8[id], console_texts_utf8[id]);
}

}  // namespace
