// The plain kernels, one byte at a time: the reference every faster set is tested against, and
// the set whose scan ends a block from its 0x1A for the portable one.
#include "kernel_sets.h"
#include "scan_loop.h"
#include "search_parts.h"

// Searches a block byte by byte for the places where the scan loop must act, and narrows UTF-16
// units to single bytes. The forward searches return end when nothing matches, so a caller
// compares with end before reading. Wider kernels finish their short tails here, so both must
// agree on every byte.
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

// Gives lo when the whole range is CR; testing end > lo first keeps end[-1] inside it.
const unsigned char* plain_skip_back_cr(const unsigned char* lo, const unsigned char* end) {
    while (end > lo && end[-1] == cr) --end;
    return end;
}

const unsigned char* plain_find_boundary(const unsigned char* p, const unsigned char* end) {
    while (p < end && !is_boundary(*p)) ++p;
    return p;
}

void plain_narrow(const unsigned char* in, std::size_t units, bool big_endian, unsigned char* out) {
    const int high = big_endian ? 0 : 1;
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned unit = static_cast<unsigned>(in[2 * i + high]) << 8 | in[2 * i + 1 - high];
        // Little-endian 41 00 gives 0x0041, stored as 0x41; 42 30 gives 0x3042, stored as
        // wide_unit. Both input bytes are read before out[i] is written, so out may equal in.
        out[i] = unit < 0x80 ? static_cast<unsigned char>(unit) : wide_unit;
    }
}

namespace {

// True once a 0x1A has ended the data; otherwise state carries an unfinished match or address into
// the next block.
bool plain_scan(scan_state& state, const unsigned char* data, std::size_t n, list_output& out) {
    return scan_loop::scan_with<loop_searches<plain_find_colon, plain_find_copy_stop, plain_skip_back_cr>>(state, data,
                                                                                                       n, out);
}

}  // namespace

const scan_kernels plain_kernels = {"plain", plain_find_colon, plain_find_copy_stop, plain_skip_back_cr,
                                    plain_find_boundary, true, plain_scan, plain_narrow};
