// The address scanner's state machine as its callers see it: the prefixes, the state kept
// between blocks, and where list bytes go. The bottom layer: it knows nothing of files, threads
// or the kernel sets that run it (scan_kernels.h scans a block).
#ifndef ZANPIKU_SCAN_MACHINE_H
#define ZANPIKU_SCAN_MACHINE_H

#include <cstddef>
#include <cstdint>

// The three prefixes, in table order, and the bytes written for each.
inline constexpr char prefix_table[3][16] = {"ftp://", "tp://", "mms://"};
inline constexpr char output_table[3][16] = {"ftp://", "http://", "mms://"};

// Index of the first row whose prefix begins with b, or -1.
std::int16_t first_prefix_index(unsigned char b);

// The scanner's state between blocks, as the machine numbers its states; nothing outside the
// scanner reads it. Every scan begins Idle.
struct scan_state {
    std::int16_t number;
};
constexpr scan_state scan_idle = {0};

// Where the scanner writes: a buffer that is emptied through flush when full.
// flush returns false on a write error; from then on failed is set and nothing more is written.
struct list_output {
    unsigned char* buf;
    std::size_t capacity;
    std::size_t used;
    bool (*flush)(void* context, const unsigned char* bytes, std::size_t n);
    void* context;
    bool failed;
    std::uint64_t found = 0;  // addresses written so far
};
// Ends the data of one file among others whose addresses go on in the same list (the members
// of an archive): an address being copied gets its line end, so that the next file's first
// address does not join it; a prefix not yet written is dropped, as at the end of any file.
// The state is Idle after it.
void end_file_data(scan_state& state, list_output& out);

// Hands whatever is buffered to flush; false when this or an earlier flush failed.
bool flush_output(list_output& out);

#endif
