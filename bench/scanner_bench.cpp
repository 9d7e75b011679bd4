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

// For the floors below: whether the colon at c ends "tp" or "mms" ("ftp", "ttp" and "http"
// end in "tp"), from the four bytes before it as one word; if so the prefix as the list writes it
// (the machine's output_table) is put at the list's end, chosen by its row, with no branch
// between the three.
inline bool put_prefix(const unsigned char* bytes, std::size_t c, unsigned char* buf, std::size_t& used) {
    static const std::size_t prefix_length[3] = {std::strlen(output_table[0]), std::strlen(output_table[1]),
                                                 std::strlen(output_table[2])};
    if (c < 4) return false;
    std::uint32_t w;
    std::memcpy(&w, bytes + c - 4, 4);
    const unsigned tp = (w >> 16) == ('t' | 'p' << 8), mms = (w >> 8) == ('m' | 'm' << 8 | 's' << 16);
    if (!(tp | mms)) return false;
    const unsigned ftp = tp & ((w >> 8 & 0xFF) == 'f');
    const unsigned row = mms * 2 + (tp & (ftp ^ 1u));
    std::memcpy(buf + used, output_table[row], 8);
    used += prefix_length[row];
    return true;
}

// A floor's block: the block's addresses found, their lines put in the list; what it found and
// wrote added to the counts.
typedef void (*found_block)(const unsigned char* bytes, std::size_t n, list_output& out, const nibble_tables& t,
                            std::uint64_t& found, std::uint64_t& written);

// Times such a floor, with its counters: per line of the list and per byte of it, what it found
// and wrote against the program's list (near 1: it leaves out the addresses in a block's last
// steps, and handles no CR or 0x1A).
void time_found(benchmark::State& st, const std::string& kind, found_block block) {
    const least_input in = prepare_least(kind);
    const nibble_tables t = make_nibble_tables(copy_stop);
    std::uint64_t found = 0, written = 0, lines = 0, list = 0;
    for (const auto& b : in.lines) lines += b.size();
    for (std::size_t bytes : in.list_bytes) list += bytes;
    time_least(st, in, [&](const unsigned char* bytes, std::size_t n, std::size_t, list_output& out) {
        block(bytes, n, out, t, found, written);
    });
    if (lines > 0 && st.iterations() > 0) {
        const double runs = static_cast<double>(st.iterations());
        st.counters["found"] = static_cast<double>(found) / runs / static_cast<double>(lines);
        st.counters["written"] = static_cast<double>(written) / runs / static_cast<double>(list);
    }
}

// The least a scan that searches for its addresses must do with the portable set's searches,
// the C library's memchr for each slash: from where the last address ended, the next slash;
// at a slash with a colon just before it and a slash after it, the prefix told and written
// (put_prefix), the address's end found by the set's own search for it (a call, as the kernel
// tests call it) and its bytes copied, 96 whatever its length and 32 a move beyond, the line
// ended, and the search begun again after the end; at any other slash, on from after the slash
// and the slashes after it. No state, no CR or 0x1A handled, no room in the buffer checked (as
// in the floors below).
void least_memchr_block(const unsigned char* bytes, std::size_t n, list_output& out, const nibble_tables&,
                        std::uint64_t& found, std::uint64_t& written) {
    static const scan_kernels* const set = [] {
        for (const scan_kernels* k : available_kernels())
            if (std::strcmp(k->name, "memchr") == 0) return k;
        return available_kernels().front();
    }();
    const unsigned char* const end = bytes + n;
    unsigned char* const buf = out.buf;
    const std::size_t used_before = out.used;
    std::size_t used = out.used;
    std::uint64_t k = 0;
    const unsigned char* p = bytes;
    while (end - p > 2) {
        const void* hit = std::memchr(p, '/', static_cast<std::size_t>(end - p) - 1);
        if (hit == nullptr) break;
        const unsigned char* s = static_cast<const unsigned char*>(hit);
        const bool address = s > bytes && s[-1] == ':' && s[1] == '/' &&
                             put_prefix(bytes, static_cast<std::size_t>(s - 1 - bytes), buf, used);
        if (!address) {
            for (p = s + 1; p < end && *p == '/'; ++p) {
            }
            continue;
        }
        const unsigned char* a = s + 2;
        const unsigned char* e = set->find_copy_stop(a, end);
        const std::size_t length = static_cast<std::size_t>(e - a);
        for (std::size_t j = 0; j < 96; j += 32) std::memcpy(buf + used + j, a + j, 32);
        for (std::size_t j = 96; j < length; j += 32) std::memcpy(buf + used + j, a + j, 32);
        std::memcpy(buf + used + length, "\r\n", 2);
        used += length + 2;
        ++k;
        p = e + 1;
    }
    found += k;
    written += used - used_before;
    out.used = used;
}

