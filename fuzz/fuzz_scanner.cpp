// Fuzz target: the scanner with every kernel set against the plain model, on any bytes, in
// random block sizes and output buffers; an input that begins with a UTF-16 mark is narrowed by
// each set, in blocks of the same size, first. (The scan in pieces has a target of its own.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scan_harness.h"
#include "utf16_text.h"

namespace {

// A UTF-16 file's text narrowed by the set, block units at a time.
std::string narrowed_in_blocks(const std::string& file, std::size_t block, const scan_kernels& k) {
    const bool big_endian = text_form_of(reinterpret_cast<const unsigned char*>(file.data()), file.size()) == text_utf16_be;
    const std::size_t units = (file.size() - utf16_mark_bytes) / 2;
    std::string text(units, '\0');
    for (std::size_t at = 0; at < units; at += block) {
        const std::size_t n = units - at < block ? units - at : block;
        k.narrow(reinterpret_cast<const unsigned char*>(file.data()) + utf16_mark_bytes + 2 * at, n, big_endian,
                 reinterpret_cast<unsigned char*>(&text[at]));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first two bytes choose the block size and the output buffer's size.
    std::size_t block = 1 + data[0] % 64;
    if (data[0] >= 192) block = 1 + static_cast<std::size_t>(data[0]) * 37;
    std::size_t out_capacity = 1 + data[1] % 32;
    std::string source(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string expected = model_list_of_file(source);
    const bool utf16 = text_form_of(reinterpret_cast<const unsigned char*>(source.data()), source.size()) != text_bytes;
    for (const scan_kernels* k : available_kernels()) {
        const std::string text = utf16 ? narrowed_in_blocks(source, block, *k) : source;
        if (scan_in_blocks(text, block, out_capacity, *k) != expected) std::abort();
        if (scan_in_blocks(text, text.size() + 1, 1 << 16, *k) != expected) std::abort();
    }
    return 0;
}
