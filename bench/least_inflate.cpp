// The floor of a gzip file's conversion: read it in 1 MiB blocks and inflate every member with
// zlib to nowhere, on one thread, and write a list of the program's size beside it. Usage:
// least_inflate FILE LIST_BYTES
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: least_inflate FILE LIST_BYTES\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) return 1;
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return 1;
    std::vector<unsigned char> block(1 << 20), out(1 << 16);
    unsigned long long inflated = 0;
    for (;;) {
        std::size_t got = std::fread(block.data(), 1, block.size(), in);
        if (got == 0) break;
        z.next_in = block.data();
        z.avail_in = static_cast<uInt>(got);
        while (z.avail_in > 0) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            int rc = inflate(&z, Z_NO_FLUSH);
            inflated += out.size() - z.avail_out;
            if (rc == Z_STREAM_END) {
                if (inflateReset(&z) != Z_OK) return 1;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return 1;
            }
        }
    }
    inflateEnd(&z);
    std::fclose(in);
    // The list, of the program's size, beside the source.
    std::string list_path = std::string(argv[1]) + ".floor.lst";
    FILE* list = std::fopen(list_path.c_str(), "wb");
    if (list == nullptr) return 1;
    unsigned long long left = std::strtoull(argv[2], nullptr, 10);
    std::vector<unsigned char> line(1 << 16, 'x');
    while (left > 0) {
        std::size_t n = left < line.size() ? static_cast<std::size_t>(left) : line.size();
        if (std::fwrite(line.data(), 1, n, list) != n) return 1;
        left -= n;
    }
    if (std::fclose(list) != 0) return 1;
    std::remove(list_path.c_str());
    return inflated > 0 ? 0 : 1;
}
