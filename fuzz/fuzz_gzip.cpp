// Fuzz target: the reading of gzip streams and the tar archives inside them, on any bytes: never
// a crash, a read past a buffer or a hang, the same outcome twice, and where zlib itself takes
// the input for one whole gzip member of a plain text, that text's list.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../src/documents/stream_scan.h"
#include "memory_source.h"
#include "scan_harness.h"

namespace {

// The outcome and the list of the input as a container read in reads of at most step bytes.
std::string scanned(const std::uint8_t* data, std::size_t size, std::size_t step, scan_result& result) {
    memory m{data, size, 0, step};
    byte_source in{read_memory, &m};
    std::string list;
    unsigned char buf[512];
    list_output out{buf, sizeof buf, 0, append_to_string, &list, false};
    result = scan_stream(in, out, 0, false);
    flush_output(out);
    return list;
}

// The text of one whole gzip member, as zlib alone inflates it; false where the input is not
// exactly that (or its text is not small).
bool one_member(const std::uint8_t* data, std::size_t size, std::string& text) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    unsigned char buf[1 << 16];
    z.next_out = buf;
    z.avail_out = sizeof buf;
    int rc = inflate(&z, Z_FINISH);
    bool whole = rc == Z_STREAM_END && z.avail_in == 0;
    text.assign(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
    inflateEnd(&z);
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 16)) return 0;
    scan_result first, second;
    const std::string list = scanned(data, size, size + 1, first);
    const std::string again = scanned(data, size, 1 + size % 7, second);
    if (first != second || (first == scan_ok && list != again)) std::abort();
    std::string text;
    // A whole member of text that is itself no container: the model's list of the text.
    if (one_member(data, size, text) && text.size() < (1 << 15) && !(text.size() >= 2 && text[0] == '\x1F') &&
        !(text.size() >= 262 && text.compare(257, 5, "ustar") == 0)) {
        if (first != scan_ok || list != model_list_of_file(text)) std::abort();
    }
    return 0;
}
