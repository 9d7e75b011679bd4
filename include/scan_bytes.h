// The bytes the scanner's rules name: what reading drops or stops at, what ends an address, and
// the shape of a search over bytes. Every layer of the scanner reads them; none owns them.
#ifndef ZANPIKU_SCAN_BYTES_H
#define ZANPIKU_SCAN_BYTES_H

// On reading, every CR is removed and the first 0x1A ends the data.
const unsigned char cr = 0x0D;
const unsigned char end_mark = 0x1A;

// True for the bytes that end an address once its prefix has been written: the blank bytes
// 0x09 to 0x0D and 0x20, a Shift_JIS lead byte, and the marks " ' < >.
inline bool is_terminator(unsigned char b) {
    return (b >= 0x09 && b <= 0x0D) || b == 0x20 || (b >= 0x81 && b <= 0x9F) ||
           (b >= 0xE0 && b <= 0xFC) || b == 0x22 || b == 0x27 || b == 0x3C || b == 0x3E;
}

// The bytes after which the scanner is Idle whatever came before (unless a 0x1A has ended the
// data): every terminator but CR, which is dropped as if it were not there.
inline bool is_boundary(unsigned char b) { return is_terminator(b) && b != cr; }

// Terminators (CR among them) and 0x1A: the bytes at which copying an address stops.
inline bool copy_stop(unsigned char b) { return is_terminator(b) || b == end_mark; }

// A search over [p, end): a pointer to the first byte found, or end when there is none.
typedef const unsigned char* (*find_function)(const unsigned char* p, const unsigned char* end);

#endif
