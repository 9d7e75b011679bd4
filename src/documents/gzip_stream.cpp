// Inflating a gzip stream with zlib, member after member, into whatever block the reader gives.
#include "gzip_stream.h"

#include <cstring>

namespace {

// Has at least two input bytes ready where the source still holds them: the start of what
// follows a member. False at an error.
bool two_bytes_ready(gzip_stream& g) {
    if (g.z.avail_in >= 2) return true;
    std::size_t kept = g.z.avail_in;
    if (kept == 1) g.in[0] = *g.z.next_in;
    long long r = read_fully(*g.from, g.in + kept, sizeof g.in - kept > 4096 ? 4096 : sizeof g.in - kept);
    if (r < 0) return false;
    g.z.next_in = g.in;
    g.z.avail_in = static_cast<uInt>(kept + static_cast<std::size_t>(r));
    return true;
}

}  // namespace

bool gzip_begin(gzip_stream& g, byte_source& from) {
    std::memset(&g.z, 0, sizeof g.z);
    g.from = &from;
    g.member_ended = false;
    g.at_end = false;
    g.failed = false;
    g.z.next_in = g.in;
    g.z.avail_in = 0;
    // 15 + 16: a window of 32 KiB, the gzip wrapper (its header, CRC-32 and length checked).
    return inflateInit2(&g.z, 15 + 16) == Z_OK;
}

void gzip_end(gzip_stream& g) { inflateEnd(&g.z); }

long long gzip_read(void* context, unsigned char* buf, std::size_t n) {
    gzip_stream& g = *static_cast<gzip_stream*>(context);
    if (g.failed) return -1;
    if (g.at_end) return 0;
    const uInt room = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
    g.z.next_out = buf;
    g.z.avail_out = room;
    while (g.z.avail_out == room) {
        if (g.member_ended) {
            if (!two_bytes_ready(g)) {
                g.failed = true;
                return -1;
            }
            if (!begins_gzip(g.z.next_in, g.z.avail_in)) {
                g.at_end = true;
                break;
            }
            if (inflateReset(&g.z) != Z_OK) {
                g.failed = true;
                return -1;
            }
            g.member_ended = false;
        }
        if (g.z.avail_in == 0) {
            long long r = read_from(*g.from, g.in, sizeof g.in);
            // The source ends inside a member: it was cut short.
            if (r <= 0) {
                g.failed = true;
                return -1;
            }
            g.z.next_in = g.in;
            g.z.avail_in = static_cast<uInt>(r);
        }
        const int rc = inflate(&g.z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            g.member_ended = true;
        } else if (rc != Z_OK) {
            g.failed = true;
            return -1;
        }
    }
    return static_cast<long long>(room - g.z.avail_out);
}
