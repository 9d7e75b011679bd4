// Fuzz target: the Windows command-line splitter on any bytes and any lead-byte set. It never
// reads past the line, and every argument is made of the line's own bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 32) return 0;
    lead_byte_set lead{};
    for (int b = 0; b < 256; ++b) lead.lead[b] = (data[b / 8] >> (b % 8)) & 1;
    std::string line(reinterpret_cast<const char*>(data + 32), size - 32);
    std::vector<std::string> args = split_command_line(line.c_str(), lead);
    if (args != split_command_line(line.c_str(), lead)) std::abort();
    std::size_t total = 0;
    for (const std::string& a : args) {
        total += a.size();
        for (char c : a)
            if (c == '\0') std::abort();
    }
    if (total > line.size()) std::abort();
    return 0;
}
