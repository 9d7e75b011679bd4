// The scanner alone, in memory, on each corpus: bytes per second for every kernel set, over
// 32 MiB and over one block in the processor's cache, beside the least any scan must do there.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "corpus.h"
#include "scan_kernels.h"
#include "scan_machine.h"

void avx2_scan_two(scan_state& sa, const unsigned char* da, std::size_t na, list_output& oa, scan_state& sb,
                   const unsigned char* db, std::size_t nb, list_output& ob);
void sse2_scan_two(scan_state& sa, const unsigned char* da, std::size_t na, list_output& oa, scan_state& sb,
                   const unsigned char* db, std::size_t nb, list_output& ob);

namespace {

bool discard(void*, const unsigned char*, std::size_t) { return true; }

// The corpus scanned in blocks of 256 KiB where it lies in memory, or, with cached, each block
// copied first into one buffer, out of the timing, and scanned there: the bytes then sit in the
// processor's cache, as a block just read does in the program (scanning one block again and
// again instead would let the branch predictor learn it).
void scan_corpus(benchmark::State& st, const std::string& kind, const scan_kernels* kernels, bool cached) {
    std::string corpus;
    make_corpus(kind, 32 << 20, corpus);
    std::vector<unsigned char> buf(1 << 16);
    const auto* data = reinterpret_cast<const unsigned char*>(corpus.data());
    const std::size_t block = 1 << 18;
    std::vector<unsigned char> copy(cached ? block : 0);
    for (auto _ : st) {
        list_output out{buf.data(), buf.size(), 0, discard, nullptr, false};
        scan_state s = scan_idle;
        for (std::size_t at = 0; at < corpus.size(); at += block) {
            std::size_t n = corpus.size() - at < block ? corpus.size() - at : block;
            const unsigned char* bytes = data + at;
            if (cached) {
                st.PauseTiming();
                std::memcpy(copy.data(), bytes, n);
                st.ResumeTiming();
                bytes = copy.data();
            }
            scan_block(s, bytes, n, out, *kernels);
        }
        flush_output(out);
        benchmark::DoNotOptimize(out.used);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(corpus.size()));
}

// Experiment: each cached block scanned as two halves at once, step by step in turn.
void scan_two_corpus(benchmark::State& st, const std::string& kind, bool avx2) {
    std::string corpus;
    make_corpus(kind, 32 << 20, corpus);
    std::vector<unsigned char> buf(1 << 16), buf2(1 << 16);
    const auto* data = reinterpret_cast<const unsigned char*>(corpus.data());
    const std::size_t block = 1 << 18;
    std::vector<unsigned char> copy(block);
    for (auto _ : st) {
        list_output out{buf.data(), buf.size(), 0, discard, nullptr, false};
        list_output out2{buf2.data(), buf2.size(), 0, discard, nullptr, false};
        scan_state s = scan_idle;
        for (std::size_t at = 0; at < corpus.size(); at += block) {
            std::size_t n = corpus.size() - at < block ? corpus.size() - at : block;
            st.PauseTiming();
            std::memcpy(copy.data(), data + at, n);
            st.ResumeTiming();
            scan_state s2 = scan_idle;
            std::size_t half = n / 2;
            if (avx2) avx2_scan_two(s, copy.data(), half, out, s2, copy.data() + half, n - half, out2);
            else sse2_scan_two(s, copy.data(), half, out, s2, copy.data() + half, n - half, out2);
            s = s2;
        }
        flush_output(out);
        flush_output(out2);
        benchmark::DoNotOptimize(out.used);
        benchmark::DoNotOptimize(out2.found);
        st.counters["found"] = static_cast<double>(out.found + out2.found);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(corpus.size()));
}

bool keep(void* context, const unsigned char* bytes, std::size_t n) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

// A corpus with what the least scans below need of it, found beforehand, out of the timing:
// for each block, where each address's "://" stands in it, how long the address's line of the
// list is, with its line end, and where the address ends in the block (the lines from the plain
// scan, the places from a plain search: "://" after "tp", which "ftp" and "http" end in, or after
// "mms"; in these corpora, where no CR stands inside a prefix, one for each line).
struct least_line {
    std::size_t colon;
    std::size_t length;
    std::size_t address_end;
};
struct least_input {
    std::string corpus;
    std::vector<std::vector<least_line>> lines;
    std::vector<std::size_t> list_bytes;
    bool one_a_line = false;
};

const std::size_t least_block = 1 << 18;

least_input prepare_least(const std::string& kind) {
    least_input in;
    make_corpus(kind, 32 << 20, in.corpus);
    std::string list;
    std::vector<unsigned char> buf(1 << 16);
    list_output out{buf.data(), buf.size(), 0, keep, &list, false};
    scan_state s = scan_idle;
    scan_block(s, reinterpret_cast<const unsigned char*>(in.corpus.data()), in.corpus.size(), out, plain_kernels);
    flush_output(out);
    std::vector<std::size_t> lengths;
    for (std::size_t from = 0, end; (end = list.find("\r\n", from)) != std::string::npos; from = end + 2)
        lengths.push_back(end + 2 - from);
    const std::string& c = in.corpus;
    std::size_t line = 0;
    for (std::size_t at = 0; at < c.size(); at += least_block) {
        const std::size_t n = c.size() - at < least_block ? c.size() - at : least_block;
        in.lines.emplace_back();
        in.list_bytes.push_back(0);
        for (std::size_t i = c.find("://", at); i != std::string::npos && i < at + n; i = c.find("://", i + 1))
            if ((i >= 2 && c.compare(i - 2, 2, "tp") == 0) || (i >= 3 && c.compare(i - 3, 3, "mms") == 0)) {
                const std::size_t length = line < lengths.size() ? lengths[line] : 0;
                ++line;
                // The line is the prefix as written ("http://" for "ttp://"), the address and the
                // line end.
                const std::size_t written = c[i - 1] == 'p' && !(i >= 3 && c[i - 3] == 'f') ? 7 : 6;
                const std::size_t address = length >= written + 2 ? length - written - 2 : 0;
                in.lines.back().push_back({i - at, length, i - at + 3 + address});
                in.list_bytes.back() += length;
            }
    }
    in.one_a_line = line == lengths.size();
    return in;
}

// Copies a block's lines, from the one numbered from up to to, into the list buffer: for each,
// as many bytes as the line has, from the block where its address stands (from its colon, or
// from as far before the block's end as the line is long), in 128 bytes of 16-byte moves, inlined
// and of one length whatever the line's, as the scan's own copies are (time_least makes room for
// the block's lines, and 128 bytes more, before the block: nothing is called here).
const std::size_t line_move = 128;
inline void copy_lines(const least_input& in, std::size_t b, std::size_t from, std::size_t to,
                       const unsigned char* bytes, std::size_t n, list_output& out) {
    // The buffer's place in locals: the compiler must take a store of list bytes for one that
    // may change the list_output, and would load its fields again after each.
    unsigned char* const buf = out.buf;
    std::size_t used = out.used;
    for (std::size_t i = from; i < to && i < in.lines[b].size(); ++i) {
        const least_line& line = in.lines[b][i];
        const std::size_t start = line.colon + line.length <= n ? line.colon : n - line.length;
        for (std::size_t k = 0; k < line.length; k += line_move)
            for (std::size_t j = 0; j < line_move; j += 16) std::memcpy(buf + used + k + j, bytes + start + k + j, 16);
        used += line.length;
    }
    out.used = used;
}

// Reads 64 bytes at p into four accumulators of 16 bytes (vectors every x86-64 and ARM64 has,
// kept in registers), ORed; fold gives what they hold as one word.
typedef std::uint64_t words16 __attribute__((vector_size(16)));
struct reading {
    words16 a, b, c, d;
};
inline void read_64(const unsigned char* p, reading& r) {
    words16 w, x, y, z;
    std::memcpy(&w, p, 16);
    std::memcpy(&x, p + 16, 16);
    std::memcpy(&y, p + 32, 16);
    std::memcpy(&z, p + 48, 16);
    r.a |= w;
    r.b |= x;
    r.c |= y;
    r.d |= z;
}
// Reads the 64-byte steps from i up to the one that holds at (or to the last whole step before
// n); returns where the next step begins.
inline std::size_t read_through(const unsigned char* bytes, std::size_t i, std::size_t n, std::size_t at,
                                reading& r) {
    for (; i + 64 <= n && i <= at; i += 64) read_64(bytes + i, r);
    return i;
}

inline std::uint64_t fold(const reading& r) {
    const words16 x = r.a | r.b | r.c | r.d;
    return x[0] | x[1];
}

// Times a least scan: block(bytes, n, b, out) does its work on the block numbered b, in the cache
// as above.
template <class Block>
void time_least(benchmark::State& st, const least_input& in, Block block) {
    std::vector<unsigned char> buf(1 << 16);
    // The copies of the last lines may read up to 127 bytes past the block.
    std::vector<unsigned char> copy(least_block + line_move);
    if (!in.one_a_line) {
        st.SkipWithError("the corpus's prefixes are not one a line");
        return;
    }
    for (std::size_t bytes : in.list_bytes)
        if (bytes + line_move > buf.size()) {
            st.SkipWithError("a block's lines do not fit the list buffer");
            return;
        }
    for (auto _ : st) {
        list_output out{buf.data(), buf.size(), 0, discard, nullptr, false};
        for (std::size_t at = 0, b = 0; at < in.corpus.size(); at += least_block, ++b) {
            std::size_t n = in.corpus.size() - at < least_block ? in.corpus.size() - at : least_block;
            st.PauseTiming();
            std::memcpy(copy.data(), in.corpus.data() + at, n);
            st.ResumeTiming();
            if (out.capacity - out.used < in.list_bytes[b] + line_move) flush_output(out);
            block(copy.data(), n, b, out);
        }
        flush_output(out);
        benchmark::DoNotOptimize(out.used);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(in.corpus.size()));
}

// The least any scan of a corpus must do, as the yardstick of the scans above: read every byte
// of each block once and copy each of its lines of the list into the list buffer. The bytes are
// read in vectors ORed together, so that only the reading costs.
void least_scan(benchmark::State& st, const std::string& kind) {
    const least_input in = prepare_least(kind);
    std::uint64_t seen = 0;
    time_least(st, in, [&](const unsigned char* bytes, std::size_t n, std::size_t b, list_output& out) {
        reading r = {};
        for (std::size_t i = 0; i + 64 <= n; i += 64) read_64(bytes + i, r);
        seen |= fold(r);
        copy_lines(in, b, 0, in.lines[b].size(), bytes, n, out);
    });
    benchmark::DoNotOptimize(seen);
}

// The least a scan that stops at each address with a branch must do: the reading above, 64
// bytes a step, and after each step one test of whether an address begins among those bytes
// (against the places found beforehand: cheaper than any test of the bytes), which copies its
// line when it does. Where addresses stand at irregular distances, as in text, the processor
// cannot foresee which step holds one.
void least_branching_scan(benchmark::State& st, const std::string& kind) {
    const least_input in = prepare_least(kind);
    std::uint64_t seen = 0;
    time_least(st, in, [&](const unsigned char* bytes, std::size_t n, std::size_t b, list_output& out) {
        const std::vector<least_line>& lines = in.lines[b];
        reading r = {};
        std::size_t i = 0;
        for (std::size_t k = 0;; ++k) {
            // The steps up to the one that holds the next address, then its line.
            const std::size_t next = k < lines.size() ? lines[k].colon : n;
            i = read_through(bytes, i, n, next, r);
            if (k >= lines.size()) break;
            copy_lines(in, b, k, k + 1, bytes, n, out);
        }
        seen |= fold(r);
    });
    benchmark::DoNotOptimize(seen);
}

#ifdef __x86_64__
// The least a scan without a branch at each address must do with AVX2: every 64 bytes
// classified into the two masks such a scan walks, the colons with "//" after them (compares of
// the bytes and of the bytes one and two on, with no CR or 0x1A handled: fewer operations than
// any correct scan) and the bytes at which a copy stops (the nibble look-up the scan's copy
// uses), and the block's lines copied; the masks are folded together so that none is left out,
// and not walked.
__attribute__((target("avx2"))) std::uint64_t least_masks(const unsigned char* bytes, std::size_t n) {
    const __m256i colon = _mm256_set1_epi8(':'), slash = _mm256_set1_epi8('/'), nibble = _mm256_set1_epi8(0x0F);
    // A byte is in the class when the bit of its high nibble is set in the entry of its low
    // nibble, as in the scan's copy; the tables' values, whatever they are, cost the same.
    const __m256i low_bits = _mm256_setr_epi8(0x01, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x05, 0x01, 0x13, 0x13, 0x13,
                                              0x1B, 0x13, 0x19, 0x19, 0x01, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x05,
                                              0x01, 0x13, 0x13, 0x13, 0x1B, 0x13, 0x19, 0x19);
    const __m256i high_bits = _mm256_setr_epi8(0x02, 0x01, 0x04, 0x08, 0, 0, 0, 0, 0x10, 0x10, 0, 0, 0, 0, 0x10,
                                               0x10, 0x02, 0x01, 0x04, 0x08, 0, 0, 0, 0, 0x10, 0x10, 0, 0, 0, 0, 0x10,
                                               0x10);
    std::uint64_t colons = 0, stops = 0;
    for (std::size_t i = 0; i + 66 <= n; i += 64) {
        std::uint64_t c = 0, s = 0;
        for (int h = 0; h < 64; h += 32) {
            const unsigned char* p = bytes + i + h;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
            const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
            const __m256i slashes = _mm256_and_si256(_mm256_cmpeq_epi8(v1, slash), _mm256_cmpeq_epi8(v2, slash));
            const __m256i css = _mm256_and_si256(_mm256_cmpeq_epi8(v, colon), slashes);
            const __m256i lo = _mm256_shuffle_epi8(low_bits, _mm256_and_si256(v, nibble));
            const __m256i hi = _mm256_shuffle_epi8(high_bits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
            const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256());
            c |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(css))) << h;
            s |= static_cast<std::uint64_t>(~static_cast<unsigned>(_mm256_movemask_epi8(none))) << h;
        }
        colons ^= c;
        stops += s;
    }
    return colons ^ stops;
}

