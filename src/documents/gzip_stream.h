// The decompressed bytes of a gzip stream, member after member as gzip writes several, inflated
// by zlib as they are read: a window and two small blocks, whatever the stream declares.
#ifndef ZANPIKU_GZIP_STREAM_H
#define ZANPIKU_GZIP_STREAM_H

#include <zlib.h>

#include "byte_source.h"

// Whether bytes begin a gzip member (1F 8B).
inline bool begins_gzip(const unsigned char* p, std::size_t n) { return n >= 2 && p[0] == 0x1F && p[1] == 0x8B; }

struct gzip_stream {
    byte_source* from;
    z_stream z;
    unsigned char in[1 << 15];
    bool member_ended;  // the member before is whole: another may follow
    bool at_end;
    bool failed;
};

// Begins inflating what from gives; false when zlib cannot begin (no memory).
bool gzip_begin(gzip_stream& g, byte_source& from);
// Reads decompressed bytes (a byte_source's read, on a gzip_stream): -1 where the stream is
// damaged (a member cut short, a CRC or length that does not match, data that is no deflate) or
// its bytes cannot be read. After the last member, anything but another member is ignored, as
// gzip itself does.
long long gzip_read(void* g, unsigned char* buf, std::size_t n);
void gzip_end(gzip_stream& g);

#endif
