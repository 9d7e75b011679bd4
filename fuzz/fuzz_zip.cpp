// Fuzz target: the reading of zip archives, by their directory (read at any offset) and in order
// by their local headers, with the documents' XML parts inside: never a crash, a read past a
// buffer or a hang, and the same outcome and list however the reads are cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../src/documents/stream_scan.h"
#include "memory_source.h"
#include "scan_harness.h"

namespace {

long long read_memory_at(void* context, unsigned char* buf, std::size_t n, long long offset) {
    memory& m = *static_cast<memory*>(context);
    if (offset < 0 || static_cast<std::size_t>(offset) > m.size) return 0;
    m.at = static_cast<std::size_t>(offset);
    return read_memory(context, buf, n);
}

std::string scanned(const std::uint8_t* data, std::size_t size, std::size_t step, bool at_offsets, scan_result& result) {
    memory m{data, size, 0, step};
    std::string list;
    unsigned char buf[512];
    list_output out{buf, sizeof buf, 0, append_to_string, &list, false};
    if (at_offsets) {
        random_source archive{read_memory_at, &m, static_cast<long long>(size), nullptr};
        result = scan_zip_at(archive, out);
    } else {
        byte_source in{read_memory, &m};
        result = scan_stream(in, out, 0, false);
    }
    flush_output(out);
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1 << 16)) return 0;
    for (bool at_offsets : {true, false}) {
        scan_result first, second;
        const std::string list = scanned(data, size, size + 1, at_offsets, first);
        const std::string again = scanned(data, size, 1 + size % 13, at_offsets, second);
        if (first != second || (first == scan_ok && list != again)) std::abort();
    }
    return 0;
}
