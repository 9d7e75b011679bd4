// The portable kernels: they skip with the C library's memchr and copy in 64-bit words, with no
// vector instructions of their own; the set of a portable build, and built into every other.
#include <cstdint>
#include <cstring>

#include "kernel_sets.h"
#include "scan_loop.h"
#include "search_parts.h"

namespace {

// memchr, over [p, end): an empty range may be two null pointers, which memchr must not be given.
const unsigned char* find_byte(const unsigned char* p, const unsigned char* end, unsigned char b) {
    if (p == end) return end;
    const void* q = std::memchr(p, b, static_cast<std::size_t>(end - p));
    return q != nullptr ? static_cast<const unsigned char*>(q) : end;
}

// The colon search in bytes that hold no 0x1A: slashes by memchr alone. A run of slashes costs
// one look: a slash just after a slash never follows the colon of "://".
const unsigned char* slash_find_colon(const unsigned char* p, const unsigned char* end) {
    const unsigned char* lo = p;
    for (;;) {
        const unsigned char* slash = find_byte(p, end, '/');
        if (slash == end) return finish_colon_search(lo, end, end, plain_skip_back_cr);
        if (const unsigned char* colon = colon_before(lo, slash, end)) return colon;
        for (p = slash + 1; p < end && *p == '/'; ++p) {
        }
    }
}

// The whole colon search: the first 0x1A by memchr, then the search for slashes before it. A
// colon it finds just before the 0x1A, followed by nothing but CR bytes or a slash and CR bytes
// there, is returned only where it may still begin "://" with the bytes that follow.
const unsigned char* memchr_find_colon(const unsigned char* p, const unsigned char* end) {
    const unsigned char* mark = find_byte(p, end, end_mark);
    const unsigned char* colon = slash_find_colon(p, mark);
    return colon != mark && may_begin_slashes(colon, end) ? colon : mark;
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

// ---- Eight bytes in a plain 64-bit word (no vector instructions) ----------------------------

using word = std::uint64_t;
constexpr word ones = 0x0101010101010101u, high_bits = 0x8080808080808080u, low_bits = ~high_bits;

// The eight bytes at p as a word whose lowest byte is p[0], whatever the processor's byte order.
inline word load_word(const unsigned char* p) {
    word w;
    std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// A superset of the bytes at which copying stops, as the high bit of each byte of w: every byte
// below 0x21 or from 0x80 up, " and ', and < and > (equal to '>' once bit 1 is set), the same
// superset as the vector sets'. Each test is made on a byte's low seven bits, so that no sum
// carries into the next byte: a sum's high bit is clear where the byte is below 0x21, or where
// it equals the byte looked for (a byte from 0x80 up is in the superset anyway).
inline word maybe_stop_bytes(word w) {
    const word low = w & low_bits;
    const word not_below = low + ones * (0x80 - 0x21);
    const word not_quote = (low ^ ones * '"') + low_bits;
    const word not_apostrophe = (low ^ ones * '\'') + low_bits;
    const word not_angle = ((low | ones * 2) ^ ones * '>') + low_bits;
    return (w | ~(not_below & not_quote & not_apostrophe & not_angle)) & high_bits;
}

// The first byte of the superset among the 16 at p, or p + 16.
inline const unsigned char* first_maybe_stop(const unsigned char* p) {
    const word a = maybe_stop_bytes(load_word(p)), b = maybe_stop_bytes(load_word(p + 8));
    if (a != 0) return p + __builtin_ctzll(a) / 8;
    return b != 0 ? p + 8 + __builtin_ctzll(b) / 8 : p + 16;
}

// The first byte at which copying stops, 16 bytes a step through the superset; where its first
// byte does not stop, the exact search goes on from there.
const unsigned char* word_find_copy_stop(const unsigned char* p, const unsigned char* end) {
    for (; end - p >= 16; p += 16) {
        const unsigned char* q = first_maybe_stop(p);
        if (q != p + 16) return copy_stop(*q) ? q : table_find<stop_bytes>(q, end);
    }
    return table_find<stop_bytes>(p, end);
}

// Copies 16 bytes a step, in whole stores, up to the first byte of the superset (see scan_loop.h).
inline const unsigned char* word_copy_until_stop(const unsigned char* p, const unsigned char* end, unsigned char* to,
                                                 std::size_t room) {
    for (const unsigned char* start = p; end - p >= 16 && room - static_cast<std::size_t>(p - start) >= 16;
         p += 16, to += 16) {
        std::memcpy(to, p, 16);
        const unsigned char* q = first_maybe_stop(p);
        if (q != p + 16) return q;
    }
    return p;
}

// The portable searches as the scan loop takes them, in bytes that hold no 0x1A, with the copy
// that searches.
struct word_searches : loop_searches<slash_find_colon, word_find_copy_stop, plain_skip_back_cr> {
    static const unsigned char* copy_until_stop(const unsigned char* p, const unsigned char* end, unsigned char* to,
                                                std::size_t room) {
        return word_copy_until_stop(p, end, to, room);
    }
};

// Four code units a step in a 64-bit word: a unit is kept where its high byte and the high bit
// of its low byte are clear, else it becomes wide_unit.
void word_narrow(const unsigned char* in, std::size_t units, bool big_endian, unsigned char* out) {
    const word keep_mask = big_endian ? 0x80FF80FF80FF80FFu : 0xFF80FF80FF80FF80u;
    const int low = big_endian ? 1 : 0;
    std::size_t i = 0;
    for (; units - i >= 4; i += 4) {
        const unsigned char* q = in + 2 * i;
        const word w = load_word(q);
        // All four units below 0x80: their low bytes as they are; else unit by unit.
        if ((w & keep_mask) == 0) {
            const unsigned char b0 = q[low], b1 = q[2 + low], b2 = q[4 + low], b3 = q[6 + low];
            out[i] = b0;
            out[i + 1] = b1;
            out[i + 2] = b2;
            out[i + 3] = b3;
        } else {
            plain_narrow(q, 4, big_endian, out + i);
        }
    }
    plain_narrow(in + 2 * i, units - i, big_endian, out + i);
}

// The block up to its first 0x1A, found once, is scanned with the search for slashes alone (a
// search for a 0x1A before every slash found costs more where slashes come thick); the rest,
// from the 0x1A, where the data ends at once, by the plain scan (no second loop of this set's
// own for it). A block scanned in two parts gives what one scan gives.
bool memchr_scan(scan_state& state, const unsigned char* data, std::size_t n, list_output& out) {
    const unsigned char* mark = find_byte(data, data + n, end_mark);
    const auto before = static_cast<std::size_t>(mark - data);
    if (before > 0 && scan_loop::scan_with<word_searches>(state, data, before, out)) return true;
    if (before == n) return false;
    return plain_kernels.scan(state, mark, n - before, out);
}

}  // namespace

const scan_kernels memchr_kernels = {"memchr", memchr_find_colon, word_find_copy_stop, plain_skip_back_cr,
                                     table_find<boundary_bytes>, true, memchr_scan, word_narrow};