// The least a scan that searches for its addresses must do with AVX2: the scan's own quick look
// (the slashes and 0x1A of each 64 bytes found with one shuffle and one compare a half, and one
// test), leaving the loop at each step where it finds one, as the scan's search does, where the
// processor cannot foresee it; at such a step that holds the next address (its place found
// beforehand), that address's line copied, and the search begun again where the address ends.
// No closer look at the bytes, no prefix told, no state kept: fewer operations than any
// correct scan of this design. Counts the steps that left the loop, and the lines copied there.
__attribute__((target("avx2"))) void least_search_block(const least_input& in, std::size_t b,
                                                        const unsigned char* bytes, std::size_t n, list_output& out,
                                                        std::uint64_t& exits, std::uint64_t& found) {
    const __m256i table = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, end_mark, 12, 13, 14, 15, '/', 1, 2, 3, 4,
                                           5, 6, 7, 8, 9, 10, end_mark, 12, 13, 14, 15, '/');
    const std::vector<least_line>& lines = in.lines[b];
    std::size_t k = 0, i = 0;
    while (i + 64 <= n) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32));
        const __m256i hits = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v0), v0),
                                             _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v1), v1));
        if (_mm256_movemask_epi8(hits) == 0) {
            i += 64;
            continue;
        }
        ++exits;
        if (k < lines.size() && lines[k].colon < i + 64) {
            copy_lines(in, b, k, k + 1, bytes, n, out);
            i = lines[k].address_end < n ? lines[k].address_end : n;
            ++k;
        } else {
            i += 64;
        }
    }
    found += k;
    copy_lines(in, b, k, lines.size(), bytes, n, out);
}

