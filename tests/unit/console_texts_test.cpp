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

// The UTF-8 twins are what a UTF-8 terminal shows: the texts themselves, byte for byte.
TEST(ConsoleTexts, EveryUtf8TwinIsTheTextItself) {
    for (int id = 0; id < console_text_count; ++id) EXPECT_BYTES(utf8[id], utf8[id], console_texts_utf8[id]);
}

}  // namespace
