// The kernels for x86-64: SSE2, which every x86-64 has, and AVX2 where the processor has it.
#include "kernel_sets.h"
#include "scan_loop.h"
#include "search_parts.h"

#ifdef ZANPIKU_X86_KERNELS
#include <immintrin.h>

namespace {

// ---- SSE2: 16 bytes at a time -------------------------------------------------------------
// The colon searches look for slashes and 0x1A (see search_parts.h).

const unsigned char* sse2_skip_back_cr(const unsigned char* lo, const unsigned char* end);

inline __m128i sse2_load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i is_byte(__m128i v, unsigned char b) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b))); }
inline unsigned long long bits16(__m128i m, int at) {
    return static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(m))) << at;
}

// For 16 bytes at p: a 0x1A, or a slash followed by a slash or CR (p[16] is read).
inline __m128i sse2_pairs(const unsigned char* p) {
    const __m128i v = sse2_load(p), next = sse2_load(p + 1);
    __m128i then = _mm_or_si128(is_byte(next, '/'), is_byte(next, cr));
    return _mm_or_si128(_mm_and_si128(is_byte(v, '/'), then), is_byte(v, end_mark));
}

inline unsigned long long sse2_equal_bits(const unsigned char* p, unsigned char b) {
    unsigned long long bits = 0;
    for (int at = 0; at < 64; at += 16) bits |= bits16(is_byte(sse2_load(p + at), b), at);
    return bits;
}

inline __m128i sse2_slash_or_mark(const unsigned char* p) {
    const __m128i v = sse2_load(p);
    return _mm_or_si128(is_byte(v, '/'), is_byte(v, end_mark));
}

inline bool sse2_any_slash(const unsigned char* p) {
    __m128i hits = _mm_or_si128(_mm_or_si128(sse2_slash_or_mark(p), sse2_slash_or_mark(p + 16)),
                                _mm_or_si128(sse2_slash_or_mark(p + 32), sse2_slash_or_mark(p + 48)));
    return _mm_movemask_epi8(hits) != 0;
}

struct sse2_lanes {
    static bool any(const unsigned char* p) { return sse2_any_slash(p); }
    static unsigned long long equal_bits(const unsigned char* p, unsigned char b) { return sse2_equal_bits(p, b); }
    static unsigned long long pair_bits(const unsigned char* p) {
        unsigned long long bits = 0;
        for (int at = 0; at < 64; at += 16) bits |= bits16(sse2_pairs(p + at), at);
        return bits;
    }
    static const unsigned char* skip_back_cr(const unsigned char* lo, const unsigned char* end) {
        return sse2_skip_back_cr(lo, end);
    }
};

// 64 bytes a step, through the loop the sets share (faster here than 128 bytes a step with one
// test for both halves, whose eight compares, kept for the closer look, spill to the stack).
__attribute__((always_inline)) inline const unsigned char* sse2_find_colon(const unsigned char* p,
                                                                           const unsigned char* end) {
    return wide_find_colon<sse2_lanes>(p, p, end);
}

// Bytes from lo to lo + width, as a mask (SSE2 compares bytes only as signed: the range is
// moved to start at 0 and compared through the unsigned minimum).
inline __m128i in_range(__m128i v, unsigned char lo, unsigned char width) {
    __m128i moved = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo)));
    return _mm_cmpeq_epi8(_mm_min_epu8(moved, _mm_set1_epi8(static_cast<char>(width))), moved);
}

// The terminators other than CR: 0x09 to 0x0C, 0x20, " ' < > and the two Shift_JIS lead-byte
// ranges, as a mask.
inline __m128i sse2_boundaries(__m128i v) {
    __m128i stop = _mm_or_si128(in_range(v, 0x09, 0x0C - 0x09),
                                _mm_or_si128(in_range(v, 0x81, 0x9F - 0x81), in_range(v, 0xE0, 0xFC - 0xE0)));
    stop = _mm_or_si128(stop, _mm_or_si128(_mm_or_si128(is_byte(v, 0x20), is_byte(v, '"')), is_byte(v, '\'')));
    return _mm_or_si128(stop, _mm_or_si128(is_byte(v, '<'), is_byte(v, '>')));
}