void least_search_scan(benchmark::State& st, const std::string& kind) {
    const least_input in = prepare_least(kind);
    std::uint64_t exits = 0, found = 0, lines = 0;
    for (const auto& block : in.lines) lines += block.size();
    time_least(st, in, [&](const unsigned char* bytes, std::size_t n, std::size_t b, list_output& out) {
        least_search_block(in, b, bytes, n, out, exits, found);
    });
    // Per address: the steps that left the loop, and the share of addresses found by it.
    if (lines > 0 && st.iterations() > 0) {
        const double runs = static_cast<double>(st.iterations());
        st.counters["exits"] = static_cast<double>(exits) / runs / static_cast<double>(lines);
        st.counters["found"] = static_cast<double>(found) / runs / static_cast<double>(lines);
    }
}

// The nibble tables of a class of bytes for a 16-entry shuffle: a byte is in the class when the
// bit of its high nibble (one of up to eight kinds of high nibble) is set in the entry of its low
// nibble. Built from the class's own rule, here copy_stop's.
struct stop_tables {
    alignas(16) unsigned char high[16];
    alignas(16) unsigned char low[16];
    bool fits;
};
stop_tables make_stop_tables() {
    stop_tables t = {};
    t.fits = true;
    // The high nibbles whose bytes hold any of the class, each given a bit of its own.
    int kinds = 0;
    for (int high = 0; high < 16; ++high) {
        bool any = false;
        for (int low = 0; low < 16; ++low) {
            const unsigned char b = static_cast<unsigned char>(high << 4 | low);
            any = any || is_terminator(b) || b == end_mark;
        }
        if (!any) continue;
        if (kinds == 8) {
            t.fits = false;
            break;
        }
        t.high[high] = static_cast<unsigned char>(1 << kinds);
        for (int low = 0; low < 16; ++low) {
            const unsigned char b = static_cast<unsigned char>(high << 4 | low);
            if (is_terminator(b) || b == end_mark) t.low[low] = static_cast<unsigned char>(t.low[low] | 1 << kinds);
        }
        ++kinds;
    }
    return t;
}

