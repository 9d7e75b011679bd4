// The scanner under test fed in blocks, through an output buffer of a chosen size.
#include "scan_harness.h"

#include <vector>

#include "url_scanner.h"

namespace {

bool append_to_string(void* context, const unsigned char* bytes, std::size_t n) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

}  // namespace

std::string scan_in_blocks(const std::string& source, std::size_t block_size,
                           std::size_t out_capacity, const scan_kernels& kernels) {
    std::string list;
    std::vector<unsigned char> buffer(out_capacity);
    list_output out{buffer.data(), out_capacity, 0, append_to_string, &list, false};
    scan_state state = scan_idle;
    for (std::size_t at = 0; at < source.size(); at += block_size) {
        std::size_t n = source.size() - at < block_size ? source.size() - at : block_size;
        // A block of its own, so that reading past it is caught by the sanitizers.
        std::vector<unsigned char> block(source.begin() + static_cast<long>(at),
                                         source.begin() + static_cast<long>(at + n));
        if (scan_block(state, block.data(), n, out, kernels)) break;
    }
    flush_output(out);
    return list;
}
