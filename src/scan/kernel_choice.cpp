// The choice among the kernel sets this processor runs, and the scan of a block with one: the top
// of the scanner, which only chooses (each set is in a file of its own).
#include <cstring>

#include "kernel_sets.h"

std::vector<const scan_kernels*> available_kernels() {
    std::vector<const scan_kernels*> sets = {&plain_kernels, &memchr_kernels};
#ifdef ZANPIKU_X86_KERNELS
    sets.push_back(&sse2_kernels);
    if (avx2_supported()) sets.push_back(&avx2_kernels);
#endif
#ifdef ZANPIKU_NEON_KERNELS
    sets.push_back(&neon_kernels);
#endif
    return sets;
}

namespace {

// The set the program runs, named: the widest this processor has; the benchmarks choose another
// by a build option, never by anything the program reads at run time.
const scan_kernels* chosen_kernels() {
#ifdef ZANPIKU_FORCE_KERNELS
    for (const scan_kernels* k : available_kernels())
        if (std::strcmp(k->name, ZANPIKU_FORCE_KERNELS) == 0) return k;
#endif
#if defined(ZANPIKU_X86_KERNELS)
    return avx2_supported() ? &avx2_kernels : &sse2_kernels;
#elif defined(ZANPIKU_NEON_KERNELS)
    return &neon_kernels;
#else
    return &memchr_kernels;
#endif
}

}  // namespace

const scan_kernels& best_kernels() {
    static const scan_kernels* const best = chosen_kernels();
    return *best;
}

bool scan_block(scan_state& state, const unsigned char* data, std::size_t n, list_output& out,
                const scan_kernels& kernels) {
    return kernels.scan(state, data, n, out);
}
