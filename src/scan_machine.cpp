// The address scanner's state machine, run over whole blocks, skipping in bulk.
//
// The fast path rests on the prefixes being exactly what they are: each ends in "://", and the
// bytes before it are at most three of f, t, p, m and s, with 'f' only ever first and the first
// bytes all different. So between two colons that may begin "://", a state needs no more than
// the last three bytes before the colon (and the length of a run of 'm'), and no other colon can
// complete a prefix. The checks below hold the tables to that.
#include "scan_machine.h"

#include <cstring>

namespace {

constexpr int text_length(const char* s) {
    int n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

constexpr bool prefixes_fit_the_fast_path() {
    for (int row = 0; row < 3; ++row) {
        const char* p = prefix_table[row];
        int n = text_length(p);
        if (n < 4 || n > 6 || p[n - 3] != ':' || p[n - 2] != '/' || p[n - 1] != '/') return false;
        for (int i = 0; i < n - 3; ++i) {
            char c = p[i];
            if (c != 'f' && c != 't' && c != 'p' && c != 'm' && c != 's') return false;
            if (c == 'f' && i != 0) return false;
        }
        for (int other = 0; other < row; ++other)
            if (prefix_table[other][0] == p[0]) return false;
        // What is written for a prefix ends in the prefix itself.
        int w = text_length(output_table[row]);
        if (w < n) return false;
        for (int i = 0; i < n; ++i)
            if (output_table[row][w - n + i] != p[i]) return false;
    }
    return true;
}
static_assert(prefixes_fit_the_fast_path(), "the scanner's skipping assumes these prefixes");

// The state machine as a table. States are numbered: 0 is Idle; then, row by row, one state
// for each prefix position from 1 to the prefix's length (the last is Complete); then one
// Copying state per row; last, the state after a 0x1A, where the data has ended.
constexpr int state_count =
    1 + text_length(prefix_table[0]) + text_length(prefix_table[1]) + text_length(prefix_table[2]) + 3 + 1;
const int idle = 0;
const int ended = state_count - 1;
static_assert(idle == scan_idle.number, "a scan begins Idle");
static_assert(state_count <= 256, "a state's number fits a byte of the table");

// What the scanner does in a state: none matched yet (Idle), skip to the next colon, take one
// byte, write the prefix, copy the address, or nothing more. The first three are stepped
// through the table: the hot loop tells them from the rest by their order.
enum state_kind : unsigned char { idle_kind, skip_to_colon, one_byte, complete, copy, at_end };
static_assert(idle_kind < skip_to_colon && skip_to_colon + 1 == one_byte && one_byte < complete && complete < copy &&
                  copy < at_end,
              "the kinds stepped through the table come first, in this order");

struct machine {
    int length[3];
    int first[3];  // the state of position 1 of each row
    int copy_base;
    std::int16_t row_of[state_count];
    std::int16_t position_of[state_count];
    state_kind kind[state_count];
    const char* written[3];
    std::size_t written_length[3];
    // The state after a byte, for Idle and Matching states. A CR leaves the state as it is:
    // on reading every CR is removed before the scanner sees it; a 0x1A ends the data.
    unsigned char next[state_count][256];
};

int state_number(const machine& m, int row, int position) {
    if (row < 0) return idle;
    if (position > m.length[row]) return m.copy_base + row;
    return m.first[row] + position - 1;
}

machine build_machine() {
    machine m{};
    int n = 1;
    m.row_of[idle] = -1;
    for (int row = 0; row < 3; ++row) {
        m.length[row] = static_cast<int>(std::strlen(prefix_table[row]));
        m.first[row] = n;
        for (int position = 1; position <= m.length[row]; ++position, ++n) {
            m.row_of[n] = static_cast<std::int16_t>(row);
            m.position_of[n] = static_cast<std::int16_t>(position);
            bool before = position <= m.length[row] - 3;
            m.kind[n] = before ? skip_to_colon : position < m.length[row] ? one_byte : complete;
        }
        m.written[row] = output_table[row];
        m.written_length[row] = std::strlen(output_table[row]);
    }
    m.copy_base = n;
    for (int row = 0; row < 3; ++row) {
        m.row_of[n + row] = static_cast<std::int16_t>(row);
        m.position_of[n + row] = static_cast<std::int16_t>(m.length[row] + 1);
        m.kind[n + row] = copy;
    }
    m.row_of[ended] = -1;
    m.kind[ended] = at_end;
    for (int st = 0; st < state_count; ++st) {
        int row = m.row_of[st];
        int position = m.position_of[st];
        for (int b = 0; b < 256; ++b) {
            int to;
            if (b == cr || m.kind[st] == complete || m.kind[st] == copy || st == ended) {
                to = st;
            } else if (b == end_mark) {
                to = ended;
            } else if (row >= 0 && static_cast<unsigned char>(prefix_table[row][position]) == b) {
                to = state_number(m, row, position + 1);
            } else {
                // The match fails: the byte is looked at again, only as a possible first byte.
                to = state_number(m, first_prefix_index(static_cast<unsigned char>(b)), 1);
            }
            m.next[st][b] = static_cast<unsigned char>(to);
        }
    }
    return m;
}

const machine& the_machine() {
    static const machine m = build_machine();
    return m;
}

void put_slow(list_output& out, const unsigned char* p, std::size_t n) {
    while (n > 0 && !out.failed) {
        if (out.used == out.capacity && !flush_output(out)) return;
        std::size_t room = out.capacity - out.used;
        std::size_t k = n < room ? n : room;
        std::memcpy(out.buf + out.used, p, k);
        out.used += k;
        p += k;
        n -= k;
    }
}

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

inline void put(list_output& out, const void* p, std::size_t n) {
    if (n <= out.capacity - out.used) {
        copy_bytes(out.buf + out.used, static_cast<const unsigned char*>(p), n);
        out.used += n;
    } else {
        put_slow(out, static_cast<const unsigned char*>(p), n);
    }
}

// A line end in the list file is stored as CR LF.
inline void put_line_end(list_output& out) { put(out, "\r\n", 2); }

// The state after k bytes 'm' met in state st: each m either continues "mm" or starts afresh.
int after_m_run(const machine& m, int st, std::size_t k) {
    if (k == 0) return st;
    // After one 'm' the next is the second of "mm"; after the second, an 'm' starts afresh.
    bool next_is_second = st == state_number(m, 2, 1);
    bool ends_on_first = (k % 2 == 1) == !next_is_second;
    return state_number(m, 2, ends_on_first ? 1 : 2);
}

// The state after the bytes window[k-1] ... window[0] (gathered backwards), from st.
int run_window(const machine& m, const unsigned char* window, int k, int st) {
    while (k > 0) st = m.next[st][window[--k]];
    return st;
}

// The exact state at hi, given state st_lo at lo, where st_lo is before any colon, [lo, hi)
// holds no 0x1A, and no colon in it can begin "://" (so a colon there ends every match, and
// the bytes after it are met afresh). Looks back from hi at no more than three bytes besides CR: before a
// colon only the last two bytes and the length of a run of 'm' decide the state. A run of 'm'
// is counted to its start, however long, so "mmms" and "mmmms" differ rightly.
int settle(const machine& m, const scan_kernels& kernels, const unsigned char* lo,
           const unsigned char* hi, int st_lo) {
    unsigned char window[3];
    int seen = 0;
    const unsigned char* w = hi;
    while (seen < 3) {
        // CR bytes are rare: the search for the start of their run is called only for one.
        if (w > lo && w[-1] == cr) w = kernels.skip_back_cr(lo, w);
        if (w == lo) return run_window(m, window, seen, st_lo);
        unsigned char b = *--w;
        window[seen++] = b;
        if (b == 'f') return run_window(m, window, seen, idle);  // 'f' starts afresh anywhere
        if (b != 't' && b != 'p' && b != 'm' && b != 's') return run_window(m, window, seen - 1, idle);
    }
    // Two bytes after any other settle it whatever came before; not after an 'm'.
    if (window[2] != 'm') return run_window(m, window, 3, idle);
    std::size_t before = 0;
    while (w > lo) {
        if (w[-1] == 'm') {
            --w;
            ++before;
        } else if (w[-1] == cr) {
            w = kernels.skip_back_cr(lo, w);
        } else {
            break;
        }
    }
    return run_window(m, window, 3, after_m_run(m, w == lo ? st_lo : idle, before));
}

// The state just before the colon at q, as settle gives it. Most colons found end "ftp" or
// "tp" with no CR among the three bytes before, or "mms" after another byte: those settle at
// once from the bytes themselves ('f', 't' and a first 'm' each begin a match whatever came
// before); the rest look back in settle.
inline int state_before_colon(const machine& m, const scan_kernels& kernels, const unsigned char* lo,
                              const unsigned char* q, int st_lo) {
    if (q - lo >= 3 && q[-1] == 'p' && q[-2] == 't' && q[-3] != cr) {
        // Chosen without a branch: "ftp" and "tp" come mixed, and a branch between them is
        // mispredicted often.
        const int after_ftp = state_number(m, 0, 3), after_tp = state_number(m, 1, 2);
        return q[-3] == 'f' ? after_ftp : after_tp;
    }
    // "mms" after a byte that is neither 'm' nor CR: the run of 'm' is two long.
    if (q - lo >= 4 && q[-1] == 's' && q[-2] == 'm' && q[-3] == 'm' && q[-4] != 'm' && q[-4] != cr)
        return state_number(m, 2, 3);
    return settle(m, kernels, lo, q, st_lo);
}

// Writes the prefix of row: an address of that row is being copied from here on.
inline int begin_address(const machine& m, int row, list_output& out) {
    put(out, m.written[row], m.written_length[row]);
    ++out.found;
    return m.copy_base + row;
}

// Copies address bytes from p up to the first terminator, CR or 0x1A, and steps past it: a
// terminator ends the line and the scanner is Idle, a CR is dropped and the copy goes on, a 0x1A
// ends the data. Returns where the scan goes on; st is the state there.
inline const unsigned char* copy_address(const scan_kernels& kernels, const unsigned char* p,
                                         const unsigned char* end, list_output& out, int& st) {
    const unsigned char* q = kernels.find_copy_stop(p, end);
    put(out, p, static_cast<std::size_t>(q - p));
    if (q == end) return q;
    if (*q == end_mark) {
        st = ended;
    } else if (*q != cr) {
        put_line_end(out);
        st = idle;
    }
    return q + 1;
}

}  // namespace

std::int16_t first_prefix_index(unsigned char b) {
    for (std::int16_t row = 0; row < 3; ++row)
        if (static_cast<unsigned char>(prefix_table[row][0]) == b) return row;
    return -1;
}

bool flush_output(list_output& out) {
    if (out.failed) return false;
    if (out.used == 0) return true;
    bool ok = out.flush(out.context, out.buf, out.used);
    out.used = 0;
    if (!ok) out.failed = true;
    return ok;
}

bool scan_block(scan_state& state, const unsigned char* data, std::size_t n, list_output& out,
                const scan_kernels& kernels) {
    const machine& m = the_machine();
    int st = state.number;
    const unsigned char* end = data + n;
    const unsigned char* p = data;
    while (p < end && !out.failed) {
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
                const unsigned char* q = kernels.find_colon(p, end);
                if (q == end) {
                    st = settle(m, kernels, p, end, st);
                    p = end;
                    break;
                }
                st = m.next[state_before_colon(m, kernels, p, q, st)][*q];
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
                    st = begin_address(m, row, out);
                    p = copy_address(kernels, p, end, out, st);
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
                st = begin_address(m, m.row_of[st], out);
                break;
            }
            case copy:
                p = copy_address(kernels, p, end, out, st);
                break;
            case at_end:
                p = end;
                break;
        }
    }
    state.number = static_cast<std::int16_t>(st);
    return st == ended;
}