// The bytes at which copying stops: those, CR and 0x1A.
inline unsigned sse2_stop_bits(const unsigned char* p) {
    const __m128i v = sse2_load(p);
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(sse2_boundaries(v), _mm_or_si128(is_byte(v, cr), is_byte(v, end_mark)))));
}

inline unsigned sse2_boundary_bits(const unsigned char* p) {
    return static_cast<unsigned>(_mm_movemask_epi8(sse2_boundaries(sse2_load(p))));
}

// The first byte of a class, 16 bytes a step; the rest one at a time.
template <unsigned (*bits_of)(const unsigned char*), find_function finish>
const unsigned char* sse2_find(const unsigned char* p, const unsigned char* end) {
    while (end - p >= 16) {
        unsigned bits = bits_of(p);
        if (bits != 0) return p + __builtin_ctz(bits);
        p += 16;
    }
    return finish(p, end);
}

// A superset of the bytes at which copying stops, cheaper to find than the bytes themselves:
// every byte below 0x21 or from 0x80 up (one signed compare), " and ', and < and > (one compare
// once bit 1 is set). Its other bytes (control bytes, 0x80, 0xA0 to 0xDF, 0xFD to 0xFF) are
// rare in addresses.
inline unsigned sse2_maybe_stop_bits(const unsigned char* p) {
    const __m128i v = sse2_load(p);
    __m128i m = _mm_cmplt_epi8(v, _mm_set1_epi8(0x21));
    m = _mm_or_si128(m, _mm_or_si128(is_byte(v, '"'), is_byte(v, '\'')));
    m = _mm_or_si128(m, is_byte(_mm_or_si128(v, _mm_set1_epi8(2)), '>'));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
}

// The first byte at which copying stops, 16 bytes a step through the superset. Its first byte
// found nearly always stops; where it does not, the search goes on with the exact class from
// there, so that an address full of such bytes costs what it did with the exact search alone.
__attribute__((always_inline)) inline const unsigned char* sse2_find_copy_stop(const unsigned char* p,
                                                                               const unsigned char* end) {
    while (end - p >= 16) {
        unsigned maybe = sse2_maybe_stop_bits(p);
        if (maybe != 0) {
            const unsigned char* q = p + __builtin_ctz(maybe);
            if (copy_stop(*q)) return q;
            return sse2_find<sse2_stop_bits, plain_find_copy_stop>(p, end);
        }
        p += 16;
    }
    return plain_find_copy_stop(p, end);
}

// Copies 32 bytes a step, in whole stores, up to the first byte of the superset (see scan_loop.h).
inline const unsigned char* sse2_copy_until_stop(const unsigned char* p, const unsigned char* end, unsigned char* to,
                                                 std::size_t room) {
    for (const unsigned char* start = p; end - p >= 32 && room - static_cast<std::size_t>(p - start) >= 32;
         p += 32, to += 32) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), sse2_load(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), sse2_load(p + 16));
        unsigned maybe = sse2_maybe_stop_bits(p) | sse2_maybe_stop_bits(p + 16) << 16;
        if (maybe != 0) return p + __builtin_ctz(maybe);
    }
    return p;
}

// 32 bytes a step, then 16 once.
const unsigned char* sse2_skip_back_cr(const unsigned char* lo, const unsigned char* end) {
    while (end - lo >= 32) {
        unsigned carriage = static_cast<unsigned>(_mm_movemask_epi8(is_byte(sse2_load(end - 32), cr))) |
                            static_cast<unsigned>(_mm_movemask_epi8(is_byte(sse2_load(end - 16), cr))) << 16;
        unsigned other = ~carriage;
        if (other != 0) return end - 32 + (32 - __builtin_clz(other));
        end -= 32;
    }
    if (end - lo >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
        unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(is_byte(v, cr))) & 0xFFFF;
        if (other != 0) return end - 16 + (32 - __builtin_clz(other));
        end -= 16;
    }
    return plain_skip_back_cr(lo, end);
}

