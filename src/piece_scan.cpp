// Scanning one large file on several processors, in pieces whose list bytes are joined in order.
//
// After a terminator other than CR the scanner is Idle whatever came before, unless a 0x1A has
// already ended the data. So each piece but the first is scanned from just after its first such
// byte (its boundary), and the piece before it is scanned on past its own end, up to and
// including that byte: together they write exactly what one scan from the start writes. A
// piece's boundary is looked for in its first block only; a piece without one there is left to
// the piece before it, which goes on to the next piece's boundary.
// The calling thread scans pieces beside the threads it starts. The pieces' list bytes are
// written in order by whichever thread finishes a piece while none is writing: it writes every
// piece done from the first not yet written (no thread waits only to write, and none is woken
// for each piece). A piece whose list bytes outgrow its buffer (a very long address) writes them
// itself once every piece before it is written.
//
// A piece is taken only where the scan before it stopped: each piece says where it began (or
// that it has nothing of its own), each scan says where it stopped, and the two must meet. They
// always do for a file that stays as it is. For one that changes while it is read, the two reads
// of a window may differ; then the pieces from there on are dropped and the calling thread
// scans on from where the list stands, in one go, once the others have ended. So the list is
// always that of one reader going from the start to the end: a file cut short gives the list of
// a prefix of it, with no hole, and one that grows before its end is read is scanned to its new
// end. Any read that fails fails the scan.
#include "piece_scan.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "progress_line.h"

