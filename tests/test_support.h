// Helpers shared by the tests: hex dumps for byte comparisons, and the plain scanner model.
#ifndef ZANPIKU_TEST_SUPPORT_H
#define ZANPIKU_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "scan_kernels.h"

// The bytes as hex pairs, with printable ASCII shown beside them.
std::string hex_dump(const std::string& bytes);

// Compares bytes and, on a difference, prints input, expected and actual as hex dumps.
::testing::AssertionResult same_bytes(const std::string& input, const std::string& expected,
                                      const std::string& actual);
#define EXPECT_BYTES(input, expected, actual) EXPECT_TRUE(same_bytes((input), (expected), (actual)))

// The list file, as stored on disk, for a source file as stored on disk: a deliberately
// plain byte-at-a-time model of the scanner and of the text-stream rules.
std::string model_list_file(const std::string& source);

// The scanner under test, fed the source in blocks of block_size bytes and writing through
// an output buffer of out_capacity bytes.
std::string scan_in_blocks(const std::string& source, std::size_t block_size,
                           std::size_t out_capacity = 1 << 16,
                           const scan_kernels& kernels = best_kernels());

#endif
