// The scanner under test fed in blocks, to be compared with the model.
#ifndef ZANPIKU_SCAN_HARNESS_H
#define ZANPIKU_SCAN_HARNESS_H

#include <cstddef>
#include <string>

#include "scan_kernels.h"
#include "scan_model.h"

// The scanner under test, fed the source in blocks of block_size bytes and writing through
// an output buffer of out_capacity bytes.
std::string scan_in_blocks(const std::string& source, std::size_t block_size,
                           std::size_t out_capacity = 1 << 16,
                           const scan_kernels& kernels = best_kernels());

#endif
