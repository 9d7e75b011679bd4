// The plain kernels (the reference), the portable ones that skip with the C library's memchr
// (no vector instructions of their own), and the choice among every set this processor runs.
#include "scan_kernels.h"

#include <cstring>

#include "kernel_parts.h"
#include "scan_loop.h"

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

const unsigned char* plain_find_boundary(const unsigned char* p, const unsigned char* end) {
    while (p < end && !is_boundary(*p)) ++p;
    return p;
}

namespace {

const unsigned char* find_byte(const unsigned char* p, const unsigned char* end, unsigned char b) {
    const void* q = std::memchr(p, b, static_cast<std::size_t>(end - p));
    return q != nullptr ? static_cast<const unsigned char*>(q) : end;
}

// Slashes with memchr; a 0x1A is looked for only before each slash found, so that every byte
// is searched once for each. A few bytes go one at a time before each call: where slashes come
// thick and fast, that is quicker than a call for each.
const unsigned char* memchr_find_colon(const unsigned char* p, const unsigned char* end) {
    const unsigned char* lo = p;
    for (;;) {
        for (const unsigned char* stop = end - p > 32 ? p + 32 : end; p < stop; ++p) {
            if (*p == end_mark) return p;
            if (*p == '/')
                if (const unsigned char* colon = colon_before(lo, p, end)) return colon;
        }
        const unsigned char* slash = find_byte(p, end, '/');
        const unsigned char* mark = find_byte(p, slash, end_mark);
        if (mark != slash) return mark;
        if (slash == end) return finish_colon_search(lo, end, end, plain_skip_back_cr);
        if (const unsigned char* colon = colon_before(lo, slash, end)) return colon;
        p = slash + 1;
    }
}

struct stop_table {
    bool stops[256];
};

stop_table make_stop_table(bool (*stops)(unsigned char)) {
    stop_table t{};
    for (int b = 0; b < 256; ++b) t.stops[b] = stops(static_cast<unsigned char>(b));
    return t;
}

const stop_table stop_bytes = make_stop_table(copy_stop);
const stop_table boundary_bytes = make_stop_table(is_boundary);

// Eight table look-ups a step: no branch per byte while none stops.
template <const stop_table& table>
const unsigned char* table_find(const unsigned char* p, const unsigned char* end) {
    const bool* stops = table.stops;
    while (end - p >= 8) {
        if (stops[p[0]] | stops[p[1]] | stops[p[2]] | stops[p[3]] | stops[p[4]] | stops[p[5]] | stops[p[6]] |
            stops[p[7]])
            break;
        p += 8;
    }
    while (p < end && !stops[*p]) ++p;
    return p;
}



bool plain_scan(scan_state& state, const unsigned char* data, std::size_t n, list_output& out) {
    return scan_loop::scan_with<search_set<plain_find_colon, plain_find_copy_stop, plain_skip_back_cr>>(state, data,
                                                                                                       n, out);
}

bool memchr_scan(scan_state& state, const unsigned char* data, std::size_t n, list_output& out) {
    return scan_loop::scan_with<search_set<memchr_find_colon, table_find<stop_bytes>, plain_skip_back_cr>>(
        state, data, n, out);
}

}  // namespace

const scan_kernels plain_kernels = {"plain", plain_find_colon, plain_find_copy_stop, plain_skip_back_cr,
                                    plain_find_boundary, true, plain_scan};
const scan_kernels memchr_kernels = {"memchr", memchr_find_colon, table_find<stop_bytes>, plain_skip_back_cr,
                                     table_find<boundary_bytes>, true, memchr_scan};

std::vector<const scan_kernels*> available_kernels() {
    std::vector<const scan_kernels*> sets = {&plain_kernels, &memchr_kernels};
#ifdef ZANPIKU_X86_KERNELS
    sets.push_back(&sse2_kernels);
    if (avx2_supported()) sets.push_back(&avx2_kernels);
#endif
#ifdef ZANPIKU_NEON_KERNELS
    sets.push_back(&neon_kernels);
#endif
    return sets;
}

namespace {

// The set the program runs, named: the widest this processor has; the benchmarks choose another
// by a build option, never by anything the program reads at run time.
const scan_kernels* chosen_kernels() {
#ifdef ZANPIKU_FORCE_KERNELS
    for (const scan_kernels* k : available_kernels())
        if (std::strcmp(k->name, ZANPIKU_FORCE_KERNELS) == 0) return k;
#endif
#if defined(ZANPIKU_X86_KERNELS)
    return avx2_supported() ? &avx2_kernels : &sse2_kernels;
#elif defined(ZANPIKU_NEON_KERNELS)
    return &neon_kernels;
#else
    return &memchr_kernels;
#endif
}

}  // namespace

const scan_kernels& best_kernels() {
    static const scan_kernels* const best = chosen_kernels();
    return *best;
}