// ---- AVX2: 32 bytes at a time -------------------------------------------------------------

__attribute__((target("avx2"))) inline __m256i avx2_is_byte(__m256i v, unsigned char b) {
    return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(b)));
}
__attribute__((target("avx2"))) inline unsigned long long bits32(__m256i m, int at) {
    return static_cast<unsigned long long>(static_cast<unsigned>(_mm256_movemask_epi8(m))) << at;
}

__attribute__((target("avx2"))) const unsigned char* avx2_skip_back_cr(const unsigned char* lo,
                                                                       const unsigned char* end);

// For 32 bytes at p: a 0x1A, or a slash followed by a slash or CR (p[32] is read).
__attribute__((target("avx2"))) inline __m256i avx2_pairs(const unsigned char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    __m256i then = _mm256_or_si256(avx2_is_byte(next, '/'), avx2_is_byte(next, cr));
    return _mm256_or_si256(_mm256_and_si256(avx2_is_byte(v, '/'), then), avx2_is_byte(v, end_mark));
}

__attribute__((target("avx2"))) inline unsigned long long avx2_equal_bits(const unsigned char* p, unsigned char b) {
    unsigned long long bits = 0;
    for (int at = 0; at < 64; at += 32)
        bits |= bits32(avx2_is_byte(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at)), b), at);
    return bits;
}

// The slashes and 0x1A among 32 bytes with one shuffle and one compare: a table indexed by each
// byte's low nibble holds the slash at F and the 0x1A at A, and at every other nibble a value
// whose own low nibble differs (so that no byte equals it); a byte with its high bit set
// shuffles to 0, which it is not.
static_assert(('/' & 15) == 15 && (end_mark & 15) == 10, "the table below places the two bytes by their low nibbles");
__attribute__((target("avx2"))) inline __m256i avx2_slash_or_mark(const unsigned char* p) {
    const __m256i table = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, end_mark, 12, 13, 14, 15, '/',
                                           1, 2, 3, 4, 5, 6, 7, 8, 9, 10, end_mark, 12, 13, 14, 15, '/');
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, v), v);
}

// The quick look: whether any of the 64 bytes at p is a slash or 0x1A. The shuffle and a test of
// the mask's sign bits beat a compare with each of the two bytes and a test of the whole
// register on text without addresses (the figures are in the benchmark notes).
__attribute__((target("avx2"))) inline bool avx2_any_slash(const unsigned char* p) {
    return _mm256_movemask_epi8(_mm256_or_si256(avx2_slash_or_mark(p), avx2_slash_or_mark(p + 32))) != 0;
}

struct avx2_lanes {
    __attribute__((target("avx2"))) static bool any(const unsigned char* p) { return avx2_any_slash(p); }
    __attribute__((target("avx2"))) static unsigned long long equal_bits(const unsigned char* p, unsigned char b) {
        return avx2_equal_bits(p, b);
    }
    __attribute__((target("avx2"))) static unsigned long long pair_bits(const unsigned char* p) {
        return bits32(avx2_pairs(p), 0) | bits32(avx2_pairs(p + 32), 32);
    }
    static const unsigned char* skip_back_cr(const unsigned char* lo, const unsigned char* end) {
        return avx2_skip_back_cr(lo, end);
    }
};

__attribute__((target("avx2"), always_inline)) inline const unsigned char* avx2_find_colon(
    const unsigned char* p, const unsigned char* end) {
    return wide_find_colon<avx2_lanes>(p, p, end);
}

const nibble_tables copy_stops = make_nibble_tables(copy_stop);
const nibble_tables boundaries = make_nibble_tables(is_boundary);

// A table's 16 nibble masks in both halves of a register.
__attribute__((target("avx2"))) inline __m256i avx2_nibble_table(const char* t) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)));
}

