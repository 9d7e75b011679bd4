// Bulk searches for the scanner: plain loops, and AVX2 versions picked when the processor has it.
#include "scan_kernels.h"

#if !defined(ZANPIKU_PORTABLE_SCANNER) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZANPIKU_AVX2 1
#include <immintrin.h>
#endif

namespace {

// Terminators (CR among them) and 0x1A: the bytes at which copying an address stops.
bool copy_stop(unsigned char b) { return is_terminator(b) || b == end_mark; }

// A colon whose next bytes may still be "//" once CR bytes are dropped: "//", "/" and a CR,
// a CR, or bytes not in this block yet.
bool may_begin_slashes(const unsigned char* p, const unsigned char* end) {
    if (end - p < 2 || p[1] == cr) return true;
    if (p[1] != '/') return false;
    return end - p < 3 || p[2] == '/' || p[2] == cr;
}

const unsigned char* plain_find_colon(const unsigned char* p, const unsigned char* end) {
    for (; p < end; ++p) {
        if (*p == end_mark) return p;
        if (*p == ':' && may_begin_slashes(p, end)) return p;
    }
    return end;
}

const unsigned char* plain_find_copy_stop(const unsigned char* p, const unsigned char* end) {
    while (p < end && !copy_stop(*p)) ++p;
    return p;
}

const unsigned char* plain_skip_back_cr(const unsigned char* lo, const unsigned char* end) {
    while (end > lo && end[-1] == cr) --end;
    return end;
}

#ifdef ZANPIKU_AVX2

// The colons and 0x1A bytes among 32 bytes, as bits: a colon only when the byte after it is a
// slash or CR. The rarer second slash is checked one colon at a time.
__attribute__((target("avx2"))) inline unsigned colon_bits(const unsigned char* p) {
    const __m256i colon = _mm256_set1_epi8(':');
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i carriage = _mm256_set1_epi8(static_cast<char>(cr));
    const __m256i mark = _mm256_set1_epi8(end_mark);
    __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    __m256i followed = _mm256_or_si256(_mm256_cmpeq_epi8(next, slash), _mm256_cmpeq_epi8(next, carriage));
    __m256i hit = _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(here, colon), followed),
                                  _mm256_cmpeq_epi8(here, mark));
    return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}

__attribute__((target("avx2"))) const unsigned char* avx2_find_colon(const unsigned char* p,
                                                                     const unsigned char* end) {
    // Each step looks at 64 bytes and the one after them, so it stops 65 bytes short of the end.
    while (end - p >= 65) {
        unsigned low = colon_bits(p);
        unsigned high = colon_bits(p + 32);
        unsigned long long bits = low | static_cast<unsigned long long>(high) << 32;
        while (bits != 0) {
            const unsigned char* q = p + __builtin_ctzll(bits);
            if (*q == end_mark || may_begin_slashes(q, end)) return q;
            bits &= bits - 1;
        }
        p += 64;
    }
    return plain_find_colon(p, end);
}

// Every byte at which copying stops has one of eight high nibbles: 0, 1, 2, 3, 8, 9, E, F.
// Each of them gets a bit; for each low nibble, a mask of the high nibbles with which it stops.
struct nibble_tables {
    char high[16];
    char low[16];
};

nibble_tables make_nibble_tables() {
    static const int highs[8] = {0x0, 0x1, 0x2, 0x3, 0x8, 0x9, 0xE, 0xF};
    nibble_tables t{};
    for (int i = 0; i < 8; ++i) {
        t.high[highs[i]] = static_cast<char>(1 << i);
        for (int low = 0; low < 16; ++low)
            if (copy_stop(static_cast<unsigned char>(highs[i] << 4 | low)))
                t.low[low] = static_cast<char>(t.low[low] | 1 << i);
    }
    return t;
}

const nibble_tables nibbles = make_nibble_tables();

// Classifies 32 bytes at once by their two nibbles: a byte stops the copy when the bit for its
// high nibble is set in the mask for its low nibble.
__attribute__((target("avx2"))) const unsigned char* avx2_find_copy_stop(const unsigned char* p,
                                                                         const unsigned char* end) {
    const __m256i high_bits =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles.high)));
    const __m256i low_bits =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles.low)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    while (end - p >= 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        __m256i low = _mm256_shuffle_epi8(low_bits, _mm256_and_si256(v, nibble));
        __m256i high = _mm256_shuffle_epi8(high_bits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
        __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), zero);
        unsigned bits = ~static_cast<unsigned>(_mm256_movemask_epi8(none));
        if (bits != 0) return p + __builtin_ctz(bits);
        p += 32;
    }
    return plain_find_copy_stop(p, end);
}

__attribute__((target("avx2"))) const unsigned char* avx2_skip_back_cr(const unsigned char* lo,
                                                                       const unsigned char* end) {
    const __m256i carriage = _mm256_set1_epi8(static_cast<char>(cr));
    while (end - lo >= 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 32));
        unsigned other = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, carriage)));
        if (other != 0) return end - 32 + (32 - __builtin_clz(other));
        end -= 32;
    }
    return plain_skip_back_cr(lo, end);
}

const scan_kernels avx2_kernels = {"avx2", avx2_find_colon, avx2_find_copy_stop, avx2_skip_back_cr};

#endif

}  // namespace

const scan_kernels plain_kernels = {"plain", plain_find_colon, plain_find_copy_stop, plain_skip_back_cr};

std::vector<const scan_kernels*> available_kernels() {
    std::vector<const scan_kernels*> sets = {&plain_kernels};
#ifdef ZANPIKU_AVX2
    if (__builtin_cpu_supports("avx2")) sets.push_back(&avx2_kernels);
#endif
    return sets;
}

const scan_kernels& best_kernels() {
    static const scan_kernels* const best = available_kernels().back();
    return *best;
}
