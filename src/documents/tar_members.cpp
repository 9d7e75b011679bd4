// A tar archive's members read in order from a stream: the 512-byte headers checked and passed
// over, each regular file's content given whole, padding skipped.
#include "tar_members.h"

#include <cstring>

namespace {

const std::size_t block = 512;

// An octal field (blanks and NULs around it), or the base-256 form GNU tar writes for large
// sizes (its first byte's high bit set); -1 where it is neither.
long long numeric_field(const unsigned char* p, std::size_t n) {
    if (p[0] & 0x80) {
        if (p[0] != 0x80) return -1;  // negative, or larger than any file
        long long v = 0;
        for (std::size_t i = 1; i < n; ++i) {
            if (v > (0x7FFFFFFFFFFFFFFFLL >> 8)) return -1;
            v = v << 8 | p[i];
        }
        return v;
    }
    std::size_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    long long v = 0;
    bool digits = false;
    for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) {
        if (v > (0x7FFFFFFFFFFFFFFFLL >> 3)) return -1;
        v = v * 8 + (p[i] - '0');
        digits = true;
    }
    for (; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\0') return -1;
    return digits ? v : 0;
}

// Whether the header's checksum (its bytes summed, the checksum field taken as blanks) matches.
bool checksum_matches(const unsigned char* h) {
    const long long stored = numeric_field(h + 148, 8);
    long long sum = 0;
    for (std::size_t i = 0; i < block; ++i) sum += i >= 148 && i < 156 ? ' ' : h[i];
    return stored == sum;
}

// The size a pax extended header gives the next member ("size=N"), or -1 for none.
long long pax_size(const unsigned char* records, std::size_t n) {
    std::size_t at = 0;
    while (at < n) {
        // Each record: its length in decimal, a blank, "key=value", a line feed.
        std::size_t length = 0, i = at;
        while (i < n && records[i] >= '0' && records[i] <= '9' && length < n) length = length * 10 + (records[i++] - '0');
        if (i >= n || records[i] != ' ' || length == 0 || at + length > n) return -1;
        const unsigned char* key = records + i + 1;
        const std::size_t rest = at + length - (i + 1);
        if (rest > 5 && std::memcmp(key, "size=", 5) == 0) {
            long long v = 0;
            for (std::size_t k = 5; k < rest && key[k] >= '0' && key[k] <= '9'; ++k) {
                if (v > 0x7FFFFFFFFFFFFFFLL / 10) return -1;
                v = v * 10 + (key[k] - '0');
            }
            return v;
        }
        at += length;
    }
    return -1;
}

// One member's content, ending with it.
struct member_source {
    byte_source* archive;
    long long left;
    bool failed;
};

long long read_member(void* context, unsigned char* buf, std::size_t n) {
    member_source& m = *static_cast<member_source*>(context);
    if (m.failed) return -1;
    if (m.left == 0) return 0;
    if (static_cast<long long>(n) > m.left) n = static_cast<std::size_t>(m.left);
    long long r = read_from(*m.archive, buf, n);
    // The archive ends inside the member: it was cut short.
    if (r <= 0) {
        m.failed = true;
        return -1;
    }
    m.left -= r;
    return r;
}

// Reads and drops n bytes of the archive; false where they cannot all be had.
bool skip(byte_source& archive, long long n) {
    unsigned char scratch[4096];
    while (n > 0) {
        long long r = read_from(archive, scratch, n < static_cast<long long>(sizeof scratch) ? static_cast<std::size_t>(n) : sizeof scratch);
        if (r <= 0) return false;
        n -= r;
    }
    return true;
}

long long padding(long long size) { return (static_cast<long long>(block) - size % static_cast<long long>(block)) % static_cast<long long>(block); }

}  // namespace

bool is_tar_header(const unsigned char* h, std::size_t n) { return n >= block && std::memcmp(h + 257, "ustar", 5) == 0; }

bool for_each_tar_member(byte_source& archive, bool (*scan_member)(void*, byte_source&), void* context) {
    unsigned char h[block];
    long long next_size = -1;  // from a pax header, for the member after it
    for (;;) {
        long long got = read_fully(archive, h, block);
        if (got < 0) return false;
        // The archive may end at a header's place (tar writes two zero blocks there, which some
        // writers leave out); part of a header is a cut.
        if (got == 0) return true;
        if (got < static_cast<long long>(block)) return false;
        bool zero = true;
        for (unsigned char b : h) zero = zero && b == 0;
        if (zero) return true;
        if (!checksum_matches(h)) return false;
        long long size = numeric_field(h + 124, 12);
        if (size < 0) return false;
        const unsigned char type = h[156];
        if (next_size >= 0 && type != 'x' && type != 'g') {
            size = next_size;
            next_size = -1;
        }
        if (type == 'x' && size <= (1 << 16)) {
            // The extended header of the next member: its size may be there.
            unsigned char records[1 << 16];
            if (read_fully(archive, records, static_cast<std::size_t>(size)) != size) return false;
            const long long from_pax = pax_size(records, static_cast<std::size_t>(size));
            if (from_pax >= 0) next_size = from_pax;
            if (!skip(archive, padding(size))) return false;
            continue;
        }
        if (type == '0' || type == '\0' || type == '7') {
            member_source m{&archive, size, false};
            byte_source member{read_member, &m};
            if (!scan_member(context, member)) return false;
            // What the scan did not read (it stops at a 0x1A), then the padding.
            if (m.failed || !skip(archive, m.left + padding(size))) return false;
            continue;
        }
        // Folders, links, long names, global headers and the like: their content, if any, passed over.
        if (!skip(archive, size + padding(size))) return false;
    }
}
