// Fuzz target: the text taken out of XML parts, in each of its three readings, on any bytes:
// never a crash, a read past a buffer or a hang, and the same text however the part's bytes
// and the reads of the text are cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../src/documents/xml_text.h"
#include "memory_source.h"

namespace {

xml_text x;

std::string text_of(const std::uint8_t* data, std::size_t size, xml_reading reading, std::size_t step, std::size_t room) {
    memory m{data, size, 0, step};
    byte_source in{read_memory, &m};
    xml_text_begin(x, in, reading);
    std::string text;
    unsigned char buf[1 << 16];
    for (;;) {
        long long r = xml_text_read(&x, buf, room);
        if (r < 0 || r > static_cast<long long>(room)) std::abort();
        if (r == 0) break;
        text.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(r));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1 << 16)) return 0;
    const xml_reading reading = static_cast<xml_reading>(data[0] % 3);
    const std::string whole = text_of(data + 1, size - 1, reading, size, 1 << 16);
    const std::string cut = text_of(data + 1, size - 1, reading, 1 + size % 11, 64 + size % 5);
    if (whole != cut) std::abort();
    return 0;
}
