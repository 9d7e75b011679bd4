// A deliberately plain model of the scanner, one byte at a time, straight from its rules:
// the reference that the fast scanner is tested and measured against.
#ifndef ZANPIKU_SCAN_MODEL_H
#define ZANPIKU_SCAN_MODEL_H

#include <cstring>
#include <string>

struct model_state {
    int row = -1;       // the prefix in progress, -1 for none
    int position = 0;   // bytes of it matched; its length plus one while copying
    bool ended = false; // a 0x1A was read: nothing after it counts
};

inline int model_first_row(unsigned char b) {
    if (b == 'f') return 0;
    if (b == 't') return 1;
    if (b == 'm') return 2;
    return -1;
}

inline bool model_ends_address(unsigned char b) {
    if (b == 0x09 || b == 0x0A || b == 0x0B || b == 0x0C || b == 0x0D || b == 0x20) return true;
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) return true;
    return b == '"' || b == '\'' || b == '<' || b == '>';
}

// Takes one byte of the file as stored; put(const char*, n) receives the list file's bytes.
template <class Put>
void model_byte(model_state& s, unsigned char b, Put put) {
    static const char* const prefix[3] = {"ftp://", "tp://", "mms://"};
    static const char* const written[3] = {"ftp://", "http://", "mms://"};
    if (s.ended || b == 0x0D) return;  // every CR is removed on reading
    if (b == 0x1A) {                   // the first 0x1A ends the data
        s.ended = true;
        return;
    }
    if (s.row < 0) {
        s.row = model_first_row(b);
        s.position = s.row >= 0 ? 1 : 0;
        return;
    }
    int length = static_cast<int>(std::strlen(prefix[s.row]));
    if (s.position < length) {
        if (b == static_cast<unsigned char>(prefix[s.row][s.position])) {
            ++s.position;
        } else {
            s.row = model_first_row(b);
            s.position = s.row >= 0 ? 1 : 0;
        }
        return;
    }
    if (s.position == length) {
        put(written[s.row], std::strlen(written[s.row]));
        ++s.position;
    }
    if (model_ends_address(b)) {
        put("\r\n", 2);  // LF written to a text stream is stored as CR LF
        s.row = -1;
        s.position = 0;
    } else {
        char c = static_cast<char>(b);
        put(&c, 1);
    }
}

// The list file, as stored on disk, for a source file as stored on disk, read as bytes.
std::string model_list_file(const std::string& source);

// What the scanner reads of a file: a UTF-16 text (its first two bytes FF FE, little-endian, or
// FE FF, big-endian) as its code units after that mark, each one below 0x80 as that byte and
// any other as 0x81 (a byte that ends an address and begins none), an odd last byte dropped;
// any other file as it is.
std::string model_text_of_file(const std::string& file);

// The list file for a source file as stored on disk, whatever its form.
inline std::string model_list_of_file(const std::string& file) { return model_list_file(model_text_of_file(file)); }

#endif
