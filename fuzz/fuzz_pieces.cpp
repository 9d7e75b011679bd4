// Fuzz target: the scan in pieces on several threads against the plain model, on any bytes: one
// kernel set, piece size, read block and thread count for each input, from its first two bytes,
// so that each input starts at most two threads. An input that begins with a UTF-16 mark is
// scanned in pieces of its narrowed text, through the reader of UTF-16 files, its reads coming
// short where the first byte says so.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan_harness.h"
#include "utf16_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static const std::vector<const scan_kernels*> sets = available_kernels();
    const scan_kernels& k = *sets[data[0] % sets.size()];
    // In pieces of 1 to 64 bytes, read in blocks of 1 byte to the whole piece, on 1 to 3 threads.
    const std::size_t piece_size = 1 + data[1] % 64;
    const int workers = 1 + (data[0] >> 4) % 3;
    const std::size_t block = 1 + (data[1] >> 6) * piece_size / 3;
    std::string source(reinterpret_cast<const char*>(data + 2), size - 2);
    const text_form form = text_form_of(reinterpret_cast<const unsigned char*>(source.data()), source.size());
    if (form != text_bytes) {
        read_faults faults;
        faults.all_short = (data[0] & 0x80) != 0;
        faulty_piece_run run = scan_utf16_in_pieces_with(source, form == text_utf16_be, piece_size, workers, block, faults, k);
        if (run.result != pieces_ok || run.list != model_list_of_file(source)) std::abort();
        return 0;
    }
    piece_run run = scan_in_pieces_of(source, piece_size, workers, block, k);
    if (run.result != pieces_ok || run.list != model_list_file(source)) std::abort();
    return 0;
}