namespace {

// How the scan of a piece ended: it reached the next piece's boundary; the data ended at a
// 0x1A; the file ended; a read or a write failed.
enum piece_end { piece_went_on, piece_data_ended, piece_file_ended, piece_read_failed, piece_write_failed };

const int max_workers = 8;
// Reads past a piece's end begin small (the next boundary is usually a few bytes on) and grow.
const std::size_t first_read_on = 4096;
// What the read blocks are aligned to.
const std::size_t page_size = 4096;
// The most the pieces' list buffers take together.
const std::size_t list_buffer_budget = std::size_t(8) << 20;

struct piece_slot {
    unsigned char* out;
    // Set by the thread that scans the piece; read by the thread writing once done is set.
    bool done;
    std::size_t used;
    std::uint64_t found;
    piece_end end;
    long long start;    // where its scan began: just after its boundary; -1 when it has none
    long long stopped;  // where its scan stopped when it went on: just after the next boundary
    long long through;  // the offset just after the last byte read for the piece
};

// What the writing of the pieces came to: a scan's outcome, or the offset from which the rest of
// the file is to be scanned in one go (the pieces from there on did not meet the scan before).
struct written_pieces {
    bool whole;
    piece_scan_result result;
    long long rest_from;
    bool data_ended;  // at a 0x1A: nothing read after it counts
};

// The writing ended the scan with this result (at a 0x1A where data_ended).
written_pieces scan_ended(piece_scan_result result, bool data_ended = false) { return {true, result, 0, data_ended}; }
// A piece did not meet the scan before it: the pieces from there on are dropped, and the rest of
// the file is scanned in one go from where the list stands.
written_pieces rest_from(long long reached) { return {false, pieces_ok, reached, false}; }
// The piece went on to the next: nothing ended.
written_pieces went_on() { return {false, pieces_ok, 0, false}; }

// What never changes once the plan is made.
struct piece_setup {
    piece_io io;
    const scan_kernels* kernels;
    std::size_t piece_size;
    std::size_t block_size;
    std::size_t out_capacity;
    long long pieces;
    os_sync sync;
    // Two slots more than threads: a thread that is done takes the next piece while the pieces
    // before are still being written.
    int slot_count;
    // Each thread's read block, at the start of a memory page within the memory held for it:
    // the system copies a file's bytes into a block so aligned faster (the benchmark notes say
    // by how much).
    unsigned char* blocks[max_workers];
    unsigned char* block_memory[max_workers];
    progress_line* progress;
};

// What the lock guards.
struct piece_shared {
    int blocks_given;     // the next read block to be handed out
    long long next;       // the next piece to be taken
    long long committed;  // how many pieces are written
    long long reached;    // where the written list's scan stopped: the next piece must begin here
    bool stop;            // the scan has ended: no more pieces, no more writing
    bool writing;         // a thread is writing the pieces done, in order
    written_pieces outcome;  // how the writing ended, once stop is set
    bool read_failed;     // a read failed in some piece, written or not
};

// What only the thread writing the pieces changes (the thread showing progress reads it only
// once the piece it shows is counted as written, under the lock): the addresses and bytes of the
// pieces written, set before committed grows.
struct piece_totals {
    std::uint64_t found_before;
    long long done_before;
};

struct piece_plan {
    piece_setup fixed;
    piece_slot slots[max_workers + 2];
    piece_shared locked;
    piece_totals written;
    // Set with stop, read by the threads between blocks without the lock: a piece scanned on
    // for long (a file without boundaries) gives up soon once nothing will take its bytes.
    std::atomic<bool> abandoned;
};

// Reads up to n bytes at offset, as many as the file holds; failed tells whether a read failed
// after the bytes counted.
std::size_t read_at(const piece_io& io, unsigned char* buf, std::size_t n, long long offset, bool& failed) {
    std::size_t got = 0;
    failed = false;
    while (got < n) {
        long long r = io.read_at(io.source, buf + got, n - got, offset + static_cast<long long>(got));
        if (r < 0) {
            failed = true;
            break;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

struct piece_writer {
    piece_plan* plan;
    long long number;
    const piece_slot* slot;
};

// A piece's list buffer is full: its bytes go to the list once every piece before it is written,
// if the piece begins where the scan before it stopped (else the writing drops it, as here).
bool write_when_first(void* context, const unsigned char* bytes, std::size_t n) {
    piece_writer& w = *static_cast<piece_writer*>(context);
    piece_plan& plan = *w.plan;
    sync_lock(plan.fixed.sync);
    while (plan.locked.committed != w.number && !plan.locked.stop) sync_wait(plan.fixed.sync);
    bool wanted = !plan.locked.stop && w.slot->start == plan.locked.reached;
    sync_unlock(plan.fixed.sync);
    return wanted && plan.fixed.io.write(plan.fixed.io.list, bytes, n);
}

// After each block of piece k: while every piece before it is written, the progress line is its
// to keep (no piece is written meanwhile), so that one piece scanned on for long (a
// file without a boundary) still shows how far it is.
void show_progress_if_first(piece_plan& plan, long long k, long long through, std::uint64_t found) {
    // Without a console the line is never shown: no lock taken for it on every block.
    if (plan.fixed.progress == nullptr || !plan.fixed.progress->enabled) return;
    sync_lock(plan.fixed.sync);
    bool first = plan.locked.committed == k;
    sync_unlock(plan.fixed.sync);
    if (first)
        progress_update(*plan.fixed.progress, through > plan.written.done_before ? through : plan.written.done_before,
                        plan.written.found_before + found);
}

// How a block of a piece ended: a 0x1A among the bytes read ends the data as in one go (nothing
// after it counts, a read that failed after it included); else a read that failed counts before
// a write that failed (which may only be a piece given up), and the list is incomplete either way.
piece_end ending(bool data_ended, bool read_failed, const list_output& out) {
    if (data_ended && !out.failed) return piece_data_ended;
    if (read_failed) return piece_read_failed;
    if (out.failed) return piece_write_failed;
    return piece_went_on;
}

// Scans piece k, a block at a time: from its boundary (the first piece from its start) to the
// next piece's boundary, or to the end of the data. A piece's boundary is looked for only in its
// window, its first block: a piece without one there is left whole to the piece before, which
// then looks for a boundary in the next window. So a file with few boundaries costs no second
// search through all of it, and a thread finds a piece empty after one block. A read that
// fails ends the piece as failed wherever it happens: a window that could not be read whole is
// never taken for one without a boundary.
piece_end scan_piece(piece_plan& plan, long long k, unsigned char* in, piece_slot& slot, list_output& out) {
    const scan_kernels& kernels = *plan.fixed.kernels;
    const long long piece = static_cast<long long>(plan.fixed.piece_size);
    const long long window = static_cast<long long>(plan.fixed.block_size);
    const long long start = k * piece;
    scan_state state = scan_idle;
    bool failed = false;
    long long at = start;
    slot.start = start;
    slot.through = start;
    if (k > 0) {
        std::size_t n = read_at(plan.fixed.io, in, plan.fixed.block_size, at, failed);
        slot.through = at + static_cast<long long>(n);
        const unsigned char* boundary = kernels.find_boundary(in, in + n);
        if (boundary == in + n) {
            slot.start = -1;
            // Nothing of its own: the piece before scans it.
            return failed ? piece_read_failed : piece_went_on;
        }
        const unsigned char* p = boundary + 1;
        slot.start = at + (p - in);
        piece_end how = ending(scan_block(state, p, static_cast<std::size_t>(in + n - p), out, kernels), failed, out);
        if (how != piece_went_on) return how;
        if (n < plan.fixed.block_size) return piece_file_ended;
        at += static_cast<long long>(n);
    }
    // The rest of the piece, then on past its end: up to and including the first boundary in a
    // later piece's window; after the last piece's window, to the end of the file.
    std::size_t grow = first_read_on < plan.fixed.block_size ? first_read_on : plan.fixed.block_size;
    for (;;) {
        if (plan.abandoned.load(std::memory_order_relaxed)) return piece_write_failed;
        const long long j = at / piece;
        const bool in_window = j > k && j < plan.fixed.pieces && at < j * piece + window;
        long long limit = in_window ? j * piece + window : j + 1 < plan.fixed.pieces ? (j + 1) * piece : -1;
        // Just past the piece's end the next boundary is usually a few bytes on: small reads first.
        std::size_t want = j > k ? grow : plan.fixed.block_size;
        if (limit >= 0 && limit - at < static_cast<long long>(want)) want = static_cast<std::size_t>(limit - at);
        std::size_t n = read_at(plan.fixed.io, in, want, at, failed);
        slot.through = at + static_cast<long long>(n);
        const unsigned char* boundary = in_window ? kernels.find_boundary(in, in + n) : in + n;
        const bool at_boundary = boundary < in + n;
        const std::size_t scanned = at_boundary ? static_cast<std::size_t>(boundary + 1 - in) : n;
        piece_end how = ending(scan_block(state, in, scanned, out, kernels), failed, out);
        if (how != piece_went_on) return how;
        if (at_boundary) {
            slot.stopped = at + static_cast<long long>(scanned);
            slot.through = slot.stopped;
            return piece_went_on;
        }
        if (n < want) return piece_file_ended;
        at += static_cast<long long>(n);
        if (j > k && grow < plan.fixed.block_size) grow = grow * 2 < plan.fixed.block_size ? grow * 2 : plan.fixed.block_size;
        show_progress_if_first(plan, k, at, out.found);
    }
}

// The list bytes of piece k, done, go to the list if it begins where the scan before it
// stopped; its ending decides whether the pieces go on. Called by the one thread writing,
// without the lock.
written_pieces write_piece(piece_plan& plan, long long k, long long reached, bool& committed) {
    piece_slot& slot = plan.slots[k % plan.fixed.slot_count];
    committed = false;
    piece_end end = slot.end;
    // A read that failed fails the scan, whatever else the piece found.
    if (end == piece_read_failed) return scan_ended(pieces_read_failed);
    // Its window read otherwise than the scan before it read it: the file changed meanwhile.
    if (slot.start >= 0 && slot.start != reached) return rest_from(reached);
    if (end != piece_write_failed && slot.used > 0 && !plan.fixed.io.write(plan.fixed.io.list, slot.out, slot.used))
        end = piece_write_failed;
    // Only the writing thread changes the totals, and the thread that shows progress next reads
    // them only once this piece is counted as written, under the lock.
    plan.written.found_before += slot.found;
    if (slot.through > plan.written.done_before) plan.written.done_before = slot.through;
    if (plan.fixed.progress != nullptr) progress_update(*plan.fixed.progress, plan.written.done_before, plan.written.found_before);
    slot.end = end;
    committed = true;
    switch (end) {
        case piece_went_on: return went_on();
        case piece_data_ended: return scan_ended(pieces_ok, true);
        case piece_file_ended: return scan_ended(pieces_ok);
        case piece_read_failed: return scan_ended(pieces_read_failed);
        case piece_write_failed: break;
    }
    return scan_ended(pieces_write_failed);
}

// Ends the scan in pieces with its outcome, under the lock: no piece is taken or written after it,
// a piece scanned on past its end gives up, and every thread waiting is woken.
void end_pieces(piece_plan& plan, const written_pieces& outcome) {
    plan.locked.outcome = outcome;
    plan.locked.stop = true;
    plan.abandoned.store(true, std::memory_order_relaxed);
    sync_wake_all(plan.fixed.sync);
}

// Called with the lock held by a thread that has just finished a piece, when no other thread is
// writing: it writes every piece that is done, in order, from the first not yet written, and
// leaves the rest to the threads still scanning them. So no thread sleeps and wakes only to
// write. The first piece that ends the scan (or that did not meet the scan before it) stops it.
void write_pieces_done(piece_plan& plan) {
    plan.locked.writing = true;
    while (!plan.locked.stop) {
        if (plan.locked.committed == plan.fixed.pieces) {
            // Every piece went on: the last scan stopped at a boundary that no piece began at,
            // which only a file that changed meanwhile gives.
            end_pieces(plan, rest_from(plan.locked.reached));
            break;
        }
        const long long k = plan.locked.committed;
        piece_slot& slot = plan.slots[k % plan.fixed.slot_count];
        if (!slot.done) break;
        const long long reached = plan.locked.reached;
        sync_unlock(plan.fixed.sync);
        bool written = false;
        const written_pieces outcome = write_piece(plan, k, reached, written);
        sync_lock(plan.fixed.sync);
        if (written) {
            if (slot.start >= 0 && slot.end == piece_went_on) plan.locked.reached = slot.stopped;
            slot.done = false;
            plan.locked.committed = k + 1;
        }
        if (!written || slot.end != piece_went_on) end_pieces(plan, outcome);
        else sync_wake_all(plan.fixed.sync);
    }
    plan.locked.writing = false;
}

// Each thread, the first among them: takes the next piece while there is a slot for its list
// bytes, scans it, and writes what is done in order when no other thread is writing.
void work(void* data) {
    piece_plan& plan = *static_cast<piece_plan*>(data);
    sync_lock(plan.fixed.sync);
    unsigned char* in = plan.fixed.blocks[plan.locked.blocks_given++];
    for (;;) {
        while (!plan.locked.stop && plan.locked.next < plan.fixed.pieces && plan.locked.next - plan.locked.committed >= plan.fixed.slot_count)
            sync_wait(plan.fixed.sync);
        if (plan.locked.stop || plan.locked.next >= plan.fixed.pieces) break;
        long long k = plan.locked.next++;
        sync_unlock(plan.fixed.sync);
        piece_slot& slot = plan.slots[k % plan.fixed.slot_count];
        piece_writer writer{&plan, k, &slot};
        list_output out{slot.out, plan.fixed.out_capacity, 0, write_when_first, &writer, false};
        piece_end end = scan_piece(plan, k, in, slot, out);
        sync_lock(plan.fixed.sync);
        slot.used = out.used;
        slot.found = out.found;
        slot.end = end;
        if (end == piece_read_failed) plan.locked.read_failed = true;
        slot.done = true;
        if (!plan.locked.writing) write_pieces_done(plan);
    }
    sync_unlock(plan.fixed.sync);
}

// The rest of the file from offset from, just after a boundary, in one go on this thread, once
// every other thread has ended.
piece_scan_result scan_rest(piece_plan& plan, long long from) {
    unsigned char* in = plan.fixed.blocks[0];
    list_output out{plan.slots[0].out, plan.fixed.out_capacity, 0, plan.fixed.io.write, plan.fixed.io.list, false};
    scan_state state = scan_idle;
    bool failed = false;
    for (long long at = from;;) {
        std::size_t n = read_at(plan.fixed.io, in, plan.fixed.block_size, at, failed);
        piece_end how = ending(scan_block(state, in, n, out, *plan.fixed.kernels), failed, out);
        if (how == piece_data_ended) break;
        if (how == piece_read_failed) return pieces_read_failed;
        if (how == piece_write_failed) return pieces_write_failed;
        if (n < plan.fixed.block_size) break;
        at += static_cast<long long>(n);
        if (plan.fixed.progress != nullptr)
            progress_update(*plan.fixed.progress, at > plan.written.done_before ? at : plan.written.done_before, plan.written.found_before + out.found);
    }
    return flush_output(out) ? pieces_ok : pieces_write_failed;
}

void free_plan(piece_plan* plan) {
    for (piece_slot& slot : plan->slots) delete[] slot.out;
    for (unsigned char* memory : plan->fixed.block_memory) delete[] memory;
    if (plan->fixed.sync != nullptr) destroy_sync(plan->fixed.sync);
    delete plan;
}

// The plan with its buffers and lock, or nullptr when memory or the lock cannot be had.
piece_plan* make_plan(const piece_io& io, long long size, int workers, std::size_t piece_size,
                      std::size_t block_size, const scan_kernels& kernels, progress_line* progress) {
    piece_plan* plan = new (std::nothrow) piece_plan{};
    if (plan == nullptr) return nullptr;
    plan->fixed.io = io;
    plan->fixed.kernels = &kernels;
    plan->fixed.piece_size = piece_size;
    plan->fixed.block_size = block_size < piece_size ? block_size : piece_size;
    // A piece's own bytes make at most 9 list bytes for every 6 ("tp://" and a terminator become
    // "http://" and CR LF), and a prefix it ends is written with the byte after it: half as much
    // again and a little fits them. Bytes past its end (a long address) may make more; those
    // wait for the piece's turn and go to the list straight (write_when_first), so the bound
    // decides only how soon a thread may go on, never what is written. All the buffers together
    // stay within list_buffer_budget: with many processors each gets less, so that memory stays
    // bounded whatever the machine (a list of ordinary density still fits).
    plan->fixed.slot_count = workers + 2;
    const std::size_t fits_any_piece = piece_size + piece_size / 2 + 64;
    const std::size_t share = list_buffer_budget / static_cast<std::size_t>(plan->fixed.slot_count);
    plan->fixed.out_capacity = fits_any_piece < share ? fits_any_piece : share;
    long long pieces = size / static_cast<long long>(piece_size);
    if (pieces * static_cast<long long>(piece_size) < size || pieces == 0) ++pieces;
    plan->fixed.pieces = pieces;
    plan->fixed.progress = progress;
    plan->fixed.sync = create_sync();
    bool ok = plan->fixed.sync != nullptr;
    for (int i = 0; i < plan->fixed.slot_count && ok; ++i) {
        plan->slots[i].out = new (std::nothrow) unsigned char[plan->fixed.out_capacity];
        ok = plan->slots[i].out != nullptr;
    }
    for (int i = 0; i < workers && ok; ++i) {
        unsigned char* memory = new (std::nothrow) unsigned char[plan->fixed.block_size + page_size - 1];
        plan->fixed.block_memory[i] = memory;
        ok = memory != nullptr;
        if (ok) plan->fixed.blocks[i] = memory + (page_size - reinterpret_cast<std::uintptr_t>(memory) % page_size) % page_size;
    }
    if (!ok) {
        free_plan(plan);
        return nullptr;
    }
    return plan;
}

}  // namespace

piece_scan_result scan_in_pieces(const piece_io& io, long long size, int workers, progress_line* progress,
                                 std::size_t piece_size, std::size_t block_size, const scan_kernels& kernels) {
    if (workers > max_workers) workers = max_workers;
    if (workers < 1) workers = 1;
    if (piece_size == 0) piece_size = 1;
    if (block_size == 0) block_size = 1;
    piece_plan* plan = make_plan(io, size, workers, piece_size, block_size, kernels, progress);
    if (plan == nullptr) return pieces_not_started;
    // The scanner's tables are made here, before any thread could race to make them.
    scan_state warm = scan_idle;
    list_output none{nullptr, 0, 0, nullptr, nullptr, false};
    scan_block(warm, nullptr, 0, none, kernels);
    // This thread is one of the workers: the others are started beside it.
    os_thread threads[max_workers];
    int started = 0;
    while (started < workers - 1 && (threads[started] = start_thread(work, plan)) != nullptr) ++started;
    if (workers > 1 && started == 0) {
        free_plan(plan);
        return pieces_not_started;
    }
    work(plan);
    sync_lock(plan->fixed.sync);
    while (!plan->locked.stop) sync_wait(plan->fixed.sync);
    sync_unlock(plan->fixed.sync);
    for (int i = 0; i < started; ++i) join_thread(threads[i]);
    const written_pieces written = plan->locked.outcome;
    piece_scan_result result = written.result;
    // A read that failed in a piece not written (one after the end of the file, or dropped for a
    // change) read bytes before the end of the data all the same: it fails the scan too.
    if (result == pieces_ok && !written.data_ended && plan->locked.read_failed) result = pieces_read_failed;
    else if (!written.whole) result = scan_rest(*plan, written.rest_from);
    free_plan(plan);
    return result;
}