void least_memchr_scan(benchmark::State& st, const std::string& kind) { time_found(st, kind, least_memchr_block); }

#ifdef __x86_64__
// A table's 16 nibble masks in both halves of a register.
__attribute__((target("avx2"), always_inline)) inline __m256i nibble_table(const char* t) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

// The colons among the 32 bytes at p with "//" after them, as a mask (p[32] and p[33] are read
// too; no CR between them looked for).
__attribute__((target("avx2"), always_inline)) inline __m256i colon_slashes(const unsigned char* p) {
    const __m256i colon = _mm256_set1_epi8(':'), slash = _mm256_set1_epi8('/');
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
    const __m256i slashes = _mm256_and_si256(_mm256_cmpeq_epi8(v1, slash), _mm256_cmpeq_epi8(v2, slash));
    return _mm256_and_si256(_mm256_cmpeq_epi8(v, colon), slashes);
}

// The two masks of the 64 bytes at p a scan without a branch at each address walks: the colons
// with "//" after them (compares of the bytes and of the bytes one and two on, with no CR or 0x1A
// handled: fewer operations than any correct scan) and the bytes at which a copy stops (by the
// copy's own nibble look-up, CR and 0x1A among them; p[64] and p[65] are read too).
__attribute__((target("avx2"), always_inline)) inline void step_masks(const unsigned char* p,
                                                                           const __m256i high_bits,
                                                                           const __m256i low_bits,
                                                                           std::uint64_t& css, std::uint64_t& stops) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    css = 0;
    stops = 0;
    for (int h = 0; h < 64; h += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + h));
        const __m256i m = colon_slashes(p + h);
        const __m256i lo = _mm256_shuffle_epi8(low_bits, _mm256_and_si256(v, nibble));
        const __m256i hi = _mm256_shuffle_epi8(high_bits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256());
        css |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(m))) << h;
        stops |= static_cast<std::uint64_t>(~static_cast<unsigned>(_mm256_movemask_epi8(none))) << h;
    }
}

