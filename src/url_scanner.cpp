// Scanning one source file to its list: in one go, or in pieces on every processor for a large
// file.
#include "url_scanner.h"

#include "piece_scan.h"
#include "progress_line.h"
#include "scan_machine.h"

namespace {

bool write_list(void* context, const unsigned char* bytes, std::size_t n) {
    return write_file(*static_cast<os_file*>(context), bytes, n);
}

long long read_source_at(void* context, unsigned char* buf, std::size_t n, long long offset) {
    return read_file_at(*static_cast<os_file*>(context), buf, n, offset);
}

// Page-aligned: the system copies into an aligned buffer fastest.
alignas(4096) unsigned char source_block[1 << 18];
unsigned char list_block[1 << 16];

bool count_list_bytes(void* context, const unsigned char*, std::size_t n) {
    *static_cast<std::size_t*>(context) += n;
    return true;
}

// Whether pieces on every processor would pay: with kernels marked so, always; else when the
// first block makes at least one list byte in 32. All sets but NEON are marked: pieces share
// out the system's copy of the file from the page cache too, which sets the pace of a sparse
// file on one processor. NEON keeps the rule (below it, one reader in one go was as fast). The
// benchmark notes have the measurements.
bool scan_sets_the_pace(const unsigned char* block, std::size_t n) {
    if (best_kernels().scan_paces_any_text) return true;
    unsigned char buf[4096];
    std::size_t bytes = 0;
    list_output counter{buf, sizeof buf, 0, count_list_bytes, &bytes, false};
    scan_state s = scan_idle;
    scan_block(s, block, n, counter);
    flush_output(counter);
    return bytes >= n / 32;
}

}  // namespace

scan_result scan_urls(os_file source, os_file list, progress_line* progress, long long size_at_open) {
    list_output out{list_block, sizeof list_block, 0, write_list, &list, false};
    scan_state s = scan_idle;
    long long done = 0;
    for (bool first = true;; first = false) {
        long long got = read_file(source, source_block, sizeof source_block);
        if (got < 0) return scan_read_failed;
        if (got == 0) break;
        // A file that fills the first block may be large; a large one whose addresses are
        // dense is scanned in pieces on every processor there is, from its start (the block is
        // read again). Small files cost no more calls than before. Pieces begin at boundaries:
        // a file whose first block has none (one endless address, a run of one byte) most
        // likely has too few for pieces to pay, and is scanned in one go.
        if (first && got == static_cast<long long>(sizeof source_block) &&
            best_kernels().find_boundary(source_block, source_block + got) != source_block + got) {
            long long size = file_size(source);
            int workers = size >= smallest_cut_file && scan_sets_the_pace(source_block, sizeof source_block)
                              ? processor_count()
                              : 1;
            if (workers > 1) {
                piece_io io{read_source_at, &source, write_list, &list};
                switch (scan_in_pieces(io, size, workers, progress)) {
                    case pieces_ok: return scan_ok;
                    case pieces_read_failed: return scan_read_failed;
                    case pieces_write_failed: return scan_write_failed;
                    case pieces_not_started: break;
                }
            }
        }
        bool data_ended = scan_block(s, source_block, static_cast<std::size_t>(got), out);
        done += got;
        if (progress != nullptr) progress_update(*progress, done, out.found);
        if (out.failed) return scan_write_failed;
        if (data_ended) break;
        // A read that filled less than the block and reached the size the file was opened with
        // met its end then: the reader of one go stops there (a small file costs one read).
        if (got < static_cast<long long>(sizeof source_block) && done == size_at_open) break;
    }
    return flush_output(out) ? scan_ok : scan_write_failed;
}