// Classifies 32 bytes at once by their two nibbles: a byte is in the class when the bit for its
// high nibble is set in the mask for its low nibble. The bytes of v in the class, as bits, from
// its two nibble tables (as avx2_nibble_table loads them).
__attribute__((target("avx2"))) inline unsigned avx2_class_bits(__m256i v, __m256i high_bits, __m256i low_bits) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i low = _mm256_shuffle_epi8(low_bits, _mm256_and_si256(v, nibble));
    __m256i high = _mm256_shuffle_epi8(high_bits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
    return ~static_cast<unsigned>(_mm256_movemask_epi8(none));
}

// The first byte of a class, 32 bytes a step; the rest one at a time.
template <const nibble_tables& table, find_function finish>
__attribute__((target("avx2"), always_inline)) inline const unsigned char* avx2_find(const unsigned char* p, const unsigned char* end) {
    const __m256i high_bits = avx2_nibble_table(table.high), low_bits = avx2_nibble_table(table.low);
    while (end - p >= 32) {
        unsigned bits = avx2_class_bits(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), high_bits, low_bits);
        if (bits != 0) return p + __builtin_ctz(bits);
        p += 32;
    }
    return finish(p, end);
}

// Copies 32 bytes a step, in whole stores, up to the first byte at which copying stops (see
// scan_loop.h).
__attribute__((target("avx2"), always_inline)) inline const unsigned char* avx2_copy_until_stop(
    const unsigned char* p, const unsigned char* end, unsigned char* to, std::size_t room) {
    const __m256i high_bits = avx2_nibble_table(copy_stops.high), low_bits = avx2_nibble_table(copy_stops.low);
    for (const unsigned char* start = p; end - p >= 32 && room - static_cast<std::size_t>(p - start) >= 32;
         p += 32, to += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), a);
        unsigned bits = avx2_class_bits(a, high_bits, low_bits);
        if (bits != 0) return p + __builtin_ctz(bits);
    }
    return p;
}

// 64 bytes a step, then 32 once.
__attribute__((target("avx2"))) const unsigned char* avx2_skip_back_cr(const unsigned char* lo,
                                                                       const unsigned char* end) {
    const __m256i carriage = _mm256_set1_epi8(static_cast<char>(cr));
    while (end - lo >= 64) {
        __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 64));
        __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 32));
        unsigned long long other = ~(bits32(_mm256_cmpeq_epi8(low, carriage), 0) |
                                     bits32(_mm256_cmpeq_epi8(high, carriage), 32));
        if (other != 0) return end - 64 + (64 - __builtin_clzll(other));
        end -= 64;
    }
    if (end - lo >= 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(end - 32));
        unsigned other = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, carriage)));
        if (other != 0) return end - 32 + (32 - __builtin_clz(other));
        end -= 32;
    }
    return plain_skip_back_cr(lo, end);
}

struct sse2_searches : loop_searches<sse2_find_colon, sse2_find_copy_stop, sse2_skip_back_cr> {
    __attribute__((always_inline)) static const unsigned char* copy_until_stop(const unsigned char* p,
                                                                               const unsigned char* end,
                                                                               unsigned char* to, std::size_t room) {
        return sse2_copy_until_stop(p, end, to, room);
    }
};

bool sse2_scan(scan_state& state, const unsigned char* data, std::size_t n, list_output& out) {
    return scan_loop::scan_with<sse2_searches>(state, data, n, out);
}

// As search_set, with the target every caller of an AVX2 search must have; the scan below is
// flattened, so that they are inlined into it all the same.
struct avx2_searches {
    __attribute__((target("avx2"))) static const unsigned char* find_colon(const unsigned char* p,
                                                                          const unsigned char* end) {
        return avx2_find_colon(p, end);
    }
    __attribute__((target("avx2"))) static const unsigned char* find_copy_stop(const unsigned char* p,
                                                                              const unsigned char* end) {
        return avx2_find<copy_stops, plain_find_copy_stop>(p, end);
    }
    static const unsigned char* skip_back_cr(const unsigned char* lo, const unsigned char* end) {
        return avx2_skip_back_cr(lo, end);
    }
    __attribute__((target("avx2"))) static const unsigned char* copy_until_stop(const unsigned char* p,
                                                                               const unsigned char* end,
                                                                               unsigned char* to, std::size_t room) {
        return avx2_copy_until_stop(p, end, to, room);
    }
};

