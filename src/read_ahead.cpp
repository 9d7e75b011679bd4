// Reading a source in blocks, the next ones read on a thread of their own while the current one
// is scanned, handed over strictly in file order.
#include "read_ahead.h"

namespace {

// Page-aligned: the system copies into an aligned buffer fastest. One set for the run: one
// source is read at a time.
alignas(4096) unsigned char block_memory[read_ahead_blocks][read_ahead_block_size];

void read_on(read_ahead& r) {
    std::unique_lock<std::mutex> held(r.lock);
    for (;;) {
        r.changed.wait(held, [&] { return r.stop || r.ready < read_ahead_blocks; });
        if (r.stop) return;
        int slot = r.filling;
        held.unlock();
        long long got = read_file(r.source, r.blocks[slot], read_ahead_block_size);
        held.lock();
        r.result[slot] = got;
        r.filling = (slot + 1) % read_ahead_blocks;
        ++r.ready;
        r.changed.notify_all();
        if (got <= 0) return;
    }
}

}  // namespace

void start_reading(read_ahead& r, os_file source) {
    r.source = source;
    for (int i = 0; i < read_ahead_blocks; ++i) r.blocks[i] = block_memory[i];
    r.result[0] = read_file(source, r.blocks[0], read_ahead_block_size);
    r.ready = 1;
    r.next = 0;
    r.filling = 1;
    r.stop = false;
    r.threaded = r.result[0] == static_cast<long long>(read_ahead_block_size);
    if (r.threaded) r.reader = std::thread(read_on, std::ref(r));
}

long long next_block(read_ahead& r, const unsigned char*& data) {
    if (!r.threaded) {
        // Small sources are read on this thread, one block after the other.
        if (r.ready == 0) r.result[0] = read_file(r.source, r.blocks[0], read_ahead_block_size);
        r.ready = 1;
        data = r.blocks[0];
        return r.result[0];
    }
    std::unique_lock<std::mutex> held(r.lock);
    r.changed.wait(held, [&] { return r.ready > 0; });
    data = r.blocks[r.next];
    return r.result[r.next];
}

void block_done(read_ahead& r) {
    if (!r.threaded) {
        r.ready = 0;
        return;
    }
    std::lock_guard<std::mutex> held(r.lock);
    r.next = (r.next + 1) % read_ahead_blocks;
    --r.ready;
    r.changed.notify_all();
}

void stop_reading(read_ahead& r) {
    if (!r.threaded) return;
    {
        std::lock_guard<std::mutex> held(r.lock);
        r.stop = true;
        r.changed.notify_all();
    }
    r.reader.join();
    r.threaded = false;
}
