// The address scanner: finds ftp://, tp:// and mms:// addresses and writes the list file.
#ifndef ZANPIKU_URL_SCANNER_H
#define ZANPIKU_URL_SCANNER_H

#include <cstddef>
#include <cstdint>

#include "platform.h"
#include "scan_kernels.h"

// The three prefixes, in table order, and the bytes written for each.
inline constexpr char prefix_table[3][16] = {"ftp://", "tp://", "mms://"};
inline constexpr char output_table[3][16] = {"ftp://", "http://", "mms://"};

// Index of the first row whose prefix begins with b, or -1.
std::int16_t first_prefix_index(unsigned char b);

// The scanner's state between blocks: prefix index -1 is Idle; position counts the matched
// prefix bytes, and is the prefix length plus one while an address is being copied.
struct scan_state {
    std::int16_t prefix_index;
    std::int16_t position;
};
const scan_state scan_idle = {-1, 0};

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
// Hands whatever is buffered to flush; false when this or an earlier flush failed.
bool flush_output(list_output& out);

// Scans one block of source bytes exactly as stored (CR bytes are dropped here, the first
// 0x1A ends the data). Returns true when the data ended inside the block at a 0x1A.
bool scan_block(scan_state& state, const unsigned char* data, std::size_t n, list_output& out,
                const scan_kernels& kernels = best_kernels());

// How a whole scan ended.
enum scan_result { scan_ok = 0, scan_read_failed = 1, scan_write_failed = 2 };

// Reads source to its end of data and writes every address to list, one per line (CR LF),
// keeping progress (when given) up to date after each block.
struct progress_line;
scan_result scan_urls(os_file source, os_file list, progress_line* progress = nullptr);

#endif
