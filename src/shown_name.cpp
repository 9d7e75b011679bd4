// A name made safe to show on a terminal: controls and direction overrides escaped visibly.
#include "shown_name.h"

#include <cstring>

namespace {

// How many bytes of a UTF-8 character that must not reach the terminal as it is begin at p
// (n bytes left): a C1 control (C2 80 to C2 9F), the Arabic letter mark (D8 9C), the
// left-to-right and right-to-left marks (E2 80 8E, E2 80 8F), the line and paragraph separators
// (E2 80 A8, E2 80 A9), an embedding or override (E2 80 AA to E2 80 AE) or an isolate (E2 81 A6
// to E2 81 A9): each changes the order or the lines in which a terminal shows what follows,
// unseen; 0 for anything else.
std::size_t hidden_utf8(const unsigned char* p, std::size_t n) {
    if (n >= 2 && p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return 2;
    if (n >= 2 && p[0] == 0xD8 && p[1] == 0x9C) return 2;
    if (n >= 3 && p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0x8E || p[2] == 0x8F)) return 3;
    if (n >= 3 && p[0] == 0xE2 && p[1] == 0x80 && p[2] >= 0xA8 && p[2] <= 0xAE) return 3;
    if (n >= 3 && p[0] == 0xE2 && p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9) return 3;
    return 0;
}

// The length of the well-formed UTF-8 character of two or more bytes at p (n bytes left); 0 for
// anything else (ASCII, a stray continuation byte, an overlong or cut-off sequence).
std::size_t utf8_length(const unsigned char* p, std::size_t n) {
    std::size_t length = p[0] >= 0xC2 && p[0] <= 0xDF ? 2 : p[0] >= 0xE0 && p[0] <= 0xEF ? 3
                         : p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : 0;
    if (length == 0 || length > n) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] > 0x8F)) return 0;
    return length;
}

void escape(std::string& out, const unsigned char* p, std::size_t n, name_escape style) {
    if (style == escape_question_mark) {
        out += '?';
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        out += '\\';
        out += static_cast<char>('0' + (p[i] >> 6));
        out += static_cast<char>('0' + ((p[i] >> 3) & 7));
        out += static_cast<char>('0' + (p[i] & 7));
    }
}

}  // namespace

std::string shown_name(const char* name, const lead_byte_set& lead, control_set controls, name_escape style) {
    const std::size_t n = std::strlen(name);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        if (char_length(name, i, n, lead) == 2) {
            out.append(name + i, 2);
            i += 2;
            continue;
        }
        std::size_t hidden = p[i] < 0x20 || p[i] == 0x7F ? 1 : controls != c0_only ? hidden_utf8(p + i, n - i) : 0;
        if (hidden > 0) {
            escape(out, p + i, hidden, style);
            i += hidden;
            continue;
        }
        if (controls == utf8_and_raw_c1 && p[i] >= 0x80) {
            // A whole UTF-8 character passes; a byte 0x80 to 0x9F outside one is an eight-bit control.
            std::size_t whole = utf8_length(p + i, n - i);
            if (whole > 0) {
                out.append(name + i, whole);
                i += whole;
                continue;
            }
            if (p[i] <= 0x9F) {
                escape(out, p + i, 1, style);
                ++i;
                continue;
            }
        }
        if (p[i] == '\\' && style == escape_octal) out += '\\';
        out += name[i++];
    }
    return out;
}