// The least a scan that searches for its addresses must do when it finds them from the bytes:
// the quick look of the scan above, from where the last address ended; at a step where it finds
// a slash, "://" looked for among its 64 bytes and the one before them (a colon with two slashes after it; no CR
// between them, no 0x1A handled); at such a colon, the prefix told from the bytes before it
// ("tp" or "mms"), the prefix written and the address copied 32 bytes a step up to the first
// byte at which copying stops, found by the copy's own nibble look-up; the line end written; the
// search begun again after that byte. Each step waits on the one before, as in any scan of this
// design: where the search begins again depends on where the copy stopped. No state kept, no
// CR or 0x1A handled, no room in the buffer checked (time_least makes room for the block's
// lines, and this copy writes at most 31 bytes past a line). Counts what it finds and writes, to
// be checked against the lines.
__attribute__((target("avx2"))) void least_found_block(const unsigned char* bytes, std::size_t n, list_output& out,
                                                       const stop_tables& t, std::uint64_t& found,
                                                       std::uint64_t& written) {
    const __m256i table = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, end_mark, 12, 13, 14, 15, '/', 1, 2, 3, 4,
                                           5, 6, 7, 8, 9, 10, end_mark, 12, 13, 14, 15, '/');
    const __m256i colon = _mm256_set1_epi8(':'), slash = _mm256_set1_epi8('/'), nibble = _mm256_set1_epi8(0x0F);
    const __m256i high_bits = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.high)));
    const __m256i low_bits = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.low)));
    unsigned char* const buf = out.buf;
    const std::size_t used_before = out.used;
    std::size_t used = out.used, i = 0;
    std::uint64_t k = 0;
    while (i + 66 <= n) {
        const unsigned char* p = bytes + i;
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i hits = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v0), v0),
                                             _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v1), v1));
        if (_mm256_movemask_epi8(hits) == 0) {
            i += 64;
            continue;
        }
        // The colons from one byte before the step, so that a colon whose slashes begin the
        // step is found (the block's first step has no byte before it).
        const unsigned char* from = i > 0 ? p - 1 : p;
        std::uint64_t css = 0;
        for (int h = 0; h < 64; h += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + h));
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + h + 1));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + h + 2));
            const __m256i m = _mm256_and_si256(_mm256_cmpeq_epi8(v, colon),
                                               _mm256_and_si256(_mm256_cmpeq_epi8(a, slash), _mm256_cmpeq_epi8(b, slash)));
            css |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(m))) << h;
        }
        if (css == 0) {
            i += 64;
            continue;
        }
        const std::size_t c = static_cast<std::size_t>(from - bytes) + static_cast<std::size_t>(__builtin_ctzll(css));
        // The prefix: "tp" (written "http://" unless "ftp") or "mms" before the colon.
        std::uint32_t w;
        std::memcpy(&w, bytes + c - 4, 4);
        const bool tp = (w >> 16) == ('t' | 'p' << 8), mms = (w >> 8) == ('m' | 'm' << 8 | 's' << 16);
        if (c < 4 || !(tp | mms)) {
            // On past the colon (one byte before the step, it is just before i).
            i = c + 1 > i ? c + 1 : i + 1;
            continue;
        }
        const bool ftp = tp && (w >> 8 & 0xFF) == 'f';
        const char* prefix = mms ? "mms://\0\0" : ftp ? "ftp://\0\0" : "http://\0";
        std::memcpy(buf + used, prefix, 8);
        used += 6 + static_cast<std::size_t>(tp & !ftp);
        // The address, 32 bytes a step, up to its first stop.
        const unsigned char* a = bytes + c + 3;
        unsigned char* to = buf + used;
        for (;;) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
            const __m256i lo = _mm256_shuffle_epi8(low_bits, _mm256_and_si256(v, nibble));
            const __m256i hi = _mm256_shuffle_epi8(high_bits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
            const unsigned stops = ~static_cast<unsigned>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256())));
            if (stops != 0) {
                a += __builtin_ctz(stops);
                to += __builtin_ctz(stops);
                break;
            }
            a += 32;
            to += 32;
        }
        std::memcpy(to, "\r\n", 2);
        used = static_cast<std::size_t>(to - buf) + 2;
        ++k;
        i = static_cast<std::size_t>(a - bytes) + 1;
    }
    found += k;
    written += used - used_before;
    out.used = used;
}

