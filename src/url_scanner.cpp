// The address scanner: a byte-level state machine run over whole blocks, skipping in bulk.
#include "url_scanner.h"

#include <cstring>

const char prefix_table[3][16] = {"ftp://", "tp://", "mms://"};
const char output_table[3][16] = {"", "http://", ""};

namespace {

const unsigned char cr = 0x0D;
const unsigned char end_mark = 0x1A;
const std::int16_t prefix_length[3] = {6, 5, 6};

// Bytes that can end an address while it is copied: the terminators and CR, which is dropped.
struct byte_classes {
    bool terminator[256];
    bool copy_stop[256];
};

byte_classes make_classes() {
    byte_classes c{};
    for (int b = 0; b < 256; ++b) {
        bool space = (b >= 0x09 && b <= 0x0D) || b == 0x20;
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        bool mark = b == 0x22 || b == 0x27 || b == 0x3C || b == 0x3E;
        c.terminator[b] = space || lead || mark;
        c.copy_stop[b] = c.terminator[b] || b == cr;
    }
    return c;
}

const byte_classes classes = make_classes();

bool copying(const scan_state& s) {
    return s.prefix_index >= 0 && s.position > prefix_length[s.prefix_index];
}

// True while no prefix has got as far as its colon: only a colon can then lead to an address.
bool before_colon(const scan_state& s) {
    return s.prefix_index < 0 || s.position <= prefix_length[s.prefix_index] - 3;
}

void put(list_output& out, const unsigned char* p, std::size_t n) {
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

void put_text(list_output& out, const char* text) {
    put(out, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}

// A line end in the list file is stored as CR LF.
void put_line_end(list_output& out) {
    static const unsigned char line_end[2] = {0x0D, 0x0A};
    put(out, line_end, 2);
}

void start_prefix(scan_state& s, unsigned char b) {
    s.prefix_index = first_prefix_index(b);
    s.position = s.prefix_index >= 0 ? 1 : 0;
}

// One step of the state machine for a byte that reached the scanner (never a CR or 0x1A).
void step(scan_state& s, unsigned char b, list_output& out) {
    if (s.prefix_index < 0) {
        start_prefix(s, b);
        return;
    }
    std::int16_t length = prefix_length[s.prefix_index];
    if (s.position < length) {
        if (static_cast<unsigned char>(prefix_table[s.prefix_index][s.position]) == b)
            ++s.position;
        else
            start_prefix(s, b);
        return;
    }
    if (s.position == length) {
        const char* text = output_table[s.prefix_index][0] != '\0'
                               ? output_table[s.prefix_index]
                               : prefix_table[s.prefix_index];
        put_text(out, text);
        ++s.position;
    }
    if (classes.terminator[b]) {
        put_line_end(out);
        s = scan_idle;
    } else {
        put(out, &b, 1);
    }
}

// Steps over [from, to), skipping CR, where nothing can be written (no "://" is in it).
scan_state run(const unsigned char* from, const unsigned char* to, scan_state s) {
    list_output none{nullptr, 0, 0, nullptr, nullptr, true};
    for (; from < to; ++from)
        if (*from != cr) step(s, *from, none);
    return s;
}

// The state after k bytes 'm' met in state s: each m either continues "mm" or starts afresh.
scan_state after_m_run(scan_state s, std::size_t k) {
    if (k == 0) return s;
    // After one 'm' the next is the second of "mm"; after the second, an 'm' starts afresh.
    bool next_is_second = s.prefix_index == 2 && s.position == 1;
    bool ends_on_first = (k % 2 == 1) == !next_is_second;
    scan_state r = {2, static_cast<std::int16_t>(ends_on_first ? 1 : 2)};
    return r;
}

// The exact state at hi, given state s_lo at lo, where s_lo is before any colon and no colon
// in [lo, hi) is followed by a slash or CR (so a colon there leaves Idle for the byte after it). Walks back from hi over at most three bytes (and the CR bytes among them):
// before a colon only the last two bytes and the length of a run of 'm' decide the state.
// A run of 'm' is counted to its start, however long, so "mmms" and "mmmms" differ rightly.
scan_state settle(const unsigned char* lo, const unsigned char* hi, scan_state s_lo) {
    const unsigned char* w = hi;
    int seen = 0;
    while (w > lo && seen < 3) {
        --w;
        unsigned char b = *w;
        if (b == cr) continue;
        ++seen;
        if (b == 'f') return run(w, hi, scan_idle);  // 'f' starts afresh from any state
        if (b != 't' && b != 'p' && b != 'm' && b != 's') return run(w + 1, hi, scan_idle);
    }
    if (seen < 3) return run(lo, hi, s_lo);
    if (*w != 'm') return run(w, hi, scan_idle);  // two more bytes settle it whatever came before
    // The window begins inside a run of 'm': count the run back to its start.
    const unsigned char* r = w;
    std::size_t before = 0;
    while (r > lo) {
        unsigned char b = r[-1];
        if (b != cr && b != 'm') break;
        --r;
        if (b == 'm') ++before;
    }
    scan_state at_w = after_m_run(r == lo ? s_lo : scan_idle, before);
    return run(w, hi, at_w);
}

}  // namespace

std::int16_t first_prefix_index(unsigned char b) {
    for (std::int16_t row = 0; row < 3; ++row)
        if (static_cast<unsigned char>(prefix_table[row][0]) == b) return row;
    return -1;
}

bool is_terminator(unsigned char b) { return classes.terminator[b]; }

bool flush_output(list_output& out) {
    if (out.failed) return false;
    if (out.used == 0) return true;
    bool ok = out.flush(out.context, out.buf, out.used);
    out.used = 0;
    if (!ok) out.failed = true;
    return ok;
}

bool scan_block(scan_state& s, const unsigned char* data, std::size_t n, list_output& out,
                const scan_kernels& kernels) {
    const unsigned char* end = data + n;
    const unsigned char* p = data;
    while (p < end && !out.failed) {
        if (copying(s)) {
            const unsigned char* q = kernels.find_copy_stop(p, end);
            put(out, p, static_cast<std::size_t>(q - p));
            p = q;
            if (p == end) break;
            if (*p == end_mark) return true;
            if (*p != cr) {
                put_line_end(out);
                s = scan_idle;
            }
            ++p;
        } else if (before_colon(s)) {
            // Only a colon before a slash (or a CR, or the block's end) can lead to an address;
            // any other colon breaks every match and leaves the state to the byte after it.
            const unsigned char* q = kernels.find_colon(p, end);
            if (q == end) {
                s = settle(p, end, s);
                break;
            }
            if (*q == end_mark) return true;
            s = settle(p, q, s);
            step(s, ':', out);
            p = q + 1;
        } else {
            unsigned char b = *p++;
            if (b == end_mark) return true;
            if (b != cr) step(s, b, out);
        }
    }
    return false;
}

namespace {

bool write_list(void* context, const unsigned char* bytes, std::size_t n) {
    return write_file(*static_cast<os_file*>(context), bytes, n);
}

unsigned char source_block[1 << 18];
unsigned char list_block[1 << 16];

}  // namespace

scan_result scan_urls(os_file source, os_file list) {
    list_output out{list_block, sizeof list_block, 0, write_list, &list, false};
    scan_state s = scan_idle;
    for (;;) {
        long long got = read_file(source, source_block, sizeof source_block);
        if (got < 0) return scan_read_failed;
        if (got == 0) break;
        bool ended = scan_block(s, source_block, static_cast<std::size_t>(got), out);
        if (out.failed) return scan_write_failed;
        if (ended) break;
    }
    return flush_output(out) ? scan_ok : scan_write_failed;
}
