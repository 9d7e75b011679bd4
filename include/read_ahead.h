// Reading a source in blocks, the next ones read on a thread of their own while the current one
// is scanned, handed over strictly in file order.
#ifndef ZANPIKU_READ_AHEAD_H
#define ZANPIKU_READ_AHEAD_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "platform.h"

// Three blocks in rotation: one being scanned, the others being read or waiting. Each block's
// result is what read_file gave: the count read, 0 at the end of the file, -1 on an error; a
// block of 0 or -1 is the last one handed over.
const int read_ahead_blocks = 3;
const std::size_t read_ahead_block_size = 1 << 18;

struct read_ahead {
    os_file source = no_file;
    unsigned char* blocks[read_ahead_blocks] = {};
    long long result[read_ahead_blocks] = {};
    int ready = 0;     // blocks read and not yet handed back
    int next = 0;      // the block handed over next
    int filling = 0;   // the block the reader fills next
    bool stop = false; // the scan is done: the reader reads no more
    bool threaded = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread reader;
};

// Reads the first block at once; only a source that fills it is read on by a second thread, so
// that small files cost no thread.
void start_reading(read_ahead& r, os_file source);
// The next block in file order, waiting for it: its result, with data pointing at its bytes.
long long next_block(read_ahead& r, const unsigned char*& data);
// The block handed over last is scanned: it may be read into again.
void block_done(read_ahead& r);
// Ends the reading (whether or not the file was read to its end) and waits for the reader.
void stop_reading(read_ahead& r);

#endif