void least_found_scan(benchmark::State& st, const std::string& kind) {
    const least_input in = prepare_least(kind);
    const stop_tables t = make_stop_tables();
    if (!t.fits) {
        st.SkipWithError("the stop bytes need more than eight kinds of high nibble");
        return;
    }
    std::uint64_t found = 0, written = 0, lines = 0, list = 0;
    for (const auto& block : in.lines) lines += block.size();
    for (std::size_t bytes : in.list_bytes) list += bytes;
    time_least(st, in, [&](const unsigned char* bytes, std::size_t n, std::size_t, list_output& out) {
        least_found_block(bytes, n, out, t, found, written);
    });
    // Per line of the list and per byte of it: what this scan found and wrote, against the
    // program's list (near 1: it leaves the addresses in a block's last 66 bytes out).
    if (lines > 0 && st.iterations() > 0) {
        const double runs = static_cast<double>(st.iterations());
        st.counters["found"] = static_cast<double>(found) / runs / static_cast<double>(lines);
        st.counters["written"] = static_cast<double>(written) / runs / static_cast<double>(list);
    }
}

// For least_walk_block: the address that begins at start, its end at the first stop from bit at
// on of the step at i (or none yet: then open holds its start); its bytes copied and its line
// ended; the colons before the end dropped.
__attribute__((target("avx2"), always_inline)) inline void walk_finish(const unsigned char* bytes, std::size_t i,
                                                                        std::uint64_t stops, std::size_t start,
                                                                        std::size_t at, unsigned char* buf,
                                                                        std::size_t& used, std::size_t& open,
                                                                        std::uint64_t& css) {
    const std::uint64_t later = at >= 64 ? 0 : stops & (~0ull << at);
    if (later == 0) {
        open = start;
        css = 0;
        return;
    }
    const std::size_t end = i + static_cast<std::size_t>(__builtin_ctzll(later));
    const std::size_t length = end - start;
    // 96 bytes whatever the length, with no branch on it, the rest (rare) in a loop.
    for (std::size_t j = 0; j < 96; j += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(buf + used + j),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + start + j)));
    for (std::size_t j = 96; j < length; j += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(buf + used + j),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + start + j)));
    std::memcpy(buf + used + length, "\r\n", 2);
    used += length + 2;
    open = 0;
    const std::size_t past = end - i + 1;
    css &= past >= 64 ? 0 : ~0ull << past;
}

// The least a scan that classifies every 64 bytes must do with AVX2, when it walks what it finds:
// the two masks of least_masks (the colons with "//" after them, and the bytes at which a copy
// stops, by the copy's own nibble look-up, CR and 0x1A among them) for each step; then each
// colon in turn, the prefix told from the bytes before it ("tp" or "mms"), and the address's end
// taken from the stops mask (in this step or a later one); the prefix written and the address
// copied, 32 bytes a move, its length known; the line end written, and the colons before the
// end dropped. No CR or 0x1A handled (each is a stop here), no state kept, no room in the buffer
// checked (as in least_found_block). Counts what it finds and writes.
__attribute__((target("avx2"))) void least_walk_block(const unsigned char* bytes, std::size_t n, list_output& out,
                                                      const stop_tables& t, std::uint64_t& found,
                                                      std::uint64_t& written) {
    const __m256i colon = _mm256_set1_epi8(':'), slash = _mm256_set1_epi8('/'), nibble = _mm256_set1_epi8(0x0F);
    const __m256i high_bits = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.high)));
    const __m256i low_bits = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.low)));
    unsigned char* const buf = out.buf;
    const std::size_t used_before = out.used;
    std::size_t used = out.used;
    std::uint64_t k = 0;
    // Where the address being copied begins, while its end is still to come; else 0.
    std::size_t open = 0;
    for (std::size_t i = 0; i + 66 <= n; i += 64) {
        std::uint64_t css = 0, stops = 0;
        for (int h = 0; h < 64; h += 32) {
            const unsigned char* p = bytes + i + h;
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
            const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
            const __m256i m = _mm256_and_si256(_mm256_cmpeq_epi8(v, colon),
                                               _mm256_and_si256(_mm256_cmpeq_epi8(v1, slash), _mm256_cmpeq_epi8(v2, slash)));
            const __m256i lo = _mm256_shuffle_epi8(low_bits, _mm256_and_si256(v, nibble));
            const __m256i hi = _mm256_shuffle_epi8(high_bits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
            const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256());
            css |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(m))) << h;
            stops |= static_cast<std::uint64_t>(~static_cast<unsigned>(_mm256_movemask_epi8(none))) << h;
        }
        if ((css | (open != 0 ? stops : 0)) == 0) continue;
        if (open != 0) walk_finish(bytes, i, stops, open, 0, buf, used, open, css);
        while (css != 0) {
            const std::size_t at = static_cast<std::size_t>(__builtin_ctzll(css));
            const std::size_t c = i + at;
            css &= css - 1;
            std::uint32_t w;
            std::memcpy(&w, bytes + c - 4, 4);
            const bool tp = (w >> 16) == ('t' | 'p' << 8), mms = (w >> 8) == ('m' | 'm' << 8 | 's' << 16);
            if (c < 4 || !(tp | mms)) continue;
            const bool ftp = tp && (w >> 8 & 0xFF) == 'f';
            const char* prefix = mms ? "mms://\0\0" : ftp ? "ftp://\0\0" : "http://\0";
            std::memcpy(buf + used, prefix, 8);
            used += 6 + static_cast<std::size_t>(tp & !ftp);
            ++k;
            walk_finish(bytes, i, stops, c + 3, at + 3, buf, used, open, css);
        }
    }
    found += k;
    written += used - used_before;
    out.used = used;
}

