// Fuzz target: the scanner with every kernel set against the plain model, on any bytes, in
// random block sizes and output buffers. (The scan in pieces has a target of its own.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scan_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the block size and the output buffer's size.
    std::size_t block = 1 + data[0] % 64;
    if (data[0] >= 192) block = 1 + static_cast<std::size_t>(data[0]) * 37;
    std::size_t out_capacity = 1 + data[1] % 32;
    std::string source(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string expected = model_list_file(source);
    for (const scan_kernels* k : available_kernels()) {
        if (scan_in_blocks(source, block, out_capacity, *k) != expected) std::abort();
        if (scan_in_blocks(source, source.size() + 1, 1 << 16, *k) != expected) std::abort();
    }
    return 0;
}
