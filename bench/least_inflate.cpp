// The floor of a gzip file's or a zip archive's conversion: read it in 1 MiB blocks and inflate
// every member with zlib to nowhere, on one thread, and write a list of the program's size
// beside it. A zip archive is walked by its local headers, each member inflated raw (its sizes
// before its data, as writers to a file put them). Usage: least_inflate FILE LIST_BYTES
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
    std::vector<unsigned char> block(1 << 20), out(1 << 16);
    unsigned long long inflated = 0;
    unsigned char head[4] = {0, 0, 0, 0};
    const bool zip = std::fread(head, 1, 4, in) == 4 && head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4;
    std::rewind(in);
    if (inflateInit2(&z, zip ? -15 : 15 + 16) != Z_OK) return 1;
    // The compressed bytes of the member being read left to give zlib (a zip), or all of them.
    unsigned long long member_left = zip ? 0 : ~0ull;
    std::size_t at = 0, have = 0;
    for (;;) {
        if (at == have) {
            have = std::fread(block.data(), 1, block.size(), in);
            at = 0;
            if (have == 0) break;
        }
        if (member_left == 0) {
            // A local header: 30 bytes, then the name and extra field, then the data.
            unsigned char h[30];
            std::size_t k = 0;
            while (k < 30) {
                if (at == have) {
                    have = std::fread(block.data(), 1, block.size(), in);
                    at = 0;
                    if (have == 0) break;
                }
                h[k++] = block[at++];
            }
            if (k < 30 || h[0] != 'P' || h[1] != 'K' || h[2] != 3 || h[3] != 4) break;
            auto le = [&](int o, int n) {
                unsigned long long v = 0;
                for (int i = n - 1; i >= 0; --i) v = v << 8 | h[o + i];
                return v;
            };
            unsigned long long skip = le(26, 2) + le(28, 2);
            member_left = le(18, 4);
            while (skip > 0) {
                if (at == have) {
                    have = std::fread(block.data(), 1, block.size(), in);
                    at = 0;
                    if (have == 0) return 1;
                }
                std::size_t n = have - at < skip ? have - at : static_cast<std::size_t>(skip);
                at += n;
                skip -= n;
            }
            if (inflateReset(&z) != Z_OK) return 1;
            continue;
        }
        std::size_t avail = have - at;
        if (avail > member_left) avail = static_cast<std::size_t>(member_left);
        z.next_in = block.data() + at;
        z.avail_in = static_cast<uInt>(avail);
        while (z.avail_in > 0) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            int rc = inflate(&z, Z_NO_FLUSH);
            inflated += out.size() - z.avail_out;
            if (rc == Z_STREAM_END) {
                if (inflateReset(&z) != Z_OK) return 1;
                if (zip) break;
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return 1;
            }
        }
        const std::size_t used = avail - z.avail_in;
        at += zip ? avail : used;  // a zip member's stored bytes are all passed over
        if (zip) member_left -= avail;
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