void least_walk_scan(benchmark::State& st, const std::string& kind) {
    const least_input in = prepare_least(kind);
    const stop_tables t = make_stop_tables();
    if (!t.fits) {
        st.SkipWithError("the stop bytes need more than eight kinds of high nibble");
        return;
    }
    std::uint64_t found = 0, written = 0, lines = 0, list = 0;
    for (const auto& block : in.lines) lines += block.size();
    for (std::size_t bytes : in.list_bytes) list += bytes;
    time_least(st, in, [&](const unsigned char* bytes, std::size_t n, std::size_t, list_output& out) {
        least_walk_block(bytes, n, out, t, found, written);
    });
    if (lines > 0 && st.iterations() > 0) {
        const double runs = static_cast<double>(st.iterations());
        st.counters["found"] = static_cast<double>(found) / runs / static_cast<double>(lines);
        st.counters["written"] = static_cast<double>(written) / runs / static_cast<double>(list);
    }
}

// As least_walk_block, with what makes such a walk cheapest: each step's masks made one step
// ahead, so that an address that ends in the next step finds its end with no branch; the prefix
// chosen by its row from a table, with no branch between the three; the colons before where the
// last address ended dropped by one mask. Longer addresses (past the next step) go the slow way.
__attribute__((target("avx2,bmi"), always_inline)) inline void walk_masks(const unsigned char* p,
                                                                           const __m256i high_bits,
                                                                           const __m256i low_bits,
                                                                           std::uint64_t& css, std::uint64_t& stops) {
    const __m256i colon = _mm256_set1_epi8(':'), slash = _mm256_set1_epi8('/'), nibble = _mm256_set1_epi8(0x0F);
    css = 0;
    stops = 0;
    for (int h = 0; h < 64; h += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + h));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + h + 1));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + h + 2));
        const __m256i m = _mm256_and_si256(_mm256_cmpeq_epi8(v, colon),
                                           _mm256_and_si256(_mm256_cmpeq_epi8(v1, slash), _mm256_cmpeq_epi8(v2, slash)));
        const __m256i lo = _mm256_shuffle_epi8(low_bits, _mm256_and_si256(v, nibble));
        const __m256i hi = _mm256_shuffle_epi8(high_bits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256());
        css |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(m))) << h;
        stops |= static_cast<std::uint64_t>(~static_cast<unsigned>(_mm256_movemask_epi8(none))) << h;
    }
}

__attribute__((target("avx2,bmi"))) void least_walk_ahead_block(const unsigned char* bytes, std::size_t n,
                                                                list_output& out, const stop_tables& t,
                                                                std::uint64_t& found, std::uint64_t& written) {
    static const char prefixes[3][8] = {"ftp://", "http://", "mms://"};
    static const unsigned char prefix_length[3] = {6, 7, 6};
    const __m256i high_bits = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.high)));
    const __m256i low_bits = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.low)));
    unsigned char* const buf = out.buf;
    const std::size_t used_before = out.used;
    std::size_t used = out.used;
    std::uint64_t k = 0;
    // Where the search goes on: the colons before it are dropped.
    std::size_t resume = 0;
    if (n < 130) return;
    std::uint64_t css_next, stops_next;
    walk_masks(bytes, high_bits, low_bits, css_next, stops_next);
    for (std::size_t i = 0; i + 130 <= n; i += 64) {
        std::uint64_t css = css_next;
        const std::uint64_t stops = stops_next;
        walk_masks(bytes + i + 64, high_bits, low_bits, css_next, stops_next);
        // The colons from resume on: none before it, all from it when it lies before the step.
        const std::size_t skip = resume > i ? resume - i : 0;
        css &= skip >= 64 ? 0 : ~0ull << skip;
        while (css != 0) {
            const std::size_t c = i + _tzcnt_u64(css);
            css &= css - 1;
            std::uint32_t w;
            std::memcpy(&w, bytes + c - 4, 4);
            const unsigned tp = (w >> 16) == ('t' | 'p' << 8), mms = (w >> 8) == ('m' | 'm' << 8 | 's' << 16);
            if (c < 4 || !(tp | mms)) continue;
            const unsigned ftp = tp & ((w >> 8 & 0xFF) == 'f');
            const unsigned row = mms * 2 + (tp & (ftp ^ 1u));
            std::memcpy(buf + used, prefixes[row], 8);
            used += prefix_length[row];
            ++k;
            // The end: the first stop from the address's start on, in this step or the next.
            const std::size_t start = c + 3, at = start - i;
            const std::uint64_t here = at >= 64 ? 0 : stops & (~0ull << (at & 63));
            const std::uint64_t next = stops_next & (at >= 64 ? ~0ull << (at - 64) : ~0ull);
            std::size_t end = i + (here != 0 ? _tzcnt_u64(here) : 64 + _tzcnt_u64(next));
            if ((here | next) == 0) {
                // Longer: the stop the slow way.
                end = i + 128;
                while (end < n && !(is_terminator(bytes[end]) || bytes[end] == end_mark)) ++end;
            }
            const std::size_t length = end - start;
            for (std::size_t j = 0; j < 96; j += 32)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(buf + used + j),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + start + j)));
            for (std::size_t j = 96; j < length; j += 32)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(buf + used + j),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + start + j)));
            std::memcpy(buf + used + length, "\r\n", 2);
            used += length + 2;
            resume = end + 1;
            const std::size_t past = resume - i;
            css &= past >= 64 ? 0 : ~0ull << past;
        }
    }
    found += k;
    written += used - used_before;
    out.used = used;
}

