// The scanner under test fed in blocks, to be compared with the model.
#ifndef ZANPIKU_SCAN_HARNESS_H
#define ZANPIKU_SCAN_HARNESS_H

#include <cstddef>
#include <string>

#include "piece_scan.h"
#include "scan_kernels.h"
#include "scan_model.h"

// The scanner under test, fed the source in blocks of block_size bytes and writing through
// an output buffer of out_capacity bytes.
std::string scan_in_blocks(const std::string& source, std::size_t block_size,
                           std::size_t out_capacity = 1 << 16,
                           const scan_kernels& kernels = best_kernels());

// What a scan in pieces of a source in memory gave: the outcome and the list bytes written.
struct piece_run {
    piece_scan_result result;
    std::string list;
};

// The source in memory, scanned in pieces of piece_size bytes, read block_size bytes at a time
// (0: the whole piece), on `workers` threads. The pieces
// are planned for planned_size bytes (the source's own size when negative); a read at or past
// fail_at fails (none when negative), after the bytes before it; a write that would take the
// list past write_limit bytes fails (none when negative).
piece_run scan_in_pieces_of(const std::string& source, std::size_t piece_size, int workers,
                            std::size_t block_size = 0, const scan_kernels& kernels = best_kernels(),
                            long long planned_size = -1,
                            long long fail_at = -1, long long write_limit = -1);

#endif
