// Names shown on a terminal: controls and direction overrides escaped, everything else as it is.
#include <gtest/gtest.h>

#include <string>

#include "shown_name.h"
#include "test_support.h"

namespace {

// Checks shown_name on fixed byte strings, each paired with the exact bytes expected back. The
// first test runs a table of rows through a single loop with an empty lead-byte set, so only the
// control set and the escape style vary. The second fixes those two and supplies the code page 932
// lead bytes instead, to show how byte pairing changes what gets escaped.
struct shown_case {
    // Passed as the input of EXPECT_BYTES, so a failure's dump under "input:" holds this
    // description, not the bytes of name.
    const char* what;
    std::string name;
    // Decides which bytes count as controls: C2 9B becomes \302\233 under utf8_controls but passes
    // under c0_only, and utf8_and_raw_c1 also escapes a lone 9B.
    control_set controls;
    // Octal escapes go byte by byte and double a backslash; question marks go one per character,
    // so E2 80 AE gives a single '?', and leave a backslash alone.
    name_escape style;
    std::string shown;
};

TEST(ShownName, Table) {
    const lead_byte_set none{};
    // Some literals are split, as in "\x9b" "31m", because a hex escape would otherwise take the
    // digits after it.
    const shown_case cases[] = {
        {"plain", "/tmp/page.html", utf8_controls, escape_octal, "/tmp/page.html"},
        {"Japanese in UTF-8", "/tmp/\xe8\xa1\xa8.txt", utf8_controls, escape_octal, "/tmp/\xe8\xa1\xa8.txt"},
        {"title and colour", "a\x1b]2;PWNED\x07\x1b[31mred", utf8_controls, escape_octal,
         "a\\033]2;PWNED\\007\\033[31mred"},
        {"line feeds", "b\n\xe6\x88\x90\xe5\x8a\x9f:2\n", utf8_controls, escape_octal, "b\\012\xe6\x88\x90\xe5\x8a\x9f:2\\012"},
        {"carriage return, tab, DEL, 0x01, 0x1F", "\r\t\x7f\x01\x1f", utf8_controls, escape_octal, "\\015\\011\\177\\001\\037"},
        {"a backslash of the name is doubled", "a\\033", utf8_controls, escape_octal, "a\\\\033"},
        {"C1 CSI in UTF-8", "x\xc2\x9b" "31m", utf8_controls, escape_octal, "x\\302\\23331m"},
        {"C1 bounds", "\xc2\x80\xc2\x9f\xc2\xa0", utf8_controls, escape_octal, "\\302\\200\\302\\237\xc2\xa0"},
        {"right-to-left override", "c\xe2\x80\xaelmth.txt", utf8_controls, escape_octal, "c\\342\\200\\256lmth.txt"},
        {"embeddings and overrides U+202A to U+202E", "\xe2\x80\xa7\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf", utf8_controls,
         escape_octal, "\xe2\x80\xa7\\342\\200\\252\\342\\200\\256\xe2\x80\xaf"},
        {"the marks U+200E, U+200F and U+061C", "\xe2\x80\x8d\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\x90\xd8\x9c\xd8\x9b",
         utf8_controls, escape_octal, "\xe2\x80\x8d\\342\\200\\216\\342\\200\\217\xe2\x80\x90\\330\\234\xd8\x9b"},
        {"the separators U+2028 and U+2029", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", utf8_controls, escape_octal,
         "a\\342\\200\\250b\\342\\200\\251c"},
        {"isolates U+2066 to U+2069", "\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa", utf8_controls, escape_octal,
         "\xe2\x81\xa5\\342\\201\\246\\342\\201\\251\xe2\x81\xaa"},
        {"a cut-off character at the end", "x\xc2", utf8_controls, escape_octal, "x\xc2"},
        {"outside UTF-8 only C0 and DEL", "\xc2\x9b\xe2\x80\xae\x1b", c0_only, escape_octal, "\xc2\x9b\xe2\x80\xae\\033"},
        {"C locale: UTF-8's C1 and overrides", "\xc2\x9b" "1m\xc2\x9d" "0;T\xe2\x80\xae", utf8_and_raw_c1, escape_octal,
         "\\302\\2331m\\302\\2350;T\\342\\200\\256"},
        {"C locale: stray bytes 0x80 to 0x9F", "\x9b" "31m\x80\x9f\xa0\xff", utf8_and_raw_c1, escape_octal,
         "\\23331m\\200\\237\xa0\xff"},
        {"C locale: UTF-8 characters with continuation bytes 0x80 to 0x9F pass whole",
         "\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80\xc3\xa9", utf8_and_raw_c1, escape_octal,
         "\xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80\xc3\xa9"},
        {"C locale: a cut-off or overlong character is bytes", "\xe6\x97x\xe0\x80\x80", utf8_and_raw_c1, escape_octal,
         "\xe6\\227x\xe0\\200\\200"},
        {"Windows: '?' for each character", "a\x1b]2;T\x07\xc2\x9b\xe2\x80\xae\\b", utf8_controls, escape_question_mark,
         "a?]2;T???\\b"},
    };
    // The name goes in through c_str(), so a row cannot test bytes after a NUL.
    for (const shown_case& c : cases) EXPECT_BYTES(c.what, c.shown, shown_name(c.name.c_str(), none, c.controls, c.style));
}

// In a double-byte code set a character's second byte passes whole, even a backslash (表 is
// 0x95 0x5C); a control byte after a lead byte is no second byte, and is escaped.
TEST(ShownName, DoubleByteCharactersPassWhole) {
    const lead_byte_set sjis = shift_jis_lead_bytes();
    // 95 5C is one character and stays; the next 5C stands alone and is doubled.
    EXPECT_BYTES("表", "\x95\x5C\\\\x", shown_name("\x95\x5C\\x", sjis, c0_only, escape_octal));
    // 0x1B is below 0x40, so it cannot complete the pair begun by 0x95.
    EXPECT_BYTES("lead, ESC", "\x95\\033[1m", shown_name("\x95\x1b[1m", sjis, c0_only, escape_octal));
    // 0xB1 lies between the two lead ranges, so it passes as a single byte.
    EXPECT_BYTES("katakana", "\x83\x41\xb1", shown_name("\x83\x41\xb1", sjis, c0_only, escape_octal));
}

}  // namespace
