// Helpers shared by the tests: hex dumps for byte comparisons, and the scanner harness.
#ifndef ZANPIKU_TEST_SUPPORT_H
#define ZANPIKU_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>

#include "scan_harness.h"

// The bytes as hex pairs, with printable ASCII shown beside them.
std::string hex_dump(const std::string& bytes);

// Compares bytes and, on a difference, prints input, expected and actual as hex dumps.
::testing::AssertionResult same_bytes(const std::string& input, const std::string& expected,
                                      const std::string& actual);
#define EXPECT_BYTES(input, expected, actual) EXPECT_TRUE(same_bytes((input), (expected), (actual)))

#endif
