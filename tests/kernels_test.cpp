// The fast bulk searches against the plain ones: every byte value, every offset and length.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan_kernels.h"
#include "test_support.h"

namespace {

// Every kernel set this processor runs, each compared with the plain one.
class Kernels : public ::testing::TestWithParam<const scan_kernels*> {
protected:
    void SetUp() override {
        if (GetParam() == &plain_kernels) GTEST_SKIP() << "the plain kernels are the reference itself";
    }
    void expect_same(const std::vector<unsigned char>& buf, std::size_t from, std::size_t to);
};

INSTANTIATE_TEST_SUITE_P(AllSets, Kernels, ::testing::ValuesIn(available_kernels()), kernel_set_name);

// A colon that cannot begin "://" once CR bytes are dropped: the bytes after it are known up to
// a first or second one that is no slash. A fast set may pass over it where the plain one stops.
bool dead_colon(const unsigned char* q, const unsigned char* end) {
    if (*q != ':') return false;
    const unsigned char* t = q + 1;
    for (int slashes = 0; slashes < 2; ++slashes) {
        while (t < end && *t == 0x0D) ++t;
        if (t == end) return false;
        if (*t != '/') return true;
        ++t;
    }
    return false;
}

void Kernels::expect_same(const std::vector<unsigned char>& buf, std::size_t from, std::size_t to) {
    const scan_kernels& fast = *GetParam();
    const unsigned char* p = buf.data() + from;
    const unsigned char* end = buf.data() + to;
    // The plain search, passing over dead colons, stops where the fast one does.
    const unsigned char* expected = plain_kernels.find_colon(p, end);
    const unsigned char* found = fast.find_colon(p, end);
    while (expected < found && dead_colon(expected, end)) expected = plain_kernels.find_colon(expected + 1, end);
    ASSERT_EQ(expected - p, found - p) << fast.name << " colon, from " << from << " to " << to;
    ASSERT_EQ(plain_kernels.find_copy_stop(p, end) - p, fast.find_copy_stop(p, end) - p)
        << fast.name << " copy stop, from " << from << " to " << to;
    ASSERT_EQ(plain_kernels.skip_back_cr(p, end) - p, fast.skip_back_cr(p, end) - p)
        << fast.name << " CR run, from " << from << " to " << to;
    ASSERT_EQ(plain_kernels.find_boundary(p, end) - p, fast.find_boundary(p, end) - p)
        << fast.name << " boundary, from " << from << " to " << to;
}

// The boundary bytes, listed by hand: the blanks but CR, 0x20, " ' < >, the Shift_JIS lead bytes.
TEST(Boundary, IsEveryTerminatorButCarriageReturn) {
    std::string listed = "\x09\x0A\x0B\x0C\x20\x22\x27\x3C\x3E";
    for (int b = 0x81; b <= 0x9F; ++b) listed += static_cast<char>(b);
    for (int b = 0xE0; b <= 0xFC; ++b) listed += static_cast<char>(b);
    for (int b = 0; b < 256; ++b) {
        bool expected = listed.find(static_cast<char>(b)) != std::string::npos;
        unsigned char one = static_cast<unsigned char>(b);
        EXPECT_EQ(expected, plain_kernels.find_boundary(&one, &one + 1) == &one) << "byte " << b;
    }
}

TEST_P(Kernels, CopyStopForEveryByteValueAtEveryPosition) {
    for (int b = 0; b < 256; ++b) {
        for (std::size_t at = 0; at < 70; ++at) {
            std::vector<unsigned char> buf(80, 'a');
            buf[at] = static_cast<unsigned char>(b);
            expect_same(buf, 0, buf.size());
            expect_same(buf, 0, at);
        }
    }
}

// A byte of any value, then a stop (a blank, or a Shift_JIS lead byte) a few bytes on: a byte
// that a fast search first takes for a possible stop and then finds is none must not hide the
// stop after it, in the same step or a later one.
TEST_P(Kernels, StopAfterEveryByteValueAtEveryDistance) {
    for (unsigned char stop : {static_cast<unsigned char>(' '), static_cast<unsigned char>(0x82)}) {
        for (int b = 0; b < 256; ++b) {
            for (std::size_t at = 0; at < 34; ++at) {
                for (std::size_t d = 1; d <= 18; ++d) {
                    std::vector<unsigned char> buf(80, 'a');
                    buf[at] = static_cast<unsigned char>(b);
                    buf[at + d] = stop;
                    expect_same(buf, 0, buf.size());
                }
            }
        }
    }
}

TEST_P(Kernels, ColonCandidatesAtEveryPositionAndEnd) {
    const std::string pairs[] = {"://", ":/\r", ":\r/", ":/x", ":x/", "::/", ":/:", "\x1A", ":",
                                 ":\rx", ":\r\r/", "/", "//", "/:/", ":\x1A/", "\r:/", ":\r",
                                 ":\r/\r/", ":/\r\rx", "\r\r//"};
    for (const std::string& pair : pairs) {
        for (std::size_t at = 0; at < 70; ++at) {
            std::vector<unsigned char> buf(80, 'q');
            for (std::size_t i = 0; i < pair.size() && at + i < buf.size(); ++i)
                buf[at + i] = static_cast<unsigned char>(pair[i]);
            for (std::size_t to = at; to <= buf.size(); ++to) expect_same(buf, 0, to);
        }
    }
}

// Long searches from every start modulo 64: a candidate anywhere past the first wide step is
// found wherever it falls within a later step (the wide sets take 64 bytes a step).
TEST_P(Kernels, CandidatesPastTheFirstStepFromEveryStart) {
    const std::string marks[] = {"://", ":\r/", ":/\r", "\r\r//", "\x1A", ":/x", "/"};
    for (const std::string& mark : marks) {
        for (std::size_t at = 56; at < 230; ++at) {
            std::vector<unsigned char> buf(300, 'q');
            for (std::size_t i = 0; i < mark.size(); ++i) buf[at + i] = static_cast<unsigned char>(mark[i]);
            for (std::size_t from = 0; from < 64 && from < at; ++from) expect_same(buf, from, buf.size());
        }
    }
}

TEST_P(Kernels, RunsOfCarriageReturnsOfEveryLength) {
    for (std::size_t run = 0; run < 100; ++run) {
        std::vector<unsigned char> buf(120, 'x');
        for (std::size_t i = buf.size() - run; i < buf.size(); ++i) buf[i] = 0x0D;
        for (std::size_t from = 0; from < 40; ++from) expect_same(buf, from, buf.size());
    }
}

// Random lower-case letters, one byte in one_in drawn from likely instead.
std::vector<unsigned char> random_buffer(std::mt19937& rng, std::size_t size, const std::string& likely,
                                         unsigned one_in) {
    std::vector<unsigned char> buf(size);
    for (unsigned char& c : buf)
        c = rng() % one_in == 0 ? static_cast<unsigned char>(likely[rng() % likely.size()])
                                : static_cast<unsigned char>('a' + rng() % 26);
    return buf;
}

// A set that classifies whole blocks marks, in each block, exactly the bytes the plain searches
// stop at when they start there: every colon that may begin "://" (looking up to end), every
// 0x1A, every byte that stops a copy.
void expect_classified(const scan_kernels& k, const std::vector<unsigned char>& buf, std::size_t from,
                       std::size_t blocks, std::size_t to) {
    const unsigned char* p = buf.data() + from;
    const unsigned char* end = buf.data() + to;
    std::vector<unsigned long long> colons(blocks, 0x5555), stops(blocks, 0xAAAA);
    k.classify(p, blocks, end, colons.data(), stops.data());
    // Every place each plain search stops, searching again from just after the last.
    const unsigned char* last = p + 64 * blocks;
    std::vector<bool> colon_at(64 * blocks), stop_at(64 * blocks);
    for (const unsigned char* q = plain_kernels.find_colon(p, end); q < last; q = plain_kernels.find_colon(q + 1, end))
        colon_at[static_cast<std::size_t>(q - p)] = true;
    for (const unsigned char* q = plain_kernels.find_copy_stop(p, end); q < last;
         q = plain_kernels.find_copy_stop(q + 1, end))
        stop_at[static_cast<std::size_t>(q - p)] = true;
    for (std::size_t i = 0; i < 64 * blocks; ++i) {
        bool colon = (colons[i / 64] >> (i % 64) & 1) != 0, stop = (stops[i / 64] >> (i % 64) & 1) != 0;
        if (colon != colon_at[i] || stop != stop_at[i]) {
            ADD_FAILURE() << k.name << ": byte " << i << " from " << from << ", " << blocks << " blocks, end " << to
                          << ": colon bit " << colon << ", stop bit " << stop << "\n"
                          << hex_dump(std::string(buf.begin() + static_cast<long>(from), buf.begin() + static_cast<long>(to)));
            return;
        }
    }
}

// The sets that classify whole blocks, each checked on its own.
std::vector<const scan_kernels*> classifying_sets() {
    std::vector<const scan_kernels*> sets;
    for (const scan_kernels* k : available_kernels())
        if (k->classify != nullptr) sets.push_back(k);
    return sets;
}

class Classify : public ::testing::TestWithParam<const scan_kernels*> {};

INSTANTIATE_TEST_SUITE_P(MaskSets, Classify, ::testing::ValuesIn(classifying_sets()), kernel_set_name);

TEST_P(Classify, ColonsAndStopsAtEveryPositionAndEnd) {
    const scan_kernels& k = *GetParam();
    const std::string marks[] = {"://", ":/\r", ":\r/", ":/x", ":x/", "\x1A", ":", ":\r", ":\r\r/", "//",
                                 ":/", "\r\r//", "\"<>' \t"};
    for (const std::string& mark : marks) {
        for (std::size_t at = 0; at < 135; ++at) {
            std::vector<unsigned char> buf(140, 'q');
            for (std::size_t i = 0; i < mark.size() && at + i < buf.size(); ++i)
                buf[at + i] = static_cast<unsigned char>(mark[i]);
            for (std::size_t blocks = 1; blocks <= 2; ++blocks)
                for (std::size_t to = 64 * blocks; to <= buf.size(); ++to) expect_classified(k, buf, 0, blocks, to);
        }
    }
}

TEST_P(Classify, EveryByteValueAndRandomBlocks) {
    const scan_kernels& k = *GetParam();
    for (int b = 0; b < 256; ++b) {
        std::vector<unsigned char> buf(200, 'a');
        for (std::size_t at = b % 7; at < buf.size(); at += 7) buf[at] = static_cast<unsigned char>(b);
        expect_classified(k, buf, b % 64, 2, buf.size());
    }
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        std::vector<unsigned char> buf = random_buffer(rng, 330, ":/\r\x1A \"<>\x81\x9f\xe0\xfc\xfd\x80\x09\x0d", 3);
        std::size_t from = rng() % 64, blocks = 1 + rng() % 4;
        expect_classified(k, buf, from, blocks, from + 64 * blocks + rng() % (buf.size() - from - 64 * blocks + 1));
    }
}

TEST_P(Kernels, RandomBuffersEveryStartAndLength) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> buf = random_buffer(rng, 200, ":/\r\r\r\r\x1A \"<>\x81\x9f\xe0\xfc\xfd\x80\x09\x0d", 8);
        for (std::size_t from = 0; from < 40; ++from)
            for (std::size_t to = from; to <= buf.size(); to += 1 + rng() % 7) expect_same(buf, from, to);
    }
}

}  // namespace
