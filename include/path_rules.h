// Path rules over byte strings: double-byte characters, taking a path apart into drive,
// folder, base name and extension, joining such parts, and changing the extension. Pure.
#ifndef ZANPIKU_PATH_RULES_H
#define ZANPIKU_PATH_RULES_H

#include <cstddef>
#include <string>
#include <string_view>

// For each byte value, whether it begins a double-byte character in the system code page, and
// whether it can never be the second byte of one there (in Shift_JIS, '/' and every other byte
// below 0x40, 0x7F, and 0xFD up): names need not be valid text in the code page, and a lead byte
// before such a byte stands alone, as the locale's own decoder takes it.
struct lead_byte_set {
    bool lead[256];
    bool not_second[256];
};

// The length of the character that begins at s[i] of s[0..n): 2 for a lead byte followed by a
// byte from 0x01 to 0xFE that may be its second, else 1. Strings are walked from their start
// with it.
inline std::size_t char_length(const char* s, std::size_t i, std::size_t n, const lead_byte_set& lead) {
    unsigned char next = i + 1 < n ? static_cast<unsigned char>(s[i + 1]) : 0;
    return lead.lead[static_cast<unsigned char>(s[i])] && next >= 0x01 && next <= 0xFE && !lead.not_second[next] ? 2
                                                                                                                 : 1;
}

// The four parts of a path, as views into the path that was split: pieces of it, in order.
struct path_parts {
    std::string_view drive;  // a letter and its colon, or empty
    std::string_view dir;    // the folders, with their last separator
    std::string_view base;   // the final name without its extension
    std::string_view ext;    // from the dot that begins the extension, dot included
};

// Takes path apart, double-byte aware. The parts view path, which must outlive them.
path_parts split_path(std::string_view path, const lead_byte_set& lead);

// Joins the parts: the drive's letter and a colon, the folders and a separator unless they end in
// one, the base name, a dot unless the extension brings one, the extension.
std::string merge_path(const path_parts& parts, char separator, const lead_byte_set& lead);

// The path with its extension replaced by ext (given without its dot).
std::string change_extension(std::string_view path, const char* ext, char separator,
                             const lead_byte_set& lead);

#endif