// The least a scan without a branch at each address must do with AVX2: every 64 bytes
// classified into the two masks such a scan walks (step_masks), and the block's lines copied;
// the masks are folded together so that none is left out, and not walked.
__attribute__((target("avx2"))) std::uint64_t least_masks(const unsigned char* bytes, std::size_t n,
                                                          const nibble_tables& t) {
    const __m256i high_bits = nibble_table(t.high);
    const __m256i low_bits = nibble_table(t.low);
    std::uint64_t colons = 0, stops = 0;
    for (std::size_t i = 0; i + 66 <= n; i += 64) {
        std::uint64_t c, s;
        step_masks(bytes + i, high_bits, low_bits, c, s);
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

// The least a scan that searches for its addresses must do with AVX2 when it finds them from
// the bytes: the quick look of least_search_block, from where the last address ended; at a step
// where it finds a slash, "://" looked for among its 64 bytes and the byte before them (a colon
// with two slashes after it; no CR between them, no 0x1A handled); at such a colon, its prefix
// told and written (put_prefix), the address copied 32 bytes a move up to the first byte at which
// copying stops, found by the copy's own nibble look-up, and the line ended; the search begun
// again after that byte. Each step waits on the one before, as in any scan of this design: where
// the search begins again depends on where the copy stopped. No state kept, no CR or 0x1A
// handled, no room in the buffer checked (time_least makes room for the block's lines, and this
// copy writes at most 31 bytes past a line).
__attribute__((target("avx2"))) void least_found_block(const unsigned char* bytes, std::size_t n, list_output& out,
                                                       const nibble_tables& t, std::uint64_t& found,
                                                       std::uint64_t& written) {
    const __m256i table = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, end_mark, 12, 13, 14, 15, '/', 1, 2, 3, 4,
                                           5, 6, 7, 8, 9, 10, end_mark, 12, 13, 14, 15, '/');
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i high_bits = nibble_table(t.high);
    const __m256i low_bits = nibble_table(t.low);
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
        for (int h = 0; h < 64; h += 32)
            css |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(colon_slashes(from + h))))
                   << h;
        if (css == 0) {
            i += 64;
            continue;
        }
        const std::size_t c = static_cast<std::size_t>(from - bytes) + static_cast<std::size_t>(__builtin_ctzll(css));
        if (!put_prefix(bytes, c, buf, used)) {
            // On past the colon (one byte before the step, it is just before i).
            i = c + 1 > i ? c + 1 : i + 1;
            continue;
        }
        // The address, 32 bytes a step, up to its first stop, or cut at the block's end (time_least
        // leaves 128 bytes of room after the block).
        const unsigned char* a = bytes + c + 3;
        unsigned char* to = buf + used;
        for (;;) {
            if (a >= bytes + n) {
                to -= a - (bytes + n);
                a = bytes + n;
                break;
            }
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

void least_found_scan(benchmark::State& st, const std::string& kind) { time_found(st, kind, least_found_block); }

// The least a scan that classifies every 64 bytes must do with AVX2 when it walks what it finds
// (least_masks, walked): each step's two masks, made one step ahead, so that an address that
// ends in the next step finds its end with no branch; then each colon in turn, its prefix told
// and written (put_prefix), the address's end taken from the stops mask, the address copied, 96
// bytes whatever its length, then 32 a move while it goes on, and its line ended; the colons
// before where it ended dropped by one mask. An address that goes past the next step finds its
// end the slow way. No CR or 0x1A handled (each is a stop here), no state kept, no room in the
// buffer checked (as in least_found_block).
__attribute__((target("avx2,bmi"))) void least_walk_block(const unsigned char* bytes, std::size_t n,
                                                                list_output& out, const nibble_tables& t,
                                                                std::uint64_t& found, std::uint64_t& written) {
    const __m256i high_bits = nibble_table(t.high);
    const __m256i low_bits = nibble_table(t.low);
    unsigned char* const buf = out.buf;
    const std::size_t used_before = out.used;
    std::size_t used = out.used;
    std::uint64_t k = 0;
    // Where the search goes on: the colons before it are dropped.
    std::size_t resume = 0;
    if (n < 130) return;
    std::uint64_t css_next, stops_next;
    step_masks(bytes, high_bits, low_bits, css_next, stops_next);
    for (std::size_t i = 0; i + 130 <= n; i += 64) {
        std::uint64_t css = css_next;
        const std::uint64_t stops = stops_next;
        step_masks(bytes + i + 64, high_bits, low_bits, css_next, stops_next);
        // The colons from resume on: none before it, all from it when it lies before the step.
        const std::size_t skip = resume > i ? resume - i : 0;
        css &= skip >= 64 ? 0 : ~0ull << skip;
        while (css != 0) {
            const std::size_t c = i + _tzcnt_u64(css);
            css &= css - 1;
            if (!put_prefix(bytes, c, buf, used)) continue;
            ++k;
            // The end: the first stop from the address's start on, in this step or the next.
            const std::size_t start = c + 3, at = start - i;
            const std::uint64_t here = at >= 64 ? 0 : stops & (~0ull << (at & 63));
            const std::uint64_t next = stops_next & (at >= 64 ? ~0ull << (at - 64) : ~0ull);
            std::size_t end = i + (here != 0 ? _tzcnt_u64(here) : 64 + _tzcnt_u64(next));
            if ((here | next) == 0) {
                // Longer: the stop the slow way.
                end = i + 128;
                while (end < n && !copy_stop(bytes[end])) ++end;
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

void least_walk_scan(benchmark::State& st, const std::string& kind) { time_found(st, kind, least_walk_block); }

void least_mask_scan(benchmark::State& st, const std::string& kind) {
    const least_input in = prepare_least(kind);
    const nibble_tables t = make_nibble_tables(copy_stop);
    std::uint64_t seen = 0;
    time_least(st, in, [&](const unsigned char* bytes, std::size_t n, std::size_t b, list_output& out) {
        seen ^= least_masks(bytes, n, t);
        copy_lines(in, b, 0, in.lines[b].size(), bytes, n, out);
    });
    benchmark::DoNotOptimize(seen);
}
#endif

void register_all() {
    // The floors, by name; those written with AVX2 only where the processor has it.
    typedef void (*floor_function)(benchmark::State&, const std::string&);
    struct floor_entry {
        const char* name;
        floor_function run;
    };
    std::vector<floor_entry> floors = {{"least_scan/", least_scan},
                                       {"least_branching_scan/", least_branching_scan},
                                       {"least_memchr_scan/", least_memchr_scan}};
#ifdef __x86_64__
    if (__builtin_cpu_supports("avx2"))
        floors.insert(floors.end(), {{"least_mask_scan/", least_mask_scan},
                                     {"least_search_scan/", least_search_scan},
                                     {"least_found_scan/", least_found_scan},
                                     {"least_walk_scan/", least_walk_scan}});
#endif
    for (const char* kind : {"dense", "sparse"})
        for (const floor_entry& f : floors)
            benchmark::RegisterBenchmark((std::string(f.name) + kind).c_str(), f.run, std::string(kind))
                ->Unit(benchmark::kMillisecond);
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
