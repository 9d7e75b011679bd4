// The fast bulk searches against the plain ones: every byte value, every offset and length.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan_kernels.h"
#include "test_support.h"

namespace {

// Every kernel set this processor runs but the plain one, each compared with the plain one.
class Kernels : public ::testing::TestWithParam<const scan_kernels*> {
protected:
    void expect_same(const std::vector<unsigned char>& buf, std::size_t from, std::size_t to);
};

INSTANTIATE_TEST_SUITE_P(FastSets, Kernels, ::testing::ValuesIn(fast_kernels()), kernel_set_name);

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

TEST_P(Kernels, RandomBuffersEveryStartAndLength) {
    std::mt19937 rng(7);
    const std::string likely = ":/\r\r\r\r\x1A \"<>\x81\x9f\xe0\xfc\xfd\x80\x09\x0d";
    for (int round = 0; round < 200; ++round) {
        std::vector<unsigned char> buf(200);
        for (unsigned char& c : buf)
            c = rng() % 8 == 0 ? static_cast<unsigned char>(likely[rng() % likely.size()])
                               : static_cast<unsigned char>('a' + rng() % 26);
        for (std::size_t from = 0; from < 40; ++from)
            for (std::size_t to = from; to <= buf.size(); to += 1 + rng() % 7) expect_same(buf, from, to);
    }
}

}  // namespace
