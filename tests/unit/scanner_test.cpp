// The scanner against its table of cases, against the plain model on random and exhaustive
// inputs, and fed in blocks of every size.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan_kernels.h"
#include "test_support.h"
#include "scan_machine.h"

namespace {

std::string S(const char* s, std::size_t n) { return std::string(s, n); }
#define B(lit) S(lit, sizeof(lit) - 1)

struct scan_case {
    std::string source;
    std::string list;
};

const std::vector<scan_case>& table_cases() {
    static const std::vector<scan_case> cases = {
        {B("http://x "), B("http://x\r\n")},
        {B("ttp://x "), B("http://x\r\n")},
        {B("tp:// "), B("http://\r\n")},
        {B("fttp://x "), B("http://x\r\n")},
        {B("htttp://x "), B("http://x\r\n")},
        {B("https://x "), B("")},
        {B("mmms://x "), B("")},
        {B("mmmms://x "), B("mms://x\r\n")},
        {B("sftp://x "), B("ftp://x\r\n")},
        {B("ftp:tp://x "), B("http://x\r\n")},
        {B("mms://x\x82\xA0"), B("mms://x\r\n")},
        {B("mms://\x82\xA0"), B("mms://\r\n")},
        {B("ftp://"), B("")},
        {B("ftp://x"), B("ftp://x")},
        {B("ftp://a tp://"), B("ftp://a\r\n")},
        {B("ftp://a\r\nftp://b\r\n"), B("ftp://a\r\nftp://b\r\n")},
        {B("ftp://a\rftp://b\r"), B("ftp://aftp://b")},
        {B("ftp://a\x1A" "ftp://b "), B("ftp://a")},
        {B("\x1A" "ftp://a "), B("")},
        {B("ftp://a\x00" "b "), B("ftp://a\x00" "b\r\n")},
        {B("ftp://a\xB1\x80\xFD "), B("ftp://a\xB1\x80\xFD\r\n")},
        {B("\"http://x/y\""), B("http://x/y\r\n")},
        {B("'http://x/y'"), B("http://x/y\r\n")},
        {B("<http://x/y>"), B("http://x/y\r\n")},
        {B("http://x/y\t"), B("http://x/y\r\n")},
        {B("http://x/y\x0B"), B("http://x/y\r\n")},
        {B("http://x/y\x0C"), B("http://x/y\r\n")},
        {B("\x83\x74p://x "), B("http://x\r\n")},
        {B("ftp://ftp://x "), B("ftp://ftp://x\r\n")},
        {B("FTP://x HTTP://y "), B("")},
        {B("Http://x "), B("http://x\r\n")},
        {B("tp://a ftp://b  mms://c"), B("http://a\r\nftp://b\r\nmms://c")},
        {B("ftp://a ftp://a "), B("ftp://a\r\nftp://a\r\n")},
        {B(""), B("")},
        // CR bytes anywhere inside a prefix are dropped before the scanner sees them.
        {B("f\rt\rp\r:\r/\r/\rx\r "), B("ftp://x\r\n")},
        {B("m\rm\rm\rm\rs://x "), B("mms://x\r\n")},
        {B("ftp://x\r\x1A" "y"), B("ftp://x")},
        {B("http://a\x9F" "b\xE0" "c\xFC" "d\xFD "), B("http://a\r\n")},
        {B("ftp:///x "), B("ftp:///x\r\n")},
        {B("ftp:/ftp://x "), B("ftp://x\r\n")},
        {B("xmms:://x mms://y "), B("mms://y\r\n")},
        // The bytes just before and after "://", where the usual address is taken in one step.
        {B("f\rtp://x "), B("ftp://x\r\n")},
        {B("x\rtp://x "), B("http://x\r\n")},
        {B("mtp://x "), B("http://x\r\n")},
        {B("ftp://\rx "), B("ftp://x\r\n")},
        {B("tp:/\r/x "), B("http://x\r\n")},
        {B("tp://\x1A" "x "), B("")},
        {B("tp://\r\x1A" "x "), B("")},
        {B("tp://\"x"), B("http://\r\n")},
        // A 0x1A where the colon would be ends the data, whatever stands around it.
        {B("http://a zzftp\x1A//x "), B("http://a\r\n")},
        {B("http://a zzhttp\x1A//x "), B("http://a\r\n")},
        {B("http://a zzxmms\x1A//x "), B("http://a\r\n")},
        // Every byte that ends an address, met inside one.
        {B("http://x<y "), B("http://x\r\n")},
        {B("http://x>y "), B("http://x\r\n")},
        {B("http://x\"y "), B("http://x\r\n")},
        {B("http://x'y "), B("http://x\r\n")},
        {B("http://x y "), B("http://x\r\n")},
        {B("http://x\ty "), B("http://x\r\n")},
        {B("http://x\ny "), B("http://x\r\n")},
        {B("http://x\x0By "), B("http://x\r\n")},
        {B("http://x\x0Cy "), B("http://x\r\n")},
        {B("http://x\x81\x40y "), B("http://x\r\n")},
        {B("http://x\x9F" "y "), B("http://x\r\n")},
        {B("http://x\xE0" "y "), B("http://x\r\n")},
        {B("http://x\xFC" "y "), B("http://x\r\n")},
        // ... and the bytes beside them that do not end it.
        {B("http://x\x80\xA0\xDF\xFD\x1F\x7F=y "), B("http://x\x80\xA0\xDF\xFD\x1F\x7F=y\r\n")},
    };
    return cases;
}

TEST(Scanner, TableCasesInOneBlock) {
    for (const scan_case& c : table_cases()) {
        EXPECT_BYTES(c.source, c.list, scan_in_blocks(c.source, c.source.size() + 1));
        EXPECT_BYTES(c.source, c.list, model_list_file(c.source)) << "the model disagrees";
    }
}

// Every kernel set this processor runs, each checked on every row against the model.
class ScannerKernels : public ::testing::TestWithParam<const scan_kernels*> {};

INSTANTIATE_TEST_SUITE_P(Scanner, ScannerKernels, ::testing::ValuesIn(available_kernels()), kernel_set_name);

// Every block size tests how the scan carries its state from one block to the next, which no
// kernel set changes (each set is tested at every offset below): once, with the set the program
// runs.
TEST(Scanner, TableCasesInBlocksOfEverySize) {
    const scan_kernels* k = &best_kernels();
    for (const scan_case& c : table_cases())
            for (std::size_t block = 1; block <= c.source.size(); ++block)
                EXPECT_BYTES(c.source, c.list, scan_in_blocks(c.source, block, 1 << 16, *k))
                    << "block size " << block << ", kernels " << k->name;
}

// Long enough for the wide kernels: each row padded so that its bytes fall at every offset
// within a 32-byte step.
TEST_P(ScannerKernels, TableCasesAtEveryOffsetOfAWideStep) {
    const scan_kernels* k = GetParam();
    for (const scan_case& c : table_cases())
            for (std::size_t pad = 0; pad < 40; ++pad) {
                std::string source = std::string(pad, '.') + c.source + std::string(40, 'z');
                std::string expected = model_list_file(source);
                EXPECT_BYTES(source, expected, scan_in_blocks(source, source.size(), 1 << 16, *k))
                    << "kernels " << k->name;
            }
}

TEST(Scanner, SmallOutputBuffersGiveTheSameBytes) {
    std::string source = "ftp://abc mms://defgh\r\n\"http://ijklmnop\" tp://q";
    std::string expected = model_list_file(source);
    for (std::size_t capacity = 1; capacity <= 9; ++capacity)
        EXPECT_BYTES(source, expected, scan_in_blocks(source, 3, capacity)) << "capacity " << capacity;
}

TEST(Scanner, FirstPrefixIndexAndTerminators) {
    for (int b = 0; b < 256; ++b) {
        int expected = b == 'f' ? 0 : b == 't' ? 1 : b == 'm' ? 2 : -1;
        EXPECT_EQ(expected, first_prefix_index(static_cast<unsigned char>(b))) << b;
    }
    const std::string ends = B("\x09\x0A\x0B\x0C\x0D \"'<>\x81\x9F\xE0\xFC");
    const std::string copies = B("\x00\x08\x0E\x1A\x1F!#&()=;\x7F\x80\xA0\xDF\xFD\xFE\xFF");
    for (char c : ends) EXPECT_TRUE(is_terminator(static_cast<unsigned char>(c))) << int(c);
    for (char c : copies) EXPECT_FALSE(is_terminator(static_cast<unsigned char>(c))) << int(c);
}

bool refuse(void*, const unsigned char*, std::size_t) { return false; }

TEST(Scanner, WriteFailureStopsTheScan) {
    unsigned char buf[4];
    list_output out{buf, sizeof buf, 0, refuse, nullptr, false};
    scan_state state = scan_idle;
    std::string source = "ftp://abcdefgh ftp://ijk ";
    scan_block(state, reinterpret_cast<const unsigned char*>(source.data()), source.size(), out);
    EXPECT_TRUE(out.failed);
    EXPECT_FALSE(flush_output(out));
}

// Random sources drawn mostly from the bytes that matter to prefixes and to the end of an
// address, with whole prefixes seeded among them so that every end byte is met inside
// addresses, fed in random blocks.
TEST_P(ScannerKernels, AgreesWithTheModelOnRandomInputs) {
    const std::string alphabet = B("ftpms:/hx \r\n\"\x82\x74\x1A" "fmt:/<>'\t\x0B\x0C\x81\x9F\xE0\xFC\xFD\x80");
    const char* const prefixes[] = {"ftp://", "tp://", "mms://", "http://"};
    std::mt19937 rng(20261213);
    for (int round = 0; round < 25000; ++round) {
        std::size_t length = rng() % (round % 8 == 0 ? 600 : 120);
        std::string source;
        while (source.size() < length) {
            if (rng() % 12 == 0) {
                source += prefixes[rng() % 4];
                continue;
            }
            bool any = rng() % 16 == 0;
            source += any ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
            if (source.back() == '\x1A' && rng() % 4 != 0) source.back() = 'm';
        }
        std::size_t block = 1 + rng() % (length + 2);
        std::string expected = model_list_file(source);
        const scan_kernels& k = *GetParam();
        std::uint64_t found = 0;
        std::string actual = scan_in_blocks(source, block, 1 + rng() % 64, k, &found);
        ASSERT_TRUE(same_bytes(source, expected, actual)) << "block size " << block << ", " << k.name;
        // The count the progress line shows: one address a line, the last perhaps without its
        // line end (an address holds no LF, so no CR LF either).
        std::uint64_t lines = 0;
        for (std::size_t at = expected.find("\r\n"); at != std::string::npos; at = expected.find("\r\n", at + 2)) ++lines;
        const bool ends_a_line = expected.size() >= 2 && expected.compare(expected.size() - 2, 2, "\r\n") == 0;
        if (!expected.empty() && !ends_a_line) ++lines;
        ASSERT_EQ(lines, found) << "addresses counted, block size " << block << ", " << k.name << "\n" << hex_dump(source);
    }
}

// Addresses long enough to be copied in whole vector stores, of every length up to 100 bytes,
// ended by each kind of byte (a terminator, CR inside, 0x1A, the end of the data), written into
// buffers of every room: the stores past an address's end must never show in the list, and a
// buffer nearly full must take the address as the model does.
TEST_P(ScannerKernels, LongAddressesAtEveryLengthAndRoom) {
    const scan_kernels& k = *GetParam();
    const char* const ends[] = {" ", "\"", "\x81\x40", "\r\n", "\rq ", "\x1A\x66tp://z ", ""};
    for (std::size_t length = 0; length <= 100; ++length) {
        std::string address;
        for (std::size_t i = 0; i < length; ++i) address += static_cast<char>('a' + i % 26);
        for (const char* end : ends) {
            std::string source = "x tp://" + address + end + "mms://" + address + " tail";
            std::string expected = model_list_file(source);
            for (std::size_t room = 1; room <= 80; room += (room < 40 ? 1 : 7))
                ASSERT_TRUE(same_bytes(source, expected, scan_in_blocks(source, source.size(), room, k)))
                    << "length " << length << ", room " << room << ", " << k.name;
            ASSERT_TRUE(same_bytes(source, expected, scan_in_blocks(source, 37, 1 << 16, k))) << k.name;
        }
    }
}

// Every string up to six bytes over the bytes that drive the state machine, split everywhere.
TEST_P(ScannerKernels, AgreesWithTheModelOnEveryShortString) {
    const std::string alphabet = B("ftpms:/\rx");
    std::string source;
    std::size_t checked = 0;
    for (std::size_t length = 0; length <= 6; ++length) {
        std::vector<std::size_t> digits(length, 0);
        for (;;) {
            source.assign(length, ' ');
            for (std::size_t i = 0; i < length; ++i) source[i] = alphabet[digits[i]];
            std::string full = source + "y ";
            std::string expected = model_list_file(full);
            for (std::size_t block : {full.size(), std::size_t(1), std::size_t(2), std::size_t(3)}) {
                std::string actual = scan_in_blocks(full, block, 1 << 16, plain_kernels);
                ASSERT_TRUE(same_bytes(full, expected, actual)) << "block size " << block;
            }
            // Behind 13 to 19 other bytes the string straddles the point where the scanner
            // stops stepping and starts searching; the wide kernels see it inside a long run.
            // Each string gets one of the seven paddings in turn.
            std::size_t pad = 13 + checked % 7;
            std::string padded = std::string(pad, '.') + full + std::string(33, '.');
            ASSERT_TRUE(same_bytes(padded, model_list_file(padded),
                                   scan_in_blocks(padded, padded.size(), 1 << 16, *GetParam())))
                << "behind " << pad << " bytes";
            ++checked;
            std::size_t i = 0;
            while (i < length && ++digits[i] == alphabet.size()) digits[i++] = 0;
            if (i == length) break;
        }
    }
    EXPECT_GT(checked, 500000u);
}

// Runs of 'm' decide the state by their length, however long: settle them exactly.
TEST_P(ScannerKernels, LongRunsOfMAndCarriageReturns) {
    for (std::size_t run : {1, 2, 3, 4, 5, 99, 100, 1001, 1002, 70000, 70001}) {
        std::string source(run, 'm');
        source += "s://x ";
        std::string expected = run % 2 == 0 ? B("mms://x\r\n") : B("");
        for (std::size_t block : {std::size_t(1), std::size_t(7), std::size_t(4096), source.size()})
            EXPECT_EQ(expected, scan_in_blocks(source, block, 1 << 16, *GetParam())) << run << " m, block " << block;
        std::string with_cr;
        for (char c : source) {
            with_cr += c;
            with_cr += '\r';
        }
        EXPECT_EQ(expected, scan_in_blocks(with_cr, 4093, 1 << 16, *GetParam())) << run << " m with CR";
    }
}

TEST(Scanner, LongAddressIsCopiedWhole) {
    std::string address(3 << 20, 'a');
    std::string source = "xx mms://" + address + "\"tail";
    std::string expected = "mms://" + address + "\r\n";
    EXPECT_EQ(expected, scan_in_blocks(source, 1 << 18, 1 << 12));
}

}  // namespace
