// The address scanner's state machine, run over whole blocks, skipping in bulk.
//
// The fast path rests on the prefixes being exactly what they are: each ends in "://", and the
// bytes before it are at most three of f, t, p, m and s, with 'f' only ever first and the first
// bytes all different. So between two colons that may begin "://", a state needs no more than
// the last three bytes before the colon (and the length of a run of 'm'), and no other colon can
// complete a prefix. The checks below hold the tables to that.
#include "machine.h"

#include <cstring>

namespace scan_loop {
namespace {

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

}  // namespace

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

namespace {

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
}  // namespace

int settle(const machine& m, find_function skip_back_cr, const unsigned char* lo, const unsigned char* hi,
           int st_lo) {
    unsigned char window[3];
    int seen = 0;
    const unsigned char* w = hi;
    while (seen < 3) {
        // CR bytes are rare: the search for the start of their run is called only for one.
        if (w > lo && w[-1] == cr) w = skip_back_cr(lo, w);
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
            w = skip_back_cr(lo, w);
        } else {
            break;
        }
    }
    return run_window(m, window, 3, after_m_run(m, w == lo ? st_lo : idle, before));
}

}  // namespace scan_loop

std::int16_t first_prefix_index(unsigned char b) {
    for (std::int16_t row = 0; row < 3; ++row)
        if (static_cast<unsigned char>(prefix_table[row][0]) == b) return row;
    return -1;
}

void end_file_data(scan_state& state, list_output& out) {
    const scan_loop::machine& m = scan_loop::the_machine();
    if (m.kind[state.number] == scan_loop::copy) {
        const unsigned char line_end[2] = {'\r', '\n'};
        scan_loop::put_slow(out, line_end, 2);
    }
    state = scan_idle;
}

bool flush_output(list_output& out) {
    if (out.failed) return false;
    if (out.used == 0) return true;
    bool ok = out.flush(out.context, out.buf, out.used);
    out.used = 0;
    if (!ok) out.failed = true;
    return ok;
}
