// Hex dumps for failed byte comparisons.
#include "test_support.h"

#include <cstdio>

// Turns a byte comparison into a test result that is readable when it fails. same_bytes calls
// hex_dump only on a difference, for the input, the expected and the actual bytes; each row shows
// an offset, sixteen hex pairs and the same bytes as text.
std::string hex_dump(const std::string& bytes) {
    std::string out;
    char cell[24];
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        std::string text;
        std::snprintf(cell, sizeof cell, "%04zx ", row);
        out += cell;
        for (std::size_t i = row; i < row + 16; ++i) {
            if (i < bytes.size()) {
                // Without the cast, a signed char such as 0x95 would be widened with its sign and
                // print as ffffff95.
                unsigned char c = static_cast<unsigned char>(bytes[i]);
                std::snprintf(cell, sizeof cell, " %02x", c);
                out += cell;
                text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
            } else {
                // Pads a short last row so that its text column lines up with the rows above.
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

// The gap from 0xA0 to 0xDF stays false, since half-width katakana there are single bytes.
lead_byte_set shift_jis_lead_bytes() {
    lead_byte_set set{};
    for (int b = 0x81; b <= 0x9F; ++b) set.lead[b] = true;
    for (int b = 0xE0; b <= 0xFC; ++b) set.lead[b] = true;
    return set;
}
