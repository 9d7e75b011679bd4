// A stream read ahead on a thread of its own: while the bytes read so far are scanned, the next
// are read (a member inflated and checked), so that the two take about the time of the longer.
#ifndef ZANPIKU_READ_AHEAD_H
#define ZANPIKU_READ_AHEAD_H

#include <cstddef>

#include "byte_source.h"
#include "platform.h"

const int read_ahead_blocks = 4;
const std::size_t read_ahead_block = 1 << 17;

struct read_ahead {
    byte_source* from;
    os_sync sync;
    os_thread thread;
    unsigned char block[read_ahead_blocks][read_ahead_block];
    long long count[read_ahead_blocks];  // a filled block's bytes; 0 at the end, -1 at an error
    bool full[read_ahead_blocks];
    int next;           // the block the reader takes next
    std::size_t given;  // of it, the bytes given so far
    bool stop;          // the reader wants no more
};

// Begins reading from on a thread of its own; false where no thread or lock can be had (the
// caller then reads from itself). The source is read from that thread only, until
// read_ahead_end.
bool read_ahead_begin(read_ahead& ra, byte_source& from);
// A byte_source's read, on a read_ahead that has begun: the source's bytes in order, then its 0
// or -1, again and again.
long long read_ahead_read(void* ra, unsigned char* buf, std::size_t n);
// Stops the thread (it ends the read it is in) and waits for it.
void read_ahead_end(read_ahead& ra);

#endif
