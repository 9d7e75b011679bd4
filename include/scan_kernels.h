// The scanner's bulk searches: a plain byte loop and, on x86-64, AVX2 versions chosen at run time.
#ifndef ZANPIKU_SCAN_KERNELS_H
#define ZANPIKU_SCAN_KERNELS_H

// A search over [p, end): a pointer to the first byte found, or end when there is none.
typedef const unsigned char* (*find_function)(const unsigned char* p, const unsigned char* end);

struct scan_kernels {
    const char* name;
    // While no address is being copied: the first 0x1A, or the first colon that may begin
    // "://" once CR bytes are dropped (followed by "//", "/" and CR, CR, or the block's end).
    find_function find_colon;
    // While an address is copied: the first terminator, CR or 0x1A.
    find_function find_copy_stop;
    // Backwards from end: the start of the run of CR bytes that ends at end (end when none).
    find_function skip_back_cr;
};

// The plain byte-at-a-time kernels, the reference the fast ones are tested against.
extern const scan_kernels plain_kernels;
// The fastest kernels this processor runs (the plain ones in a portable build).
const scan_kernels& best_kernels();

#endif
