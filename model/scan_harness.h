// The scanner under test fed in blocks, to be compared with the model.
#ifndef ZANPIKU_SCAN_HARNESS_H
#define ZANPIKU_SCAN_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "piece_scan.h"
#include "scan_kernels.h"
#include "scan_model.h"

// The scanner under test, fed the source in blocks of block_size bytes and writing through
// an output buffer of out_capacity bytes; found, when given, takes how many addresses it
// counted.
std::string scan_in_blocks(const std::string& source, std::size_t block_size,
                           std::size_t out_capacity = 1 << 16,
                           const scan_kernels& kernels = best_kernels(), std::uint64_t* found = nullptr);

// What a scan in pieces of a source in memory gave: the outcome and the list bytes written.
struct piece_run {
    piece_scan_result result;
    std::string list;
    std::size_t writes;         // how many writes the list bytes took
    std::size_t largest_write;  // the most bytes in one of them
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

// Reads that go wrong by call number, counted from 1 over every thread: the Nth fails, or
// returns fewer bytes than asked (at least one, when the file has any there); or, just before the
// Nth, the source becomes `changed` (cut short, or grown), as another program would change it.
struct read_faults {
    int fail_call = 0;
    int short_call = 0;
    bool all_short = false;  // every read returns about half of what was asked
    int change_call = 0;
    const std::string* changed = nullptr;
};
// What such a scan gave: as piece_run, with how many reads were made, and whether a read had
// found the file's end (fewer bytes than asked, not failing) before the source changed.
struct faulty_piece_run {
    piece_scan_result result;
    std::string list;
    int reads;
    bool end_seen_before_change;
};
faulty_piece_run scan_in_pieces_with(const std::string& source, std::size_t piece_size, int workers,
                                     std::size_t block_size, const read_faults& faults,
                                     const scan_kernels& kernels = best_kernels());

// A UTF-16 source in memory, its mark first, scanned in pieces of its narrowed text (piece_size
// and block_size in code units) through the reader a UTF-16 file is read with; its reads go wrong
// as faults says.
faulty_piece_run scan_utf16_in_pieces_with(const std::string& source, bool big_endian, std::size_t piece_size,
                                           int workers, std::size_t block_size, const read_faults& faults,
                                           const scan_kernels& kernels = best_kernels());

#endif
