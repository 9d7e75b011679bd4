// The records of a zip archive, as bytes: the end of its central directory (with the ZIP64
// forms), a central directory entry and a local header, read field by field, little-endian.
#ifndef ZANPIKU_ZIP_FORMAT_H
#define ZANPIKU_ZIP_FORMAT_H

#include <cstddef>
#include <cstdint>

// Whether bytes begin a zip archive's first local header (PK 3 4).
inline bool begins_zip(const unsigned char* p, std::size_t n) {
    return n >= 4 && p[0] == 'P' && p[1] == 'K' && p[2] == 3 && p[3] == 4;
}

const std::size_t local_header_size = 30;
const std::size_t central_entry_size = 46;
const std::size_t directory_end_size = 22;
const std::size_t zip64_locator_size = 20;
const std::size_t zip64_end_size = 56;

// What the archive's directory and a member's headers say of it.
struct zip_entry {
    unsigned flags;
    unsigned method;  // 0 stored, 8 deflated, anything else undecoded
    std::uint32_t crc;
    std::uint64_t compressed;
    std::uint64_t size;
    std::uint64_t offset;  // of the local header, for a directory entry
    std::size_t name_length;
    std::size_t extra_length;
    std::size_t comment_length;  // directory entries only
};

// Where the central directory stands and how many entries it has.
struct zip_directory {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t entries;
};

inline unsigned le16(const unsigned char* p) { return static_cast<unsigned>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

// The position of the end-of-directory record in the tail of an archive (tail_size bytes that
// end the file): the last signature whose comment fits in the file, or -1.
long long find_directory_end(const unsigned char* tail, std::size_t tail_size);

// The directory an end record (22 bytes) gives; false where it spans disks.
bool read_directory_end(const unsigned char* record, zip_directory& d);
// Whether a ZIP64 locator (20 bytes) is one, and the offset of the ZIP64 end record it gives.
bool read_zip64_locator(const unsigned char* locator, std::uint64_t& end_offset);
// The directory a ZIP64 end record (56 bytes) gives; false where it is none or spans disks.
bool read_zip64_end(const unsigned char* record, zip_directory& d);

// A central directory entry's fixed part (46 bytes); false where its signature is wrong.
bool read_central_entry(const unsigned char* record, zip_entry& e);
// A local header's fixed part (30 bytes); false where its signature is wrong.
bool read_local_header(const unsigned char* record, zip_entry& e);
// Takes the ZIP64 sizes (and, for a directory entry, the offset) from an entry's extra field
// where its own fields say they are there (all ones); false where the extra field lacks them.
bool apply_zip64_extra(const unsigned char* extra, std::size_t n, zip_entry& e, bool directory_entry);

// Whether an extra field holds a ZIP64 record (a member's sizes after its data are then 8 bytes).
bool has_zip64_extra(const unsigned char* extra, std::size_t n);

#endif