void least_walk_ahead_scan(benchmark::State& st, const std::string& kind) {
    const least_input in = prepare_least(kind);
    const stop_tables t = make_stop_tables();
    if (!t.fits) {
        st.SkipWithError("the stop bytes need more than eight kinds of high nibble");
        return;
    }
    std::uint64_t found = 0, written = 0, lines = 0, list = 0;
    for (const auto& block : in.lines) lines += block.size();
    for (std::size_t bytes : in.list_bytes) list += bytes;
    time_least(st, in, [&](const unsigned char* bytes, std::size_t n, std::size_t, list_output& out) {
        least_walk_ahead_block(bytes, n, out, t, found, written);
    });
    if (lines > 0 && st.iterations() > 0) {
        const double runs = static_cast<double>(st.iterations());
        st.counters["found"] = static_cast<double>(found) / runs / static_cast<double>(lines);
        st.counters["written"] = static_cast<double>(written) / runs / static_cast<double>(list);
    }
}

// As least_walk_ahead_block, with no branch at each address: a step with at most one colon
// (almost every step) writes the prefix and 96 bytes of the address at the list's end whether or
// not it holds an address, and the list grows only when it does; a step with more colons, or an
// address past the next step, goes the slow way.
__attribute__((target("avx2,bmi,popcnt"))) void least_walk_flat_block(const unsigned char* bytes, std::size_t n,
                                                               list_output& out, const stop_tables& t,
                                                               std::uint64_t& found, std::uint64_t& written) {
    static const char prefixes[4][8] = {"ftp://", "http://", "mms://", ""};
    static const unsigned char prefix_length[4] = {6, 7, 6, 0};
    const __m256i high_bits = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.high)));
    const __m256i low_bits = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.low)));
    unsigned char* const buf = out.buf;
    const std::size_t used_before = out.used;
    std::size_t used = out.used;
    std::uint64_t k = 0;
    std::size_t resume = 0;
    if (n < 130) return;
    std::uint64_t css_next, stops_next;
    walk_masks(bytes, high_bits, low_bits, css_next, stops_next);
    for (std::size_t i = 0; i + 130 <= n; i += 64) {
        std::uint64_t css = css_next;
        const std::uint64_t stops = stops_next;
        walk_masks(bytes + i + 64, high_bits, low_bits, css_next, stops_next);
        const std::size_t skip = resume > i ? resume - i : 0;
        css &= skip >= 64 ? 0 : ~0ull << skip;
        // One address at most, or none, from one colon at most: no branch on which.
        const unsigned colons = static_cast<unsigned>(_mm_popcnt_u64(css));
        if (colons <= 1) {
            const std::size_t c = i + _tzcnt_u64(css);  // i + 64 when there is none
            std::uint32_t w;
            std::memcpy(&w, bytes + c - 4, 4);
            const unsigned tp = (w >> 16) == ('t' | 'p' << 8), mms = (w >> 8) == ('m' | 'm' << 8 | 's' << 16);
            const unsigned ftp = tp & ((w >> 8 & 0xFF) == 'f');
            const unsigned is = colons & (tp | mms);
            const unsigned row = is ? mms * 2 + (tp & (ftp ^ 1u)) : 3;
            std::memcpy(buf + used, prefixes[row], 8);
            const std::size_t plength = prefix_length[row];
            const std::size_t start = c + 3, at = start - i;
            const std::uint64_t here = at >= 64 ? 0 : stops & (~0ull << (at & 63));
            const std::uint64_t next = stops_next & (at >= 64 ? ~0ull << ((at - 64) & 63) : ~0ull);
            std::size_t end = i + (here != 0 ? _tzcnt_u64(here) : 64 + _tzcnt_u64(next));
            if (is && (here | next) == 0) {
                end = i + 128;
                while (end < n && !(is_terminator(bytes[end]) || bytes[end] == end_mark)) ++end;
            }
            const std::size_t length = end - start;
            unsigned char* to = buf + used + plength;
            for (std::size_t j = 0; j < 96; j += 32)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + j),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + start + j)));
            if (is && length > 96)
                for (std::size_t j = 96; j < length; j += 32)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + j),
                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + start + j)));
            std::memcpy(to + length, "\r\n", 2);
            used += is ? plength + length + 2 : 0;
            resume = is ? end + 1 : resume;
            k += is;
            continue;
        }
        while (css != 0) {
            const std::size_t c = i + _tzcnt_u64(css);
            css &= css - 1;
            std::uint32_t w;
            std::memcpy(&w, bytes + c - 4, 4);
            const unsigned tp = (w >> 16) == ('t' | 'p' << 8), mms = (w >> 8) == ('m' | 'm' << 8 | 's' << 16);
            if (c < 4 || !(tp | mms)) continue;
            const unsigned ftp = tp & ((w >> 8 & 0xFF) == 'f');
            const unsigned row = mms * 2 + (tp & (ftp ^ 1u));
            std::memcpy(buf + used, prefixes[row], 8);
            used += prefix_length[row];
            ++k;
            const std::size_t start = c + 3, at = start - i;
            const std::uint64_t here = at >= 64 ? 0 : stops & (~0ull << (at & 63));
            const std::uint64_t next = stops_next & (at >= 64 ? ~0ull << ((at - 64) & 63) : ~0ull);
            std::size_t end = i + (here != 0 ? _tzcnt_u64(here) : 64 + _tzcnt_u64(next));
            if ((here | next) == 0) {
                end = i + 128;
                while (end < n && !(is_terminator(bytes[end]) || bytes[end] == end_mark)) ++end;
            }
            const std::size_t length = end - start;
            for (std::size_t j = 0; j < length; j += 32)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(buf + used + j),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + start + j)));
            std::memcpy(buf + used + length, "\r\n", 2);
            used += length + 2;
            resume = end + 1;
            const std::size_t past = resume - i;
            css &= past >= 64 ? 0 : ~0ull << past;
        }
    }
    found += k;
    written += used - used_before;
    out.used = used;
}