__attribute__((target("avx2"), flatten)) bool avx2_scan(scan_state& state, const unsigned char* data, std::size_t n,
                                               list_output& out) {
    return scan_loop::scan_with<avx2_searches>(state, data, n, out);
}

// ---- UTF-16 narrowed: 16 code units a step (SSE2), 32 (AVX2) ---------------------------

// Eight code units, as 16-bit lanes in the processor's order, each turned into itself where it
// is below 0x80 and into wide_unit else.
inline __m128i sse2_narrow_units(__m128i v) {
    const __m128i kept = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(kept, v), _mm_andnot_si128(kept, _mm_set1_epi16(wide_unit)));
}

template <bool big_endian>
inline __m128i sse2_units(const unsigned char* p) {
    const __m128i v = sse2_load(p);
    return big_endian ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
}

// Each step loads its 32 bytes before it stores its 16, at or before them: in place is safe.
template <bool big_endian>
void sse2_narrow_as(const unsigned char* in, std::size_t units, unsigned char* out) {
    std::size_t i = 0;
    for (; units - i >= 16; i += 16) {
        const __m128i a = sse2_narrow_units(sse2_units<big_endian>(in + 2 * i));
        const __m128i b = sse2_narrow_units(sse2_units<big_endian>(in + 2 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
    plain_narrow(in + 2 * i, units - i, big_endian, out + i);
}

void sse2_narrow(const unsigned char* in, std::size_t units, bool big_endian, unsigned char* out) {
    if (big_endian)
        sse2_narrow_as<true>(in, units, out);
    else
        sse2_narrow_as<false>(in, units, out);
}

template <bool big_endian>
__attribute__((target("avx2"))) inline __m256i avx2_narrow_units(const unsigned char* p) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if (big_endian) v = _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8));
    const __m256i kept =
        _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80))), _mm256_setzero_si256());
    return _mm256_or_si256(_mm256_and_si256(kept, v), _mm256_andnot_si256(kept, _mm256_set1_epi16(wide_unit)));
}

// The pack works within each 128-bit half; the permutation puts the halves back in order. Each
// step loads its 64 bytes before it stores its 32, at or before them: in place is safe.
template <bool big_endian>
__attribute__((target("avx2"))) void avx2_narrow_as(const unsigned char* in, std::size_t units, unsigned char* out) {
    std::size_t i = 0;
    for (; units - i >= 32; i += 32) {
        const __m256i a = avx2_narrow_units<big_endian>(in + 2 * i), b = avx2_narrow_units<big_endian>(in + 2 * i + 32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
    }
    sse2_narrow_as<big_endian>(in + 2 * i, units - i, out + i);
}

void avx2_narrow(const unsigned char* in, std::size_t units, bool big_endian, unsigned char* out) {
    if (big_endian)
        avx2_narrow_as<true>(in, units, out);
    else
        avx2_narrow_as<false>(in, units, out);
}

}  // namespace

const scan_kernels sse2_kernels = {"sse2", sse2_find_colon, sse2_find_copy_stop,
                                   sse2_skip_back_cr, sse2_find<sse2_boundary_bits, plain_find_boundary>, true,
                                   sse2_scan, sse2_narrow};
// Both sets scan any large file in pieces: the system's copy of a file from the page cache on one
// processor sets the pace of a sparse one, and two processors copy it in about half the time.
const scan_kernels avx2_kernels = {"avx2", avx2_find_colon, avx2_find<copy_stops, plain_find_copy_stop>,
                                   avx2_skip_back_cr, avx2_find<boundaries, plain_find_boundary>, true,
                                   avx2_scan, avx2_narrow};

bool avx2_supported() { return __builtin_cpu_supports("avx2"); }

#endif
