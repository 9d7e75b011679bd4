// The scanner's bulk searches: a plain byte loop and, on x86-64, AVX2 versions chosen at run time.
#ifndef ZANPIKU_SCAN_KERNELS_H
#define ZANPIKU_SCAN_KERNELS_H

// While no address is being copied: the first byte in [p, end) that is 0x1A, or a colon
// followed by a slash, a CR, or the end of the block. end when there is none.
typedef const unsigned char* (*find_function)(const unsigned char* p, const unsigned char* end);

struct scan_kernels {
    const char* name;
    // The first colon that may be part of "://" (see above), or 0x1A.
    find_function find_colon;
    // While an address is copied: the first terminator, CR or 0x1A.
    find_function find_copy_stop;
};

// The plain byte-at-a-time kernels, the reference the fast ones are tested against.
extern const scan_kernels plain_kernels;
// The fastest kernels this processor runs (the plain ones in a portable build).
const scan_kernels& best_kernels();

#endif
