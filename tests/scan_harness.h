// The plain scanner model over a whole file, and the scanner under test fed in blocks.
#ifndef ZANPIKU_SCAN_HARNESS_H
#define ZANPIKU_SCAN_HARNESS_H

#include <cstddef>
#include <string>

#include "scan_kernels.h"

// The list file, as stored on disk, for a source file as stored on disk: a deliberately
// plain byte-at-a-time model of the scanner and of the text-stream rules.
std::string model_list_file(const std::string& source);

// The scanner under test, fed the source in blocks of block_size bytes and writing through
// an output buffer of out_capacity bytes.
std::string scan_in_blocks(const std::string& source, std::size_t block_size,
                           std::size_t out_capacity = 1 << 16,
                           const scan_kernels& kernels = best_kernels());

#endif
