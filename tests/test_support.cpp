// Hex dumps for failed byte comparisons, the plain scanner model, and a block-feeding driver.
#include "test_support.h"

#include <cstdio>
#include <cstring>
#include <vector>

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

namespace {

// Straight from the rules: three prefixes, looked for byte by byte.
const char* const model_prefix[3] = {"ftp://", "tp://", "mms://"};
const char* const model_written[3] = {"ftp://", "http://", "mms://"};

int model_first_row(unsigned char b) {
    if (b == 'f') return 0;
    if (b == 't') return 1;
    if (b == 'm') return 2;
    return -1;
}

bool model_ends_address(unsigned char b) {
    if (b == 0x09 || b == 0x0A || b == 0x0B || b == 0x0C || b == 0x0D || b == 0x20) return true;
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) return true;
    return b == '"' || b == '\'' || b == '<' || b == '>';
}

}  // namespace

std::string model_list_file(const std::string& source) {
    std::string list;
    int row = -1;
    int position = 0;
    for (char c : source) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b == 0x0D) continue;  // every CR is removed on reading
        if (b == 0x1A) break;     // the first 0x1A ends the data
        if (row < 0) {
            row = model_first_row(b);
            position = row >= 0 ? 1 : 0;
            continue;
        }
        int length = static_cast<int>(std::strlen(model_prefix[row]));
        if (position < length) {
            if (b == static_cast<unsigned char>(model_prefix[row][position])) {
                ++position;
            } else {
                row = model_first_row(b);
                position = row >= 0 ? 1 : 0;
            }
            continue;
        }
        if (position == length) {
            list += model_written[row];
            ++position;
        }
        if (model_ends_address(b)) {
            list += "\r\n";  // LF written to a text stream is stored as CR LF
            row = -1;
            position = 0;
        } else {
            list += static_cast<char>(b);
        }
    }
    return list;
}

namespace {

bool append_to_string(void* context, const unsigned char* bytes, std::size_t n) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

}  // namespace

std::string scan_in_blocks(const std::string& source, std::size_t block_size,
                           std::size_t out_capacity) {
    std::string list;
    std::vector<unsigned char> buffer(out_capacity);
    list_output out{buffer.data(), out_capacity, 0, append_to_string, &list, false};
    scan_state state = scan_idle;
    for (std::size_t at = 0; at < source.size(); at += block_size) {
        std::size_t n = source.size() - at < block_size ? source.size() - at : block_size;
        // A block of its own, so that reading past it is caught by the sanitizers.
        std::vector<unsigned char> block(source.begin() + static_cast<long>(at),
                                         source.begin() + static_cast<long>(at + n));
        if (scan_block(state, block.data(), n, out)) break;
    }
    flush_output(out);
    return list;
}