void least_walk_flat_scan(benchmark::State& st, const std::string& kind) {
    const least_input in = prepare_least(kind);
    const stop_tables t = make_stop_tables();
    if (!t.fits) {
        st.SkipWithError("the stop bytes need more than eight kinds of high nibble");
        return;
    }
    std::uint64_t found = 0, written = 0, lines = 0, list = 0;
    for (const auto& block : in.lines) lines += block.size();
    for (std::size_t bytes : in.list_bytes) list += bytes;
    time_least(st, in, [&](const unsigned char* bytes, std::size_t n, std::size_t, list_output& out) {
        least_walk_flat_block(bytes, n, out, t, found, written);
    });
    if (lines > 0 && st.iterations() > 0) {
        const double runs = static_cast<double>(st.iterations());
        st.counters["found"] = static_cast<double>(found) / runs / static_cast<double>(lines);
        st.counters["written"] = static_cast<double>(written) / runs / static_cast<double>(list);
    }
}

void least_mask_scan(benchmark::State& st, const std::string& kind) {
    const least_input in = prepare_least(kind);
    std::uint64_t seen = 0;
    time_least(st, in, [&](const unsigned char* bytes, std::size_t n, std::size_t b, list_output& out) {
        seen ^= least_masks(bytes, n);
        copy_lines(in, b, 0, in.lines[b].size(), bytes, n, out);
    });
    benchmark::DoNotOptimize(seen);
}
#endif

void register_all() {
    for (const char* kind : {"dense", "sparse"})
    {
        benchmark::RegisterBenchmark((std::string("least_scan/") + kind).c_str(), least_scan, std::string(kind))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("least_branching_scan/") + kind).c_str(), least_branching_scan,
                                     std::string(kind))
            ->Unit(benchmark::kMillisecond);
#ifdef __x86_64__
        if (__builtin_cpu_supports("avx2")) {
            benchmark::RegisterBenchmark((std::string("least_mask_scan/") + kind).c_str(), least_mask_scan,
                                         std::string(kind))
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("least_search_scan/") + kind).c_str(), least_search_scan,
                                         std::string(kind))
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("least_found_scan/") + kind).c_str(), least_found_scan,
                                         std::string(kind))
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("least_walk_scan/") + kind).c_str(), least_walk_scan,
                                         std::string(kind))
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("least_walk_ahead_scan/") + kind).c_str(),
                                         least_walk_ahead_scan, std::string(kind))
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("least_walk_flat_scan/") + kind).c_str(),
                                         least_walk_flat_scan, std::string(kind))
                ->Unit(benchmark::kMillisecond);
        }
#endif
    }
    for (const char* kind : {"dense", "sparse", "slash", "short"}) {
        benchmark::RegisterBenchmark((std::string("scan_two/") + kind + "/avx2").c_str(), scan_two_corpus,
                                     std::string(kind), true)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("scan_two/") + kind + "/sse2").c_str(), scan_two_corpus,
                                     std::string(kind), false)->Unit(benchmark::kMillisecond);
    }
    for (const char* kind : {"dense", "sparse", "t", "m", "ftp", "mmm", "cr", "slash", "long", "short"}) {
        for (const scan_kernels* k : available_kernels()) {
            std::string name = std::string("scan/") + kind + "/" + k->name;
            benchmark::RegisterBenchmark(name.c_str(), scan_corpus, std::string(kind), k, false)
                ->Unit(benchmark::kMillisecond);
            std::string cached = std::string("scan_cached/") + kind + "/" + k->name;
            benchmark::RegisterBenchmark(cached.c_str(), scan_corpus, std::string(kind), k, true)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
