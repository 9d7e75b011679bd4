// The scanner under test fed in blocks, through an output buffer of a chosen size.
#include "scan_harness.h"

#include <mutex>
#include <vector>

#include "scan_machine.h"
#include "utf16_text.h"

namespace {

// Flush callback for scan_in_blocks, with the list string as its context. It reports success on
// every call, so it never causes the output to be marked failed.
bool append_to_string(void* context, const unsigned char* bytes, std::size_t n) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

// Borrows the string, which must outlive the scan. Reads leave both fields unchanged, so workers
// need no lock here. A negative fail_at means no read fails.
struct memory_source {
    const std::string* bytes;
    long long fail_at;
};

long long read_memory_at(void* context, unsigned char* buf, std::size_t n, long long offset) {
    const memory_source& m = *static_cast<const memory_source*>(context);
    if (m.fail_at >= 0 && offset >= m.fail_at) return -1;
    long long size = static_cast<long long>(m.bytes->size());
    // Cutting the size at fail_at makes a read that crosses it come short, and the next one there
    // fail. With 10 bytes and fail_at 6, reading 4 at offset 4 gives 2, then reading at 6 gives
    // -1.
    if (m.fail_at >= 0 && m.fail_at < size) size = m.fail_at;
    if (offset >= size) return 0;
    std::size_t k = size - offset < static_cast<long long>(n) ? static_cast<std::size_t>(size - offset) : n;
    m.bytes->copy(reinterpret_cast<char*>(buf), k, static_cast<std::size_t>(offset));
    return static_cast<long long>(k);
}

// A source in memory whose reads go wrong as a read_faults says; reads are one at a time.
struct faulty_source {
    const std::string* bytes;
    const read_faults* faults;
    // Guards the call count, the current bytes and both end flags, which the workers' reads share.
    std::mutex lock;
    int calls;
    bool end_seen;
    bool end_seen_before_change;
};

long long read_faulty_at(void* context, unsigned char* buf, std::size_t n, long long offset) {
    faulty_source& m = *static_cast<faulty_source*>(context);
    const read_faults& f = *m.faults;
    // Held through the copy, so call numbers follow one order and the source cannot be swapped in
    // the middle of a read.
    std::lock_guard<std::mutex> hold(m.lock);
    int call = ++m.calls;
    // The swap precedes the failure test and the size, so this very call already reads the changed
    // source. end_seen is saved first, before this read can set it.
    if (call == f.change_call && f.changed != nullptr) {
        m.bytes = f.changed;
        m.end_seen_before_change = m.end_seen;
    }
    if (call == f.fail_call) return -1;
    long long size = static_cast<long long>(m.bytes->size());
    if (offset >= size) {
        if (n > 0) m.end_seen = true;
        return 0;
    }
    std::size_t k = size - offset < static_cast<long long>(n) ? static_cast<std::size_t>(size - offset) : n;
    // Judged before the halving below, so a read shortened on purpose does not count as meeting
    // the end: 40 bytes asked at offset 0 of 100 return 20 and leave end_seen alone.
    if (k < n) m.end_seen = true;
    // A single byte is not halved, since a result of 0 would mean the end of the file.
    if ((call == f.short_call || f.all_short) && k > 1) k = k / 2;
    m.bytes->copy(reinterpret_cast<char*>(buf), k, static_cast<std::size_t>(offset));
    return static_cast<long long>(k);
}

struct memory_list {
    std::string bytes;
    long long limit;
    std::size_t writes = 0;
    std::size_t largest_write = 0;
};

bool write_memory(void* context, const unsigned char* bytes, std::size_t n) {
    memory_list& m = *static_cast<memory_list*>(context);
    ++m.writes;
    // Counted before the limit is tested, so a refused write also shows in writes and
    // largest_write.
    if (n > m.largest_write) m.largest_write = n;
    // A write over the limit is refused whole. With limit 10 and 8 bytes held, 2 more are taken
    // but 3 add nothing.
    if (m.limit >= 0 && static_cast<long long>(m.bytes.size() + n) > m.limit) return false;
    m.bytes.append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

}  // namespace

// One state is carried through all the blocks, so an address cut by a block's edge goes on in the
// next. block_size must be above 0, because the loop advances by it; 10 bytes in blocks of 4 are
// fed as 4, 4 and 2.
std::string scan_in_blocks(const std::string& source, std::size_t block_size,
                           std::size_t out_capacity, const scan_kernels& kernels, std::uint64_t* found) {
    std::string list;
    std::vector<unsigned char> buffer(out_capacity);
    list_output out{buffer.data(), out_capacity, 0, append_to_string, &list, false};
    scan_state state = scan_idle;
    for (std::size_t at = 0; at < source.size(); at += block_size) {
        std::size_t n = source.size() - at < block_size ? source.size() - at : block_size;
        // A block of its own, so that reading past it is caught by the sanitizers.
        std::vector<unsigned char> block(source.begin() + static_cast<long>(at),
                                         source.begin() + static_cast<long>(at + n));
        // True means a 0x1A ended the data, so the blocks after it must not be scanned.
        if (scan_block(state, block.data(), n, out, kernels)) break;
    }
    // Without this, the bytes still in the buffer would be missing from the list.
    flush_output(out);
    if (found != nullptr) *found = out.found;
    return list;
}

piece_run scan_in_pieces_of(const std::string& source, std::size_t piece_size, int workers,
                            std::size_t block_size, const scan_kernels& kernels, long long planned_size,
                            long long fail_at,
                            long long write_limit) {
    memory_source from{&source, fail_at};
    memory_list to{std::string(), write_limit};
    piece_io io{read_memory_at, &from, write_memory, &to};
    // A planned size unlike the real one plays a file that shrank or grew after its pieces were
    // planned.
    long long size = planned_size >= 0 ? planned_size : static_cast<long long>(source.size());
    piece_scan_result result = scan_in_pieces(io, size, workers, nullptr, piece_size, block_size == 0 ? piece_size : block_size, kernels);
    return {result, to.bytes, to.writes, to.largest_write};
}

faulty_piece_run scan_in_pieces_with(const std::string& source, std::size_t piece_size, int workers,
                                     std::size_t block_size, const read_faults& faults,
                                     const scan_kernels& kernels) {
    faulty_source from{&source, &faults, {}, 0, false, false};
    memory_list to{std::string(), -1};
    piece_io io{read_faulty_at, &from, write_memory, &to};
    // The pieces are planned from the original source's size, even when faults later swaps in a
    // longer or shorter one.
    piece_scan_result result = scan_in_pieces(io, static_cast<long long>(source.size()), workers, nullptr,
                                              piece_size, block_size, kernels);
    return {result, to.bytes, from.calls, from.end_seen_before_change};
}

faulty_piece_run scan_utf16_in_pieces_with(const std::string& source, bool big_endian, std::size_t piece_size,
                                           int workers, std::size_t block_size, const read_faults& faults,
                                           const scan_kernels& kernels) {
    faulty_source from{&source, &faults, {}, 0, false, false};
    // The faults act on the file's bytes, beneath the narrowing, so a halved read can end inside a
    // code unit: 6 bytes become 3, one unit and a half.
    narrowed_source narrowed{read_faulty_at, &from, big_endian, &kernels};
    memory_list to{std::string(), -1};
    piece_io io{read_narrowed_at, &narrowed, write_memory, &to};
    // Planned in code units, without the mark: a source of 11 bytes gives 4 units, its odd last
    // byte left out.
    piece_scan_result result = scan_in_pieces(io, narrowed_size(static_cast<long long>(source.size())), workers,
                                              nullptr, piece_size, block_size, kernels);
    return {result, to.bytes, from.calls, from.end_seen_before_change};
}
