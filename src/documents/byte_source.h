// A stream of bytes pulled a block at a time, wherever they come from: a source file, the
// inflated data of a gzip member, a file inside a tar or zip archive; and bytes read at any
// offset, for a zip archive's directory.
#ifndef ZANPIKU_BYTE_SOURCE_H
#define ZANPIKU_BYTE_SOURCE_H

#include <cstddef>

struct byte_source {
    // Reads up to n bytes (n > 0) into buf: the count, 0 at the end, -1 when the bytes cannot
    // be had (a read error, a damaged container). After 0 or -1 it is not read again.
    long long (*read)(void* context, unsigned char* buf, std::size_t n);
    void* context;
};

inline long long read_from(byte_source& s, unsigned char* buf, std::size_t n) { return s.read(s.context, buf, n); }

// Reads until n bytes are had, the end, or an error: the count, or -1 on an error.
inline long long read_fully(byte_source& s, unsigned char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        long long r = read_from(s, buf + got, n - got);
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(got);
}

// The bytes already read (first, n of them) before the rest of a source.
struct prefixed_source {
    const unsigned char* first;
    std::size_t n;
    std::size_t at;
    byte_source* rest;
};

inline long long read_prefixed(void* context, unsigned char* buf, std::size_t n) {
    prefixed_source& p = *static_cast<prefixed_source*>(context);
    if (p.at < p.n) {
        std::size_t k = p.n - p.at < n ? p.n - p.at : n;
        for (std::size_t i = 0; i < k; ++i) buf[i] = p.first[p.at + i];
        p.at += k;
        return static_cast<long long>(k);
    }
    return read_from(*p.rest, buf, n);
}

// Bytes read at any offset: a source file, or a stored member of a zip archive held in one.
struct random_source {
    // Reads up to n bytes from offset on: the count, 0 past the end, -1 when they cannot be had.
    // It may be called from another thread than the reader's (one at a time).
    long long (*read_at)(void* context, unsigned char* buf, std::size_t n, long long offset);
    void* context;
    long long size;
    // Called on the reader's thread as the bytes read are scanned (for the progress line); null
    // for none.
    void (*scanned)(void* context);
};

#endif
