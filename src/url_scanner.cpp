// Scanning one source file to its list: in one go, or in pieces on every processor for a large
// file.
#include "url_scanner.h"

#include "container_scan.h"
#include "piece_scan.h"
#include "progress_line.h"
#include "scan_machine.h"
#include "utf16_text.h"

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

// A large file, once its first block (text, n bytes as the scanner reads them) is known: in
// pieces on every processor where that pays (pieces_not_started where it does not). A UTF-16
// text is cut into pieces of its narrowed text, read through its narrowing.
piece_scan_result scan_large(os_file& source, os_file& list, text_form form, const unsigned char* text,
                             std::size_t n, progress_line* progress) {
    long long size = file_size(source);
    if (form != text_bytes) size = narrowed_size(size);
    if (size < smallest_cut_file || !scan_sets_the_pace(text, n)) return pieces_not_started;
    const int workers = processor_count();
    if (workers <= 1) return pieces_not_started;
    if (form == text_bytes) return scan_in_pieces(piece_io{read_source_at, &source, write_list, &list}, size, workers, progress);
    narrowed_source narrowed{read_source_at, &source, form == text_utf16_be, &best_kernels()};
    // The pieces count their progress in code units.
    const long long total = progress != nullptr ? progress->total : -1;
    if (total > 0) progress->total = narrowed_size(total);
    piece_scan_result result = scan_in_pieces(piece_io{read_narrowed_at, &narrowed, write_list, &list}, size, workers, progress);
    if (result == pieces_not_started && total > 0) progress->total = total;
    return result;
}

}  // namespace

scan_result scan_urls(os_file source, os_file list, progress_line* progress, long long size_at_open) {
    list_output out{list_block, sizeof list_block, 0, write_list, &list, false};
    scan_state s = scan_idle;
    text_form form = text_bytes;
    long long done = 0;
    // A UTF-16 text is narrowed in place, block by block (narrow_block).
    narrowed_block narrowed{0, 0, 0};
    std::size_t& held = narrowed.held;
    for (bool first = true;; first = false) {
        const std::size_t room = sizeof source_block - held;
        long long got = read_file(source, source_block + held, room);
        if (got < 0) return scan_read_failed;
        // A first read of one byte (some file systems return less than asked) cannot tell the
        // form: the second byte is read too.
        if (first && got == 1 && size_at_open != 1) {
            long long more = read_file(source, source_block + 1, sizeof source_block - 1);
            if (more < 0) return scan_read_failed;
            got += more;
        }
        if (got == 0) break;
        done += got;
        // A container (a gzip stream) is read through what it holds, never as its bytes.
        if (first && is_container(source_block, static_cast<std::size_t>(got))) {
            const scan_result r = scan_container(source, source_block, static_cast<std::size_t>(got), out, progress, size_at_open);
            if (r != scan_ok) return r;
            return flush_output(out) ? scan_ok : scan_write_failed;
        }
        if (first) form = text_form_of(source_block, static_cast<std::size_t>(got));
        const unsigned char* text = source_block;
        std::size_t n = held + static_cast<std::size_t>(got);
        if (form != text_bytes) {
            narrowed = narrow_block(source_block, n, first ? utf16_mark_bytes : 0, form == text_utf16_be);
            n = narrowed.units;
        }
        // A file that fills the first block may be large; a large one whose addresses are
        // dense is scanned in pieces on every processor there is, from its start (the block is
        // read again). Small files cost no more calls than before. Pieces begin at boundaries:
        // a file whose first block has none (one endless address, a run of one byte) most
        // likely has too few for pieces to pay, and is scanned in one go.
        if (first && got == static_cast<long long>(sizeof source_block) &&
            best_kernels().find_boundary(text, text + n) != text + n) {
            switch (scan_large(source, list, form, text, n, progress)) {
                case pieces_ok: return scan_ok;
                case pieces_read_failed: return scan_read_failed;
                case pieces_write_failed: return scan_write_failed;
                case pieces_not_started: break;
            }
        }
        bool data_ended = scan_block(s, text, n, out);
        if (progress != nullptr) progress_update(*progress, done, out.found);
        if (out.failed) return scan_write_failed;
        if (data_ended) break;
        if (held != 0) source_block[0] = narrowed.odd;
        // A read that filled less than the block and reached the size the file was opened with
        // met its end then: the reader of one go stops there (a small file costs one read).
        if (got < static_cast<long long>(room) && done == size_at_open) break;
    }
    return flush_output(out) ? scan_ok : scan_write_failed;
}
