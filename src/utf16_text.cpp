// UTF-16 texts: their mark, their length in code units, and their narrowed text read at offsets.
#include "utf16_text.h"

text_form text_form_of(const unsigned char* first, std::size_t n) {
    if (n < utf16_mark_bytes) return text_bytes;
    if (first[0] == 0xFF && first[1] == 0xFE) return text_utf16_le;
    if (first[0] == 0xFE && first[1] == 0xFF) return text_utf16_be;
    return text_bytes;
}

long long narrowed_size(long long file_size) {
    return file_size > static_cast<long long>(utf16_mark_bytes) ? (file_size - static_cast<long long>(utf16_mark_bytes)) / 2 : 0;
}

narrowed_block narrow_block(unsigned char* block, std::size_t n, std::size_t skip, bool big_endian,
                            const scan_kernels& kernels) {
    narrowed_block b{(n - skip) / 2, (n - skip) % 2, 0};
    // The odd byte stands past every unit: read before the narrowing, which writes only before it.
    if (b.held != 0) b.odd = block[skip + 2 * b.units];
    kernels.narrow(block + skip, b.units, big_endian, block);
    return b;
}

long long read_narrowed_at(void* narrowed, unsigned char* buf, std::size_t n, long long offset) {
    const narrowed_source& from = *static_cast<const narrowed_source*>(narrowed);
    // The file's bytes come through a block of the reader's own, a part of the units asked for
    // at a time (the caller reads on for the rest).
    unsigned char raw[1 << 16];
    const std::size_t want = 2 * (n < sizeof raw / 2 ? n : sizeof raw / 2);
    const long long at = static_cast<long long>(utf16_mark_bytes) + 2 * offset;
    std::size_t got = 0;
    while (got < want) {
        long long r = from.read_at(from.source, raw + got, want - got, at + static_cast<long long>(got));
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
        // A whole number of units is enough for this call; half of one waits for its other byte.
        if (got % 2 == 0) break;
    }
    const std::size_t units = got / 2;
    from.kernels->narrow(raw, units, from.big_endian, buf);
    return static_cast<long long>(units);
}
