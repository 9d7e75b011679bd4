// The program's texts on a POSIX terminal: each code-page-932 text as its UTF-8 twin, or a line
// made of their characters spelled in UTF-8, without the system's converter.
#include <string>

#include "console_texts.h"
#include "posix_console.h"

namespace {

// The code of the code-page-932 character at a past ASCII (a byte, or a lead byte and its
// pair), and a moved past it.
unsigned next_cp932_character(const unsigned char*& a) {
    bool lead = (*a >= 0x81 && *a <= 0x9F) || (*a >= 0xE0 && *a <= 0xFC);
    unsigned code = lead && a[1] != 0 ? (static_cast<unsigned>(a[0]) << 8 | a[1]) : a[0];
    a += code > 0xFF ? 2 : 1;
    return code;
}

// Appends the UTF-8 of one character of the program's texts, found where it first appears in
// them (each text in code page 932 beside its UTF-8 twin); false for a character they do not
// hold. Looked up as needed: a line holds few characters, and building a table of all of them
// at the start took longer than the look-ups of a run.
bool append_text_character(unsigned code, std::string& utf8) {
    for (int id = 0; id < console_text_count; ++id) {
        const unsigned char* a = reinterpret_cast<const unsigned char*>(console_texts[id]);
        const unsigned char* u = reinterpret_cast<const unsigned char*>(console_texts_utf8[id]);
        while (*a != 0 && *u != 0) {
            if (*a < 0x80) {
                ++a;
                ++u;
                continue;
            }
            const bool same = next_cp932_character(a) == code;
            const std::size_t length = *u >= 0xF0 ? 4 : *u >= 0xE0 ? 3 : 2;
            if (same) {
                utf8.append(reinterpret_cast<const char*>(u), length);
                return true;
            }
            u += length;
        }
    }
    return false;
}

// A text made of the program's own characters and ASCII, in UTF-8, without the system's
// converter (loading it costs a noticeable share of every start); false for anything else.
bool known_text_as_utf8(const char* cp932, std::string& utf8) {
    for (const unsigned char* a = reinterpret_cast<const unsigned char*>(cp932); *a != 0;) {
        if (*a < 0x80) {
            utf8 += static_cast<char>(*a++);
            continue;
        }
        if (!append_text_character(next_cp932_character(a), utf8)) return false;
    }
    return true;
}

}  // namespace

// A code-page-932 text as the terminal shows it: UTF-8 unless the locale is Shift_JIS. One of
// the program's own texts has its UTF-8 twin; a line made of them (the progress line) is spelled
// character by character, from the characters of the texts.
std::string terminal_text(const char* cp932) {
    if (!texts_in_utf8()) return std::string(cp932);
    for (int id = 0; id < console_text_count; ++id)
        if (cp932 == console_texts[id]) return console_texts_utf8[id];
    std::string utf8;
    if (known_text_as_utf8(cp932, utf8)) return utf8;
    return std::string(cp932);
}

