// The kernel sets this build holds, each defined in a file of its own, for the choice among
// them (kernel_choice.cpp): the plain one (public, in scan_kernels.h), the portable one, and the
// vector sets of the processor the program is built for.
#ifndef ZANPIKU_KERNEL_SETS_H
#define ZANPIKU_KERNEL_SETS_H

#include "scan_kernels.h"

#if !defined(ZANPIKU_PORTABLE_SCANNER) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZANPIKU_X86_KERNELS 1
#endif
#if !defined(ZANPIKU_PORTABLE_SCANNER) && defined(__aarch64__) && defined(__ARM_NEON)
#define ZANPIKU_NEON_KERNELS 1
#endif

// The C library's memchr and 64-bit words: no vector instructions of its own (portable_kernels.cpp).
extern const scan_kernels memchr_kernels;
#ifdef ZANPIKU_X86_KERNELS
// SSE2, which every x86-64 has, and AVX2 where the processor has it (x86_kernels.cpp).
extern const scan_kernels sse2_kernels;
extern const scan_kernels avx2_kernels;
bool avx2_supported();
#endif
#ifdef ZANPIKU_NEON_KERNELS
// NEON, 16 bytes at a time (neon_kernels.cpp).
extern const scan_kernels neon_kernels;
#endif

#endif
