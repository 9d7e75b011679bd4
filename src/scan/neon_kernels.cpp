// The kernels for aarch64: NEON, 16 bytes at a time.
#include "kernel_sets.h"
#include "scan_loop.h"
#include "search_parts.h"

#ifdef ZANPIKU_NEON_KERNELS
#include <arm_neon.h>

namespace {

// A comparison result (0x00 or 0xFF a byte) as 64 bits, four bits a byte, in byte order.
inline unsigned long long nibble_mask(uint8x16_t m) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m), 4)), 0);
}

inline uint8x16_t is_byte(uint8x16_t v, unsigned char b) { return vceqq_u8(v, vdupq_n_u8(b)); }

inline uint8x16_t in_range(uint8x16_t v, unsigned char lo, unsigned char width) {
    return vcleq_u8(vsubq_u8(v, vdupq_n_u8(lo)), vdupq_n_u8(width));
}

const unsigned char* neon_skip_back_cr(const unsigned char* lo, const unsigned char* end);

// For 16 bytes at p: a 0x1A, or a slash followed by a slash or CR (p[16] is read).
inline uint8x16_t pairs(const unsigned char* p) {
    uint8x16_t v = vld1q_u8(p), next = vld1q_u8(p + 1);
    uint8x16_t then = vorrq_u8(is_byte(next, '/'), is_byte(next, cr));
    return vorrq_u8(vandq_u8(is_byte(v, '/'), then), is_byte(v, end_mark));
}

// The bits of 16 comparison results, one a byte, from their four-bit mask.
inline unsigned long long bits_of(uint8x16_t m) {
    unsigned long long nibbles = nibble_mask(m) & 0x1111111111111111ULL;
    unsigned long long bits = 0;
    for (int i = 0; nibbles != 0; ++i, nibbles >>= 4) bits |= (nibbles & 1) << i;
    return bits;
}

inline uint8x16_t slash_or_mark(const unsigned char* p) {
    uint8x16_t v = vld1q_u8(p);
    return vorrq_u8(is_byte(v, '/'), is_byte(v, end_mark));
}

// One test whether any of 64 bytes is a slash or 0x1A.
inline bool neon_any_slash(const unsigned char* p) {
    uint8x16_t a = slash_or_mark(p), b = slash_or_mark(p + 16);
    uint8x16_t c = slash_or_mark(p + 32), d = slash_or_mark(p + 48);
    return vmaxvq_u8(vorrq_u8(vorrq_u8(a, b), vorrq_u8(c, d))) != 0;
}

struct neon_lanes {
    static bool any(const unsigned char* p) { return neon_any_slash(p); }
    static unsigned long long equal_bits(const unsigned char* p, unsigned char b) {
        unsigned long long bits = 0;
        for (int at = 0; at < 64; at += 16) bits |= bits_of(is_byte(vld1q_u8(p + at), b)) << at;
        return bits;
    }
    static unsigned long long pair_bits(const unsigned char* p) {
        unsigned long long bits = 0;
        for (int at = 0; at < 64; at += 16) bits |= bits_of(pairs(p + at)) << at;
        return bits;
    }
    static const unsigned char* skip_back_cr(const unsigned char* lo, const unsigned char* end) {
        return neon_skip_back_cr(lo, end);
    }
};

const unsigned char* neon_find_colon(const unsigned char* p, const unsigned char* end) {
    return wide_find_colon<neon_lanes>(p, p, end);
}

// The terminators other than CR: 0x09 to 0x0C, 0x20, " ' < > and the two Shift_JIS lead-byte
// ranges, as a mask.
inline uint8x16_t boundaries(uint8x16_t v) {
    uint8x16_t stop = vorrq_u8(in_range(v, 0x09, 0x0C - 0x09),
                               vorrq_u8(in_range(v, 0x81, 0x9F - 0x81), in_range(v, 0xE0, 0xFC - 0xE0)));
    stop = vorrq_u8(stop, vorrq_u8(vorrq_u8(is_byte(v, 0x20), is_byte(v, '"')), is_byte(v, '\'')));
    return vorrq_u8(stop, vorrq_u8(is_byte(v, '<'), is_byte(v, '>')));
}

// The bytes at which copying stops: those, CR and 0x1A.
inline unsigned long long stop_mask(const unsigned char* p) {
    uint8x16_t v = vld1q_u8(p);
    return nibble_mask(vorrq_u8(boundaries(v), vorrq_u8(is_byte(v, cr), is_byte(v, end_mark))));
}

inline unsigned long long boundary_mask(const unsigned char* p) { return nibble_mask(boundaries(vld1q_u8(p))); }

// The first byte of a class, 16 bytes a step; the rest one at a time.
template <unsigned long long (*mask_of)(const unsigned char*), find_function finish>
const unsigned char* neon_find(const unsigned char* p, const unsigned char* end) {
    while (end - p >= 16) {
        unsigned long long bits = mask_of(p);
        if (bits != 0) return p + (__builtin_ctzll(bits) >> 2);
        p += 16;
    }
    return finish(p, end);
}

const unsigned char* neon_skip_back_cr(const unsigned char* lo, const unsigned char* end) {
    while (end - lo >= 16) {
        unsigned long long other = ~nibble_mask(is_byte(vld1q_u8(end - 16), cr));
        if (other != 0) return end - 16 + 16 - (__builtin_clzll(other) >> 2);
        end -= 16;
    }
    return plain_skip_back_cr(lo, end);
}

bool neon_scan(scan_state& state, const unsigned char* data, std::size_t n, list_output& out) {
    return scan_loop::scan_with<loop_searches<neon_find_colon, neon_find<stop_mask, plain_find_copy_stop>,
                                           neon_skip_back_cr>>(state, data, n, out);
}

// UTF-16 narrowed, 16 code units a step: the load parts each unit's two bytes, a unit is kept
// where its high byte is 0 and its low byte below 0x80. Each step loads before it stores, at or
// before what it loaded: in place is safe.
void neon_narrow(const unsigned char* in, std::size_t units, bool big_endian, unsigned char* out) {
    std::size_t i = 0;
    for (; units - i >= 16; i += 16) {
        const uint8x16x2_t bytes = vld2q_u8(in + 2 * i);
        const uint8x16_t low = big_endian ? bytes.val[1] : bytes.val[0];
        const uint8x16_t high = big_endian ? bytes.val[0] : bytes.val[1];
        const uint8x16_t kept = vandq_u8(vceqq_u8(high, vdupq_n_u8(0)), vcltq_u8(low, vdupq_n_u8(0x80)));
        vst1q_u8(out + i, vbslq_u8(kept, low, vdupq_n_u8(wide_unit)));
    }
    plain_narrow(in + 2 * i, units - i, big_endian, out + i);
}

}  // namespace

const scan_kernels neon_kernels = {"neon", neon_find_colon, neon_find<stop_mask, plain_find_copy_stop>,
                                   neon_skip_back_cr, neon_find<boundary_mask, plain_find_boundary>, false,
                                   neon_scan, neon_narrow};

#endif
