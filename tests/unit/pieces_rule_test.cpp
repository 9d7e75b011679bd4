// Which large files the program scans in pieces, end to end through the POSIX back end: a dense
// file always; a sparse one with the kernel sets marked so (those of x86-64 and the portable
// one), and in one go with NEON, whose rule takes pieces only where the first 256 KiB make one
// list byte in 32 or more. The list is the model's either way. Run natively and under
// qemu-aarch64.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "file_conversion.h"
#include "platform.h"
#include "posix_calls.h"
#include "scan_harness.h"
#include "scan_kernels.h"
#include "test_support.h"

namespace {

std::atomic<long> positioned_reads{0};
ssize_t counting_pread(int fd, void* buf, size_t n, off_t offset) {
    ++positioned_reads;
    return real_sys_calls.pread(fd, buf, n, offset);
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Converts a file of these bytes; whether it went in pieces.
bool converted_in_pieces(const std::string& bytes, const char* name) {
    char folder[] = "/tmp/zanpiku-pieces-XXXXXX";
    EXPECT_NE(nullptr, mkdtemp(folder));
    const std::string source = std::string(folder) + "/" + name + ".txt", list = std::string(folder) + "/" + name + ".lst";
    std::ofstream(source, std::ios::binary) << bytes;
    std::vector<char> buf(path_buffer_size());
    std::snprintf(buf.data(), buf.size(), "%s", source.c_str());
    positioned_reads = 0;
    sys_calls = real_sys_calls;
    sys_calls.pread = counting_pread;
    const unsigned char result = convert_file(buf.data(), buf.size());
    sys_calls = real_sys_calls;
    EXPECT_EQ(0, result);
    EXPECT_TRUE(file_bytes(list) == model_list_file(bytes)) << name << ": not the model's list";
    unlink(source.c_str());
    unlink(list.c_str());
    rmdir(folder);
    forget_run_state();
    return positioned_reads.load() > 0;
}

TEST(PiecesRule, DenseAlwaysAndSparseAsTheKernelSetSays) {
    if (processor_count() < 2) GTEST_SKIP() << "one processor: large sources are read in one go";
    std::string dense, sparse;
    while (dense.size() < (9u << 20)) dense += "a http://d/" + std::to_string(dense.size()) + " ";
    while (sparse.size() < (9u << 20)) sparse += std::string(3000, 'x') + " ftp://s/" + std::to_string(sparse.size()) + " ";
    EXPECT_TRUE(converted_in_pieces(dense, "dense")) << "a dense file of 9 MiB was read in one go";
    const bool sparse_in_pieces = converted_in_pieces(sparse, "sparse");
#if defined(__aarch64__) && !defined(ZANPIKU_PORTABLE_SCANNER)
    EXPECT_FALSE(sparse_in_pieces) << "NEON took a sparse file in pieces";
    EXPECT_FALSE(best_kernels().scan_paces_any_text);
#else
    EXPECT_TRUE(sparse_in_pieces) << best_kernels().name << " read a sparse file of 9 MiB in one go";
#endif
}

}  // namespace
