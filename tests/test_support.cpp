// Hex dumps for failed byte comparisons, the plain scanner model, and a block-feeding driver.
#include "test_support.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "scan_model.h"
#include "url_scanner.h"

std::string hex_dump(const std::string& bytes) {
    std::string out;
    char cell[24];
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        std::string text;
        std::snprintf(cell, sizeof cell, "%04zx ", row);
        out += cell;
        for (std::size_t i = row; i < row + 16; ++i) {
            if (i < bytes.size()) {
                unsigned char c = static_cast<unsigned char>(bytes[i]);
                std::snprintf(cell, sizeof cell, " %02x", c);
                out += cell;
                text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
            } else {
                out += "   ";
            }
        }
        out += "  " + text + "\n";
    }
    if (bytes.empty()) out = "(0 bytes)\n";
    return out;
}

::testing::AssertionResult same_bytes(const std::string& input, const std::string& expected,
                                      const std::string& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\ninput:\n"
                                         << hex_dump(input) << "expected:\n"
                                         << hex_dump(expected) << "actual:\n"
                                         << hex_dump(actual);
}

std::string model_list_file(const std::string& source) {
    std::string list;
    model_state state;
    for (char c : source)
        model_byte(state, static_cast<unsigned char>(c),
                   [&list](const char* bytes, std::size_t n) { list.append(bytes, n); });
    return list;
}

namespace {

bool append_to_string(void* context, const unsigned char* bytes, std::size_t n) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

}  // namespace

std::string scan_in_blocks(const std::string& source, std::size_t block_size,
                           std::size_t out_capacity, const scan_kernels& kernels) {
    std::string list;
    std::vector<unsigned char> buffer(out_capacity);
    list_output out{buffer.data(), out_capacity, 0, append_to_string, &list, false};
    scan_state state = scan_idle;
    for (std::size_t at = 0; at < source.size(); at += block_size) {
        std::size_t n = source.size() - at < block_size ? source.size() - at : block_size;
        // A block of its own, so that reading past it is caught by the sanitizers.
        std::vector<unsigned char> block(source.begin() + static_cast<long>(at),
                                         source.begin() + static_cast<long>(at + n));
        if (scan_block(state, block.data(), n, out, kernels)) break;
    }
    flush_output(out);
    return list;
}
