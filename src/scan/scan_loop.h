// The scanner's hot loop, shared by every kernel set through a template: each set's searches
// are inlined into a loop of its own, so that no search is a call and the set's constants stay
// in registers from one address to the next. It runs the state machine (machine.h) and is run
// by the kernel sets' files; it calls nothing above it.
#ifndef ZANPIKU_SCAN_LOOP_H
#define ZANPIKU_SCAN_LOOP_H

#include <cstring>

#include "machine.h"
#include "search_parts.h"

namespace scan_loop {

// Copies n bytes with fixed-size moves that overlap, inlined: the addresses and prefixes are
// mostly short, and a call to memcpy for each cost more than the copy.
inline void copy_bytes(unsigned char* to, const unsigned char* from, std::size_t n) {
    if (n <= 16) {
        if (n >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    } else if (n <= 32) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n <= 64) {
        std::memcpy(to, from, 32);
        std::memcpy(to + n - 32, from + n - 32, 32);
    } else {
        std::memcpy(to, from, n);
    }
}

// The list buffer as the scan loop keeps it, in registers: the compiler must take any store of
// list bytes through the buffer's pointer for one that may change the list_output it points
// into, and loaded its fields again after each. Written back to the list_output before anything
// else sees it.
struct list_cursor {
    unsigned char* buf;
    std::size_t capacity;
    std::size_t used;
    std::uint64_t found;
    bool failed;
};

inline list_cursor cursor_of(const list_output& out) {
    return {out.buf, out.capacity, out.used, out.found, out.failed};
}

inline void write_back(const list_cursor& c, list_output& out) {
    out.used = c.used;
    out.found = c.found;
}

inline void put(list_cursor& c, list_output& out, const void* p, std::size_t n) {
    if (n <= c.capacity - c.used) {
        copy_bytes(c.buf + c.used, static_cast<const unsigned char*>(p), n);
        c.used += n;
    } else {
        write_back(c, out);
        put_slow(out, static_cast<const unsigned char*>(p), n);
        c = cursor_of(out);
    }
}

// A line end in the list file is stored as CR LF.
inline void put_line_end(list_cursor& c, list_output& out) { put(c, out, "\r\n", 2); }

// The four bytes at p as a little-endian word, p[0] lowest: one load where the processor is so.
inline std::uint32_t word_at(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
#else
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
#endif
}

// The row of the prefix that ends just before the colon at q, from the four bytes before it,
// where they are the scan's own, if they settle at once: "ftp" or "tp" with no CR before them,
// or "mms" after a byte that is neither 'm' nor CR ('f', 't' and a first 'm' each begin a match
// whatever came before, and the run of 'm' is two long); else -1. Reckoned from the four bytes
// as one word, without branches: "ftp", "tp" and "mms" come mixed, and a branch between them is
// mispredicted often.
inline int usual_row(const unsigned char* q) {
    const std::uint32_t w = word_at(q - 4);
    const std::uint32_t before_tp = w >> 8 & 0xFF, before_mms = w & 0xFF;
    const int tp = ((w >> 16) == ('t' | 'p' << 8)) & (before_tp != cr);
    const int mms = ((w >> 8) == ('m' | 'm' << 8 | 's' << 16)) & (before_mms != 'm') & (before_mms != cr);
    // tp: row 0 after 'f', else row 1; mms: row 2; neither: -1.
    return tp * (before_tp != 'f') + mms * 2 - (1 - (tp | mms));
}

// Whether the four bytes at q are ":", "//" and a byte that is neither CR nor 0x1A, tested as
// one word.
inline bool colon_slashes_and_byte(const unsigned char* q) {
    const std::uint32_t w = word_at(q);
    const std::uint32_t after = w >> 24;
    return (w & 0xFFFFFF) == (':' | '/' << 8 | '/' << 16) && after != cr && after != end_mark;
}

constexpr bool ends_in_colon_slashes(const char* s) {
    const int n = text_length(s);
    return n >= 3 && s[n - 3] == ':' && s[n - 2] == '/' && s[n - 1] == '/';
}
static_assert(ends_in_colon_slashes(prefix_table[0]) && ends_in_colon_slashes(prefix_table[1]) &&
                  ends_in_colon_slashes(prefix_table[2]),
              "the state before a prefix's colon is three short of the prefix's length");

// The state just before the colon at q, as settle gives it: the usual prefixes settle at once
// (every prefix ends in "://", so the state is three short of its length); the rest look back
// in settle.
template <class Searches>
__attribute__((always_inline)) inline int state_before_colon(const machine& m, const unsigned char* lo,
                              const unsigned char* q, int st_lo) {
    if (q - lo >= 4) {
        const int row = usual_row(q);
        if (row >= 0) return state_number(m, row, m.length[row] - 3);
    }
    return settle(m, Searches::skip_back_cr, lo, q, st_lo);
}

// Writes the prefix of row: an address of that row is being copied from here on.
inline int begin_address(const machine& m, int row, list_cursor& c, list_output& out) {
    put(c, out, m.written[row], m.written_length[row]);
    ++c.found;
    return m.copy_base + row;
}

// Copies address bytes from p up to the first terminator, CR or 0x1A, and steps past it: a
// terminator ends the line and the scanner is Idle, a CR is dropped and the copy goes on, a 0x1A
// ends the data. Returns where the scan goes on; st is the state there.
//
// The set's copy_until_stop copies first, while it searches, in whole vector stores into the
// buffer's room. It returns q: [p, q) holds no byte at which copying stops and has been copied.
// At q it found such a byte, or it stopped short (near the end of the block or of the room; a set
// without such a copy stops at once), and then the search and copy go on from q the plain way.
template <class Searches>
__attribute__((always_inline)) inline const unsigned char* copy_address(const unsigned char* p,
                                         const unsigned char* end, list_cursor& c, list_output& out, int& st) {
    const unsigned char* q = Searches::copy_until_stop(p, end, c.buf + c.used, c.capacity - c.used);
    c.used += static_cast<std::size_t>(q - p);
    if (q == end || !copy_stop(*q)) {
        p = q;
        q = Searches::find_copy_stop(p, end);
        put(c, out, p, static_cast<std::size_t>(q - p));
    }
    if (q == end) return q;
    if (*q == end_mark) {
        st = ended;
    } else if (*q != cr) {
        put_line_end(c, out);
        st = idle;
    }
    return q + 1;
}

// scan_block for one kernel set. Searches is the loop's policy: find_colon, find_copy_stop,
// skip_back_cr and copy_until_stop as static functions (loop_searches gives the first three
// from a set's functions, with no copy while searching).
template <class Searches>
__attribute__((always_inline)) inline bool scan_with(scan_state& state, const unsigned char* data, std::size_t n,
                                                     list_output& out) {
    const machine& m = the_machine();
    int st = state.number;
    const unsigned char* end = data + n;
    const unsigned char* p = data;
    list_cursor c = cursor_of(out);
    while (p < end && !c.failed) {
        switch (m.kind[st]) {
            case idle_kind:
            case skip_to_colon:
            case one_byte: {
                // Up to 8 bytes one at a time first, while they go on matching a prefix: where
                // addresses come thick and fast that is quicker than a search, and elsewhere
                // the first byte that matches nothing stops it. Any match past its colon is
                // finished byte by byte; then the scan skips to the next colon that may begin
                // "://" (any other colon breaks every match), and the state before it is
                // settled from the few bytes before it.
                const unsigned char* stop = end - p > 8 ? p + 8 : end;
                if (p < stop) do {
                        st = m.next[st][*p++];
                    } while (p < stop && static_cast<unsigned>(m.kind[st] - skip_to_colon) <= one_byte - skip_to_colon);
                while (p < end && m.kind[st] == one_byte) st = m.next[st][*p++];
                if (m.kind[st] > skip_to_colon || p == end) break;
                const unsigned char* q = Searches::find_colon(p, end);
                if (q == end) {
                    st = settle(m, Searches::skip_back_cr, p, end, st);
                    p = end;
                    break;
                }
                // The usual case, "ftp", "tp" or "mms" before the colon, "//" and an address byte
                // after it, goes straight to the address, with no branch between the three. (The
                // search stops at a 0x1A too: that is no colon.)
                if (q - p >= 4 && end - q >= 4 && colon_slashes_and_byte(q)) {
                    const int row = usual_row(q);
                    if (row >= 0) {
                        st = begin_address(m, row, c, out);
                        p = copy_address<Searches>(q + 3, end, c, out, st);
                        break;
                    }
                }
                st = m.next[state_before_colon<Searches>(m, p, q, st)][*q];
                p = q + 1;
                // The usual case, a prefix matched up to its colon with "//" after it, goes
                // straight to its Complete state, which writes the prefix: no byte is stepped.
                if (m.kind[st] == one_byte && end - p >= 2 && p[0] == '/' && p[1] == '/') {
                    int row = m.row_of[st];
                    st = state_number(m, row, m.length[row]);
                    p += 2;
                    // With a byte after "//" that is neither CR nor 0x1A, the prefix is written
                    // and the address copied here, by the Complete and Copying states' own steps.
                    if (p == end || *p == cr || *p == end_mark) break;
                    st = begin_address(m, row, c, out);
                    p = copy_address<Searches>(p, end, c, out, st);
                }
                break;
            }
            case complete: {
                // The prefix is written when the next byte arrives; CR bytes are not bytes.
                while (p < end && *p == cr) ++p;
                if (p == end) break;
                if (*p == end_mark) {
                    st = ended;
                    break;
                }
                st = begin_address(m, m.row_of[st], c, out);
                break;
            }
            case copy:
                p = copy_address<Searches>(p, end, c, out, st);
                break;
            case at_end:
                p = end;
                break;
        }
    }
    write_back(c, out);
    state.number = static_cast<std::int16_t>(st);
    return st == ended;
}

}  // namespace scan_loop

#endif
