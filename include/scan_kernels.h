// The scanner's kernel sets and the choice among them: each set is one implementation of the
// scan of a block (its searches inlined into the shared loop over the state machine), a plain
// byte loop beside faster ones; the program runs the widest this processor has. The top layer:
// scan_block scans with a set, by default the chosen one.
#ifndef ZANPIKU_SCAN_KERNELS_H
#define ZANPIKU_SCAN_KERNELS_H

#include <cstddef>
#include <vector>

#include "scan_bytes.h"
#include "scan_machine.h"

// For the searches that classify 16 or 32 bytes at once with a shuffle of each nibble: a byte is
// in a class when the bit of its high nibble is set in the mask of its low nibble. Every byte at
// which copying stops, and so every boundary, has one of eight high nibbles: 0, 1, 2, 3, 8, 9, E,
// F. Each of them gets a bit; for each low nibble, a mask of the high nibbles with which it
// belongs to the class.
struct nibble_tables {
    char high[16];
    char low[16];
};

inline nibble_tables make_nibble_tables(bool (*in_class)(unsigned char)) {
    static const int highs[8] = {0x0, 0x1, 0x2, 0x3, 0x8, 0x9, 0xE, 0xF};
    nibble_tables t{};
    for (int i = 0; i < 8; ++i) {
        t.high[highs[i]] = static_cast<char>(1 << i);
        for (int low = 0; low < 16; ++low)
            if (in_class(static_cast<unsigned char>(highs[i] << 4 | low)))
                t.low[low] = static_cast<char>(t.low[low] | 1 << i);
    }
    return t;
}

// A kernel set: the searches of one implementation, for those who call them one by one (the
// piece scan's boundary search, the tests), and its whole scan of a block.
struct scan_kernels {
    const char* name;
    // While no address is being copied: the first 0x1A, or the first colon that may begin
    // "://" once CR bytes are dropped (followed by "//", "/" and CR, CR, or the block's end).
    // A fast set may pass over a colon that cannot begin "://" once CR bytes are dropped (the
    // bytes after it, CRs aside, are known, and the first or second is no slash), where the plain
    // set stops: such a colon ends every match, as any colon that is not returned must.
    find_function find_colon;
    // While an address is copied: the first terminator, CR or 0x1A.
    find_function find_copy_stop;
    // Backwards from end: the start of the run of CR bytes that ends at end (end when none).
    find_function skip_back_cr;
    // Where a later piece of a file may begin to be scanned: the first terminator other than CR.
    find_function find_boundary;
    // Whether any large file is scanned faster in pieces on every processor, whatever it holds
    // (measured for each set): the scan of text with no address costs enough beside the system's
    // copy of it from the page cache, or that copy itself goes faster shared out.
    bool scan_paces_any_text;
    // The whole scan of a block (scan_block) with these searches inlined into it.
    bool (*scan)(scan_state& state, const unsigned char* data, std::size_t n, list_output& out);
    // UTF-16 text narrowed to the bytes the scan reads: each of the units code units at in (two
    // bytes each, little- or big-endian) becomes one byte at out, itself below 0x80 and
    // wide_unit for any other. out may be in itself (the text is narrowed in place).
    void (*narrow)(const unsigned char* in, std::size_t units, bool big_endian, unsigned char* out);
};

// The byte every UTF-16 code unit from 0x80 up becomes: a Shift_JIS lead byte, which ends an
// address and begins none, as a double-byte character does in a Shift_JIS text.
const unsigned char wide_unit = 0x81;

// The plain narrowing, one code unit at a time: the reference the fast ones are tested against.
void plain_narrow(const unsigned char* in, std::size_t units, bool big_endian, unsigned char* out);

// The plain byte-at-a-time kernels, the reference the fast ones are tested against.
extern const scan_kernels plain_kernels;
// Every kernel set this processor runs, the plain one first. The portable set (the C library's
// memchr and 64-bit words) is built into every program, the x86-64 and ARM ones too: there it is
// tested beside the vector sets on every run, and a benchmark build can choose it
// (ZANPIKU_FORCE_KERNELS), so that the portable build's code is the code tested everywhere.
std::vector<const scan_kernels*> available_kernels();
// The kernels the program runs: AVX2 where the processor has it, else SSE2, on x86-64; NEON on
// 64-bit ARM; the C library's searches (memchr) in a portable build.
const scan_kernels& best_kernels();

// Scans one block of source bytes exactly as stored (CR bytes are dropped here, the first
// 0x1A ends the data) with a kernel set. Returns true when the data ended inside the block at a
// 0x1A.
bool scan_block(scan_state& state, const unsigned char* data, std::size_t n, list_output& out,
                const scan_kernels& kernels = best_kernels());

#endif
