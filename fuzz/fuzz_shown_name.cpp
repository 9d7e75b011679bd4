// Fuzz target: a name as shown on a terminal, for any name, control set, escape style and code
// set: no control character leaves it raw, and with octal escapes and no double-byte code set the
// escapes decode back to the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shown_name.h"

namespace {

// The code sets a locale may give: none, Shift_JIS, and one whose every byte from 0x81 leads
// (as GBK's) with any byte from 0x40 after it.
lead_byte_set code_set(int which) {
    lead_byte_set set{};
    for (int b = 0; b < 256; ++b) {
        if (which == 1) {
            set.lead[b] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
            set.not_second[b] = b < 0x40 || b == 0x7F || b > 0xFC;
        } else if (which == 2) {
            set.lead[b] = b >= 0x81 && b <= 0xFE;
            set.not_second[b] = b < 0x40 || b == 0x7F || b == 0xFF;
        }
    }
    return set;
}

// The length of a well-formed UTF-8 character of two bytes or more at s[i], else 0.
std::size_t utf8_at(const std::string& s, std::size_t i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const std::size_t left = s.size() - i;
    std::size_t n = p[0] >= 0xC2 && p[0] <= 0xDF ? 2 : p[0] >= 0xE0 && p[0] <= 0xEF ? 3 : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : 0;
    if (n == 0 || n > left) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((p[k] & 0xC0) != 0x80) return 0;
    if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] > 0x8F)) return 0;
    return n;
}

// Whether the UTF-8 character at s[i] (of n bytes) is a C1 control or a direction control.
bool hidden_character(const std::string& s, std::size_t i, std::size_t n) {
    const unsigned char a = static_cast<unsigned char>(s[i]), b = n > 1 ? static_cast<unsigned char>(s[i + 1]) : 0,
                        c = n > 2 ? static_cast<unsigned char>(s[i + 2]) : 0;
    if (n == 2) return a == 0xC2 && b <= 0x9F;
    return n == 3 && a == 0xE2 && ((b == 0x80 && c >= 0xAA && c <= 0xAE) || (b == 0x81 && c >= 0xA6 && c <= 0xA9));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const control_set controls = static_cast<control_set>(data[0] % 3);
    const name_escape style = (data[0] >> 2) % 2 == 0 ? escape_octal : escape_question_mark;
    const int which = (data[0] >> 3) % 3;
    std::string name;
    for (std::size_t i = 1; i < size; ++i)
        if (data[i] != 0) name += static_cast<char>(data[i]);
    const std::string shown = shown_name(name.c_str(), code_set(which), controls, style);
    for (unsigned char b : shown)
        if (b < 0x20 || b == 0x7F) std::abort();
    if (which == 0) {
        for (std::size_t i = 0; i < shown.size();) {
            const std::size_t n = utf8_at(shown, i);
            if (n > 0 && controls != c0_only && hidden_character(shown, i, n)) std::abort();
            const unsigned char b = static_cast<unsigned char>(shown[i]);
            if (n == 0 && controls == utf8_and_raw_c1 && b >= 0x80 && b <= 0x9F) std::abort();
            i += n > 0 ? n : 1;
        }
    }
    if (which == 0 && style == escape_octal) {
        std::string decoded;
        for (std::size_t i = 0; i < shown.size();) {
            if (shown[i] != '\\') {
                decoded += shown[i++];
                continue;
            }
            if (i + 1 < shown.size() && shown[i + 1] == '\\') {
                decoded += '\\';
                i += 2;
                continue;
            }
            if (i + 3 >= shown.size()) std::abort();
            int value = 0;
            for (int k = 1; k <= 3; ++k) {
                const char d = shown[i + static_cast<std::size_t>(k)];
                if (d < '0' || d > '7') std::abort();
                value = value * 8 + (d - '0');
            }
            decoded += static_cast<char>(value);
            i += 4;
        }
        if (decoded != name) std::abort();
    }
    return 0;
}
