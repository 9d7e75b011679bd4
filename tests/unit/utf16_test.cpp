// UTF-16 texts: the mark, the narrowing of every kernel set against the plain one, and texts in
// pieces of their narrowed text against the model run on a narrowing written here again.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan_harness.h"
#include "test_support.h"
#include "utf16_text.h"

namespace {

// The rule, written again: a code unit below 0x80 is that byte; any other is one byte that ends
// an address and begins none (a Shift_JIS lead byte, 0x81).
std::string narrowed_by_rule(const std::vector<unsigned>& units) {
    std::string text;
    for (unsigned u : units) text += u < 0x80 ? static_cast<char>(u) : '\x81';
    return text;
}

// Units whose bytes, taken as bytes, would be CR, LF, 0x1A, a slash or a prefix's letter.
const std::vector<unsigned>& awkward_units() {
    static const std::vector<unsigned> units = {0xFF1A, 0x4F1A, 0x0D0A, 0x1A00, 0x0D00, 0x0A0D, 0x2F2F, 0x3A2F,
                                                0x7466, 0x6D00, 0x0080, 0x00FF, 0x8000, 0xFFFF, 0xD83D, 0xDE00,
                                                0x3042, 0xFF61, 0x0000, 0x007F, 0x0081, 0x00A0, 0x3000, 0x300C};
    return units;
}

TEST(Utf16, TheMarkAloneTellsTheForm) {
    struct form_case {
        std::string first;
        text_form form;
    } cases[] = {
        {"\xFF\xFE", text_utf16_le}, {"\xFE\xFF", text_utf16_be},       {"\xFF\xFE\x00\x00", text_utf16_le},
        {"\xEF\xBB\xBF", text_bytes}, {"h\0t\0", text_bytes},          {"\0h\0t", text_bytes},
        {"\xFF", text_bytes},         {"", text_bytes},                 {"\xFE\xFE", text_bytes},
        {"\xFF\xFF", text_bytes},
    };
    for (const form_case& c : cases) {
        const std::string& b = c.first;
        EXPECT_EQ(c.form, text_form_of(reinterpret_cast<const unsigned char*>(b.data()), b.size())) << hex_dump(b);
    }
    EXPECT_EQ(0, narrowed_size(0));
    EXPECT_EQ(0, narrowed_size(2));
    EXPECT_EQ(0, narrowed_size(3));
    EXPECT_EQ(1, narrowed_size(4));
    EXPECT_EQ(1, narrowed_size(5));
}

class Narrowing : public ::testing::TestWithParam<const scan_kernels*> {};
INSTANTIATE_TEST_SUITE_P(EverySet, Narrowing, ::testing::ValuesIn(available_kernels()), kernel_set_name);

// Every set, both byte orders, every length up to a few wide steps and every alignment, into
// another buffer and in place, against the rule.
TEST_P(Narrowing, AgreesWithTheRuleAtEveryLengthAndOffset) {
    const scan_kernels& k = *GetParam();
    std::mt19937 rng(57);
    for (bool big_endian : {false, true}) {
        for (int round = 0; round < 40; ++round) {
            std::vector<unsigned> units(140);
            for (unsigned& u : units) {
                const unsigned pick = rng() % 4;
                u = pick == 0 ? awkward_units()[rng() % awkward_units().size()] : pick == 1 ? rng() % 0x10000 : rng() % 0x100;
            }
            const std::string file = utf16_file(units, big_endian).substr(2);
            for (std::size_t offset = 0; offset < 4; ++offset) {
                for (std::size_t n = 0; n + offset <= units.size(); n += 1 + (n > 70 ? rng() % 5 : 0)) {
                    std::vector<unsigned> part(units.begin() + static_cast<long>(offset), units.begin() + static_cast<long>(offset + n));
                    const std::string expected = narrowed_by_rule(part);
                    std::vector<unsigned char> in(file.begin() + static_cast<long>(2 * offset),
                                                  file.begin() + static_cast<long>(2 * (offset + n)));
                    std::vector<unsigned char> out(n + 1, 0xEE);
                    k.narrow(in.data(), n, big_endian, out.data());
                    ASSERT_EQ(0xEE, out[n]) << k.name << ": a byte past the end was written";
                    ASSERT_TRUE(same_bytes("", expected, std::string(out.begin(), out.begin() + static_cast<long>(n))))
                        << k.name << (big_endian ? " big" : " little") << "-endian, " << n << " units";
                    k.narrow(in.data(), n, big_endian, in.data());
                    ASSERT_TRUE(same_bytes("", expected, std::string(in.begin(), in.begin() + static_cast<long>(n))))
                        << k.name << " in place, " << n << " units";
                }
            }
        }
    }
}

// Every code unit there is, through every set, as the 17th unit of a wide step and as the first.
TEST_P(Narrowing, EveryCodeUnit) {
    const scan_kernels& k = *GetParam();
    for (bool big_endian : {false, true}) {
        std::vector<unsigned> units;
        for (unsigned u = 0; u < 0x10000; ++u) units.push_back(u);
        const std::string file = utf16_file(units, big_endian).substr(2);
        std::vector<unsigned char> out(units.size());
        k.narrow(reinterpret_cast<const unsigned char*>(file.data()), units.size(), big_endian, out.data());
        ASSERT_TRUE(same_bytes("", narrowed_by_rule(units), std::string(out.begin(), out.end()))) << k.name;
    }
}

// Texts with addresses against the model run on the narrowed text: pieces of every size on one
// to four threads, every kernel set, both byte orders, with reads that come short.
TEST(Utf16, TextsInPiecesAgreeWithTheModelOnTheNarrowedText) {
    const std::vector<std::vector<unsigned>> texts = {
        units_of("see http://a.example/x and ftp://b/y\r\nmms://c\r\n"),
        {'h', 't', 't', 'p', ':', '/', '/', 'x', 0x65E5, 'f', 't', 'p', ':', '/', '/', 0xFF1A, 'm', 'm', 's', ':', '/',
         '/', 'a', 0x4F1A, 'b', ' ', 't', 'p', ':', '/', '/', 0x0D0A, 'c', 0xFF61, 'x'},
        {'t', 'p', ':', '\r', '/', '/', 'c', 'r', '\r', 'x', 0x3000, 'f', 't', 'p', ':', '/', '/', 0, 1, 0x7F, ' ', 0xD83D,
         0xDE00, 'm', 'm', 's', ':', '/', '/', 'e', 0x1A, 'f', 't', 'p', ':', '/', '/', 'l', 'o', 's', 't', ' '},
    };
    for (const std::vector<unsigned>& text : texts) {
        const std::string expected = model_list_file(narrowed_by_rule(text));
        for (bool big_endian : {false, true}) {
            const std::string file = utf16_file(text, big_endian);
            for (const std::string& source : {file, file + "\x20"}) {  // an odd last byte is ignored
                for (std::size_t piece = 1; piece <= 24; ++piece) {
                    for (const scan_kernels* k : available_kernels()) {
                        read_faults faults;
                        faults.all_short = piece % 3 == 0;
                        const int workers = 1 + static_cast<int>(piece % 4);
                        faulty_piece_run run =
                            scan_utf16_in_pieces_with(source, big_endian, piece, workers, 1 + piece / 3, faults, *k);
                        ASSERT_EQ(pieces_ok, run.result) << k->name;
                        ASSERT_TRUE(same_bytes(source, expected, run.list))
                            << k->name << ", pieces of " << piece << ", " << workers << " threads";
                    }
                }
            }
        }
    }
}

// A large text with addresses across every 1 MiB mark, in the program's own piece and block
// sizes, both byte orders, on every thread count.
TEST(Utf16, LargeTextAcrossPieceMarks) {
    const std::string bytes = source_across_piece_marks().substr(0, 10u << 20);
    std::vector<unsigned> units;
    std::mt19937 rng(58);
    for (char c : bytes) {
        units.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<unsigned char>(c) : 0x3000 + rng() % 0x100);
        if (rng() % 997 == 0) units.push_back(awkward_units()[rng() % awkward_units().size()]);
    }
    const std::string expected = model_list_file(narrowed_by_rule(units));
    for (bool big_endian : {false, true}) {
        const std::string file = utf16_file(units, big_endian);
        for (int workers = 1; workers <= 4; ++workers) {
            faulty_piece_run run =
                scan_utf16_in_pieces_with(file, big_endian, piece_bytes, workers, piece_block_bytes, read_faults());
            ASSERT_EQ(pieces_ok, run.result);
            ASSERT_TRUE(run.list == expected) << workers << " threads: the list is not the model's";
        }
    }
}

// Every read call of a text in pieces fails in turn: the scan fails, unless a 0x1A before it
// ended the data (here there is none).
TEST(Utf16, EveryReadCallFailsInTurn) {
    std::vector<unsigned> text;
    for (int i = 0; i < 60; ++i) {
        for (unsigned u : units_of(" http://h/" + std::to_string(i))) text.push_back(u);
        text.push_back(0x3042);
    }
    for (bool big_endian : {false, true}) {
        const std::string file = utf16_file(text, big_endian);
        for (int workers : {1, 2, 3}) {
            for (int call = 1;; ++call) {
                read_faults faults;
                faults.fail_call = call;
                faulty_piece_run run = scan_utf16_in_pieces_with(file, big_endian, 64, workers, 16, faults);
                if (run.reads < call) break;
                ASSERT_EQ(pieces_read_failed, run.result) << "read call " << call << ", " << workers << " threads";
            }
        }
    }
}

}  // namespace
