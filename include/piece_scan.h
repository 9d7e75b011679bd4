// Scanning one large file on several processors: the file is cut into pieces, each scanned by
// whichever thread is free, and the pieces' list bytes are written in order.
#ifndef ZANPIKU_PIECE_SCAN_H
#define ZANPIKU_PIECE_SCAN_H

#include <cstddef>

#include "scan_kernels.h"
#include "scan_machine.h"

struct progress_line;

// The size of a piece; the block each thread reads at a time, small enough to stay in its
// processor's cache, which is also the window where a piece's boundary is looked for; and the
// smallest file worth cutting into pieces.
const std::size_t piece_bytes = std::size_t(1) << 20;
const std::size_t piece_block_bytes = std::size_t(1) << 17;
const long long smallest_cut_file = 8LL << 20;

// How a scan in pieces went: as scan_urls, or not started (no thread or memory to be had; nothing
// has been read or written then, and the file is scanned in one go instead).
enum piece_scan_result { pieces_ok, pieces_read_failed, pieces_write_failed, pieces_not_started };

// Where the pieces come from and the list goes: read_at reads up to n bytes at offset (the
// count, 0 at the end, -1 on an error), from any thread; write writes all n bytes (false on an
// error), from one thread at a time, in order.
struct piece_io {
    long long (*read_at)(void* source, unsigned char* buf, std::size_t n, long long offset);
    void* source;
    bool (*write)(void* list, const unsigned char* bytes, std::size_t n);
    void* list;
};

// Scans the source from its start to its end of data as scan_urls does, with the same list
// bytes, counts and outcome, on `workers` threads (the calling one among them); size is the
// source's size when the scan begins (the pieces are planned for it; a file that grows meanwhile
// is scanned to its new end, one that shrinks ends where it ends). The sizes and the kernels are for tests; the program
// uses the defaults.
piece_scan_result scan_in_pieces(const piece_io& io, long long size, int workers, progress_line* progress,
                                 std::size_t piece_size = piece_bytes, std::size_t block_size = piece_block_bytes,
                                 const scan_kernels& kernels = best_kernels());

#endif
