// What the kernel sets' searches share: the rules of what each search stops at, the plain loops
// that finish what a wide search leaves, the wide colon search over an instruction set's lanes,
// and the loop's policy made from a set's functions.
#ifndef ZANPIKU_SEARCH_PARTS_H
#define ZANPIKU_SEARCH_PARTS_H

#include <cstddef>

#include "scan_bytes.h"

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

// What each instruction set provides to the shared search (its lanes), as a type whose static
// functions the search calls directly, so that they are inlined into it (no call through a pointer in the
// hot loop): any(p), whether any of the 64 bytes at p is a slash or 0x1A, the quick look;
// pair_bits(p), where those bytes are a 0x1A or a slash followed by a slash or CR, as bits (bit i
// for p[i]; p[64] is read too); equal_bits(p, b), where they equal b; skip_back_cr. A colon that
// may begin "://" has such a slash after it (CR bytes aside), the first of the two, with the
// colon or a CR just before it, never a slash: so a slash with anything else after it, as in
// "</a>", or with a slash before it, as in a run of slashes, costs no look at the bytes around
// it. The quick look tests slashes alone: a test of pairs on every step, with loads one byte on,
// made text without addresses half as slow again.

// The result of a search among the 64 bytes at p, where one of them is a slash or 0x1A, or
// nullptr to go on.
template <class Lanes>
__attribute__((always_inline)) inline const unsigned char* candidates_among(const unsigned char* lo,
                                                                             const unsigned char* p,
                                                                             const unsigned char* end) {
    // The slashes with a slash before them (a 0x1A is no slash: it stays).
    const unsigned long long slashes = Lanes::equal_bits(p, '/');
    const unsigned long long after_slash = slashes & (slashes << 1 | (p > lo && p[-1] == '/' ? 1 : 0));
    for (unsigned long long bits = Lanes::pair_bits(p) & ~after_slash; bits != 0; bits &= bits - 1) {
        const unsigned char* q = p + __builtin_ctzll(bits);
        if (*q == end_mark) return q;
        if (const unsigned char* c = colon_before(lo, q, end)) return c;
    }
    return nullptr;
}

// A colon search from p, begun at lo, 64 bytes a step with an instruction set's quick look and
// bit masks; whatever is left at the end (the last 64 bytes at least) goes byte by byte.
template <class Lanes>
__attribute__((always_inline)) inline const unsigned char* wide_find_colon(const unsigned char* lo, const unsigned char* p,
                                            const unsigned char* end) {
    // The bound of the loop is reckoned once (more than 64 bytes left: p before end - 64).
    if (end - p > 64)
        for (const unsigned char* last = end - 64; p < last; p += 64)
            if (Lanes::any(p))
                if (const unsigned char* q = candidates_among<Lanes>(lo, p, end)) return q;
    return finish_colon_search(lo, p, end, Lanes::skip_back_cr);
}

// The loop's policy (scan_loop.h) made from a kernel set's searches, by name: the functions are
// template arguments, so that each call is inlined into the loop.
template <find_function colon, find_function copy_stop, find_function back_cr>
struct loop_searches {
    __attribute__((always_inline)) static const unsigned char* find_colon(const unsigned char* p,
                                                                          const unsigned char* end) {
        return colon(p, end);
    }
    __attribute__((always_inline)) static const unsigned char* find_copy_stop(const unsigned char* p,
                                                                              const unsigned char* end) {
        return copy_stop(p, end);
    }
    static const unsigned char* skip_back_cr(const unsigned char* lo, const unsigned char* end) {
        return back_cr(lo, end);
    }
    // No copy while searching: the copy goes by find_copy_stop.
    static const unsigned char* copy_until_stop(const unsigned char* p, const unsigned char*, unsigned char*,
                                                std::size_t) {
        return p;
    }
};

const unsigned char* plain_find_colon(const unsigned char* p, const unsigned char* end);
const unsigned char* plain_find_copy_stop(const unsigned char* p, const unsigned char* end);
const unsigned char* plain_skip_back_cr(const unsigned char* lo, const unsigned char* end);
const unsigned char* plain_find_boundary(const unsigned char* p, const unsigned char* end);


#endif
