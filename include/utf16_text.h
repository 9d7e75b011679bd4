// UTF-16 texts, as Windows writes them: a source that begins with a UTF-16 mark is read as the
// text it holds, each code unit narrowed to the one byte the scanner reads for it.
#ifndef ZANPIKU_UTF16_TEXT_H
#define ZANPIKU_UTF16_TEXT_H

#include <cstddef>

#include "scan_kernels.h"

// How a source's bytes are read: as they are, or as UTF-16 text after its mark.
enum text_form { text_bytes, text_utf16_le, text_utf16_be };

// The mark that begins a UTF-16 text (FF FE little-endian, FE FF big-endian) is no character.
const std::size_t utf16_mark_bytes = 2;

// The form of a source from its first n bytes (all of them where it has fewer than two): UTF-16
// only where it begins with the mark; no guessing from what follows.
text_form text_form_of(const unsigned char* first, std::size_t n);

// How many code units follow the mark in a UTF-16 source of file_size bytes: an odd last byte is
// no unit.
long long narrowed_size(long long file_size);

// A block of UTF-16 text narrowed in place, as the scan reads it block by block: the n bytes at
// block, after skip bytes (the mark, in the first block), become one byte a code unit at block[0]
// on. An odd last byte is the first half of a unit the next read completes: it is kept in odd,
// and held is 1, for the caller to put back at block[0] once the units are scanned, reading the
// next bytes after it.
struct narrowed_block {
    std::size_t units;
    std::size_t held;
    unsigned char odd;
};
narrowed_block narrow_block(unsigned char* block, std::size_t n, std::size_t skip, bool big_endian,
                            const scan_kernels& kernels = best_kernels());

// A UTF-16 source read as its narrowed text, at offsets counted in code units: read_at reads the
// file's bytes (as piece_io does); the kernels narrow them.
struct narrowed_source {
    long long (*read_at)(void* source, unsigned char* buf, std::size_t n, long long offset);
    void* source;
    bool big_endian;
    const scan_kernels* kernels;
};

// Reads up to n units of the narrowed text at offset (a narrowed_source): the count, 0 at the
// end, -1 on an error. From any thread.
long long read_narrowed_at(void* narrowed, unsigned char* buf, std::size_t n, long long offset);

#endif
