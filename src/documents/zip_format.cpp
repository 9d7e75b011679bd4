// Reading a zip archive's records from their bytes, every field checked against what it can be.
#include "zip_format.h"

namespace {

const std::uint32_t all_ones = 0xFFFFFFFFu;

bool signature(const unsigned char* p, unsigned char a, unsigned char b) {
    return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

}  // namespace

long long find_directory_end(const unsigned char* tail, std::size_t n) {
    if (n < directory_end_size) return -1;
    for (std::size_t at = n - directory_end_size + 1; at-- > 0;) {
        if (!signature(tail + at, 5, 6)) continue;
        // Its comment within the file (bytes may follow it, as some writers leave).
        if (at + directory_end_size + le16(tail + at + 20) <= n) return static_cast<long long>(at);
    }
    return -1;
}

bool read_directory_end(const unsigned char* r, zip_directory& d) {
    if (!signature(r, 5, 6)) return false;
    // Disk numbers and counts: a one-disk archive has 0, 0 and the same count twice.
    if (le16(r + 4) != 0 || le16(r + 6) != 0 || le16(r + 8) != le16(r + 10)) return false;
    d.entries = le16(r + 10);
    d.size = le32(r + 12);
    d.offset = le32(r + 16);
    return true;
}

bool read_zip64_locator(const unsigned char* r, std::uint64_t& end_offset) {
    if (!signature(r, 6, 7) || le32(r + 4) != 0) return false;
    end_offset = le64(r + 8);
    return true;
}

bool read_zip64_end(const unsigned char* r, zip_directory& d) {
    if (!signature(r, 6, 6) || le32(r + 16) != 0 || le32(r + 20) != 0 || le64(r + 24) != le64(r + 32)) return false;
    d.entries = le64(r + 32);
    d.size = le64(r + 40);
    d.offset = le64(r + 48);
    return true;
}

bool read_central_entry(const unsigned char* r, zip_entry& e) {
    if (!signature(r, 1, 2)) return false;
    e.flags = le16(r + 8);
    e.method = le16(r + 10);
    e.crc = le32(r + 16);
    e.compressed = le32(r + 20);
    e.size = le32(r + 24);
    e.name_length = le16(r + 28);
    e.extra_length = le16(r + 30);
    e.comment_length = le16(r + 32);
    e.offset = le32(r + 42);
    return true;
}

bool read_local_header(const unsigned char* r, zip_entry& e) {
    if (!signature(r, 3, 4)) return false;
    e.flags = le16(r + 6);
    e.method = le16(r + 8);
    e.crc = le32(r + 14);
    e.compressed = le32(r + 18);
    e.size = le32(r + 22);
    e.name_length = le16(r + 26);
    e.extra_length = le16(r + 28);
    e.comment_length = 0;
    e.offset = 0;
    return true;
}

bool apply_zip64_extra(const unsigned char* extra, std::size_t n, zip_entry& e, bool directory_entry) {
    const bool need_size = e.size == all_ones, need_compressed = e.compressed == all_ones;
    const bool need_offset = directory_entry && e.offset == all_ones;
    if (!need_size && !need_compressed && !need_offset) return true;
    // Extra fields: a 2-byte tag, a 2-byte length, the data. ZIP64's tag is 1; its data holds,
    // in this order, just the fields that are all ones.
    std::size_t at = 0;
    while (at + 4 <= n) {
        const unsigned tag = le16(extra + at), length = le16(extra + at + 2);
        if (at + 4 + length > n) return false;
        if (tag == 1) {
            const unsigned char* p = extra + at + 4;
            std::size_t left = length;
            auto take = [&](std::uint64_t& field) {
                if (left < 8) return false;
                field = le64(p);
                p += 8;
                left -= 8;
                return true;
            };
            if (need_size && !take(e.size)) return false;
            if (need_compressed && !take(e.compressed)) return false;
            if (need_offset && !take(e.offset)) return false;
            return true;
        }
        at += 4 + length;
    }
    return false;
}

bool has_zip64_extra(const unsigned char* extra, std::size_t n) {
    for (std::size_t at = 0; at + 4 <= n; at += 4 + le16(extra + at + 2))
        if (le16(extra + at) == 1) return true;
    return false;
}
