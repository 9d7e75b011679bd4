// Reading a stream ahead on a thread: a ring of blocks, filled by the thread and emptied by the
// reader, each handed over under the one lock.
#include "read_ahead.h"

#include <cstring>

namespace {

void fill_blocks(void* context) {
    read_ahead& ra = *static_cast<read_ahead*>(context);
    for (int at = 0;; at = (at + 1) % read_ahead_blocks) {
        sync_lock(ra.sync);
        while (ra.full[at] && !ra.stop) sync_wait(ra.sync);
        const bool stop = ra.stop;
        sync_unlock(ra.sync);
        if (stop) return;
        // The block is the thread's until it is marked full.
        const long long r = read_from(*ra.from, ra.block[at], read_ahead_block);
        sync_lock(ra.sync);
        ra.count[at] = r;
        ra.full[at] = true;
        sync_wake_all(ra.sync);
        sync_unlock(ra.sync);
        if (r <= 0) return;
    }
}

}  // namespace

bool read_ahead_begin(read_ahead& ra, byte_source& from) {
    ra.from = &from;
    ra.next = 0;
    ra.given = 0;
    ra.stop = false;
    for (int i = 0; i < read_ahead_blocks; ++i) ra.full[i] = false;
    ra.sync = create_sync();
    if (ra.sync == nullptr) return false;
    ra.thread = start_thread(fill_blocks, &ra);
    if (ra.thread == nullptr) {
        destroy_sync(ra.sync);
        return false;
    }
    return true;
}

long long read_ahead_read(void* context, unsigned char* buf, std::size_t n) {
    read_ahead& ra = *static_cast<read_ahead*>(context);
    const int at = ra.next;
    sync_lock(ra.sync);
    while (!ra.full[at]) sync_wait(ra.sync);
    const long long count = ra.count[at];
    sync_unlock(ra.sync);
    // The end, or an error, stays where it is: every read after it says the same.
    if (count <= 0) return count;
    const std::size_t left = static_cast<std::size_t>(count) - ra.given;
    const std::size_t k = n < left ? n : left;
    std::memcpy(buf, ra.block[at] + ra.given, k);
    ra.given += k;
    if (ra.given == static_cast<std::size_t>(count)) {
        sync_lock(ra.sync);
        ra.full[at] = false;
        sync_wake_all(ra.sync);
        sync_unlock(ra.sync);
        ra.next = (at + 1) % read_ahead_blocks;
        ra.given = 0;
    }
    return static_cast<long long>(k);
}

void read_ahead_end(read_ahead& ra) {
    sync_lock(ra.sync);
    ra.stop = true;
    sync_wake_all(ra.sync);
    sync_unlock(ra.sync);
    join_thread(ra.thread);
    destroy_sync(ra.sync);
}
