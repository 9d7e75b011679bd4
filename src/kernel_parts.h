// What the kernel sets share: the rules of what each search stops at, the plain loops that
// finish what a wide search leaves, and which sets this build holds.
#ifndef ZANPIKU_KERNEL_PARTS_H
#define ZANPIKU_KERNEL_PARTS_H

#include "scan_kernels.h"

#if !defined(ZANPIKU_PORTABLE_SCANNER) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZANPIKU_X86_KERNELS 1
#endif
#if !defined(ZANPIKU_PORTABLE_SCANNER) && defined(__aarch64__) && defined(__ARM_NEON)
#define ZANPIKU_NEON_KERNELS 1
#endif

// Terminators (CR among them) and 0x1A: the bytes at which copying an address stops.
inline bool copy_stop(unsigned char b) { return is_terminator(b) || b == end_mark; }

// A colon whose next bytes may still be "//" once CR bytes are dropped: "//", "/" and a CR,
// a CR, or bytes not in this block yet.
inline bool may_begin_slashes(const unsigned char* p, const unsigned char* end) {
    if (end - p < 2 || p[1] == cr) return true;
    if (p[1] != '/') return false;
    return end - p < 3 || p[2] == '/' || p[2] == cr;
}

// The fast colon searches look for slashes and 0x1A instead of colons: a colon can begin "://"
// only with a slash after it (CR bytes aside) or at the end of the block, and slashes are far
// rarer than colons in most text. For a slash at s, the colon that may begin "://" before it,
// at or after lo, or nullptr.
inline const unsigned char* colon_before(const unsigned char* lo, const unsigned char* s, const unsigned char* end) {
    const unsigned char* c = s;
    while (c > lo && c[-1] == cr) --c;
    return c > lo && c[-1] == ':' && may_begin_slashes(c - 1, end) ? c - 1 : nullptr;
}

// Finishes such a search byte by byte from p; at the end, a colon followed by nothing but CR
// bytes may still begin "://" with the next block (skip_back_cr steps over the CR bytes).
inline const unsigned char* finish_colon_search(const unsigned char* lo, const unsigned char* p,
                                                const unsigned char* end, find_function skip_back_cr) {
    for (; p < end; ++p) {
        if (*p == end_mark) return p;
        if (*p == '/')
            if (const unsigned char* c = colon_before(lo, p, end)) return c;
    }
    const unsigned char* c = skip_back_cr(lo, end);
    return c > lo && c[-1] == ':' ? c - 1 : end;
}

// The result of a search among the 64 bytes at p, from their masks (bit i for p[i]), or nullptr
// to go on: a 0x1A, or the colon before a slash that has a colon or CR before it and a slash or
// CR after it (or the 64 bytes' end). Other slashes cost no look at all.
inline const unsigned char* first_candidate(const unsigned char* lo, const unsigned char* p,
                                            unsigned long long slash, unsigned long long colon_or_cr,
                                            unsigned long long slash_or_cr, unsigned long long mark,
                                            const unsigned char* end) {
    unsigned long long before = colon_or_cr << 1 | (p > lo && (p[-1] == ':' || p[-1] == cr) ? 1 : 0);
    unsigned long long after = slash_or_cr >> 1 | 1ULL << 63;
    for (unsigned long long bits = (slash & before & after) | mark; bits != 0; bits &= bits - 1) {
        const unsigned char* q = p + __builtin_ctzll(bits);
        if (*q == end_mark) return q;
        if (const unsigned char* c = colon_before(lo, q, end)) return c;
    }
    return nullptr;
}

// What each instruction set provides to the shared search, as a type whose static functions the
// search calls directly, so that they are inlined into it (no call through a pointer in the
// hot loop): any(p), whether any of the 64 bytes at p is a slash or 0x1A, the quick look;
// equal_bits(p, b), where those 64 bytes equal b, as bits (bit i for p[i]); skip_back_cr.

// The search's result among the 64 bytes at p, where one of them is a slash or 0x1A.
template <class Set>
__attribute__((always_inline)) inline const unsigned char* candidates_among(const unsigned char* lo, const unsigned char* p,
                                             const unsigned char* end) {
    unsigned long long carriage = Set::equal_bits(p, cr), slash = Set::equal_bits(p, '/');
    return first_candidate(lo, p, slash, Set::equal_bits(p, ':') | carriage, slash | carriage,
                           Set::equal_bits(p, end_mark), end);
}

// A colon search from p, begun at lo, 64 bytes a step with an instruction set's quick look and
// bit masks; whatever is left at the end goes byte by byte.
template <class Set>
__attribute__((always_inline)) inline const unsigned char* wide_find_colon(const unsigned char* lo, const unsigned char* p,
                                            const unsigned char* end) {
    for (; end - p >= 64; p += 64)
        if (Set::any(p))
            if (const unsigned char* q = candidates_among<Set>(lo, p, end)) return q;
    return finish_colon_search(lo, p, end, Set::skip_back_cr);
}

const unsigned char* plain_find_colon(const unsigned char* p, const unsigned char* end);
const unsigned char* plain_find_copy_stop(const unsigned char* p, const unsigned char* end);
const unsigned char* plain_skip_back_cr(const unsigned char* lo, const unsigned char* end);
const unsigned char* plain_find_boundary(const unsigned char* p, const unsigned char* end);

#ifdef ZANPIKU_X86_KERNELS
extern const scan_kernels sse2_kernels;
extern const scan_kernels avx2_kernels;
bool avx2_supported();
#endif
#ifdef ZANPIKU_NEON_KERNELS
extern const scan_kernels neon_kernels;
#endif

#endif
