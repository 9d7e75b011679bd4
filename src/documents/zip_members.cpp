// Reading a zip archive member by member: the directory or the local headers walked, each
// member's bytes taken as stored or inflated by zlib, and checked against its CRC-32 and size.
#include "zip_members.h"

#include <cstring>

#include "read_ahead.h"
#include "zip_format.h"

namespace {

const std::uint64_t unknown = ~static_cast<std::uint64_t>(0);

// Bytes read through a block from a byte_source; what the block holds past one record stays
// for the next.
struct block_input {
    byte_source* from;
    unsigned char* buf;
    std::size_t cap;
    std::size_t at;
    std::size_t have;
    bool ended;  // the source has said its end (or an error): it is not read again
};

// Makes up to want bytes (at most the block) ready at buf + at: how many are, -1 on an error.
long long ready(block_input& in, std::size_t want) {
    if (in.have - in.at >= want) return static_cast<long long>(in.have - in.at);
    std::memmove(in.buf, in.buf + in.at, in.have - in.at);
    in.have -= in.at;
    in.at = 0;
    while (in.have < want && !in.ended) {
        long long r = read_from(*in.from, in.buf + in.have, in.cap - in.have);
        if (r < 0) return -1;
        if (r == 0) in.ended = true;
        in.have += static_cast<std::size_t>(r);
    }
    return static_cast<long long>(in.have);
}

// Copies n bytes of the input to to (or drops them, to null); false where they cannot all be had.
bool take(block_input& in, unsigned char* to, std::uint64_t n) {
    while (n > 0) {
        long long got = ready(in, 1);
        if (got <= 0) return false;
        std::size_t k = static_cast<std::size_t>(got);
        if (k > n) k = static_cast<std::size_t>(n);
        if (to != nullptr) {
            std::memcpy(to, in.buf + in.at, k);
            to += k;
        }
        in.at += k;
        n -= k;
    }
    return true;
}

// A range of a random_source as a stream; a source that ends before the range does is one
// whose bytes cannot be had.
struct range_reader {
    random_source* from;
    std::uint64_t at;
    std::uint64_t end;
};

long long read_range(void* context, unsigned char* buf, std::size_t n) {
    range_reader& r = *static_cast<range_reader*>(context);
    if (r.at >= r.end) return 0;
    if (n > r.end - r.at) n = static_cast<std::size_t>(r.end - r.at);
    long long got = r.from->read_at(r.from->context, buf, n, static_cast<long long>(r.at));
    if (got <= 0) return -1;
    r.at += static_cast<std::uint64_t>(got);
    return got;
}

bool read_exact_at(random_source& a, unsigned char* buf, std::size_t n, std::uint64_t offset) {
    range_reader range{&a, offset, offset + n};
    byte_source s{read_range, &range};
    return read_fully(s, buf, n) == static_cast<long long>(n);
}

enum content_kind { stored_bytes, deflated_bytes, raw_bytes, rest_of_archive };

// One member's content, read from the input that holds it.
struct member_content {
    block_input* in;
    z_stream* z;
    content_kind kind;
    std::uint64_t left;      // compressed bytes not yet taken, or unknown
    std::uint64_t taken;     // compressed bytes taken
    std::uint64_t produced;  // bytes given
    uLong crc;
    bool inflate_ended;
    bool ended;
    bool failed;
    bool checked;  // the CRC and size below are known now (not only after the data)
    std::uint32_t want_crc;
    std::uint64_t want_size;
};

long long fail(member_content& m) {
    m.failed = true;
    return -1;
}

// The member has given all its bytes: they are right, or it is damaged.
long long finish(member_content& m) {
    if (m.checked && (m.kind == stored_bytes || m.kind == deflated_bytes) &&
        (m.crc != m.want_crc || m.produced != m.want_size))
        return fail(m);
    m.ended = true;
    return 0;
}

long long read_content(void* context, unsigned char* buf, std::size_t n) {
    member_content& m = *static_cast<member_content*>(context);
    if (m.failed) return -1;
    if (m.ended) return 0;
    block_input& in = *m.in;
    if (m.kind != deflated_bytes) {
        if (m.kind != rest_of_archive && m.left < n) n = static_cast<std::size_t>(m.left);
        if (n == 0) return finish(m);
        long long got = ready(in, 1);
        if (got < 0) return fail(m);
        if (got == 0) return m.kind == rest_of_archive ? finish(m) : fail(m);
        std::size_t k = static_cast<std::size_t>(got) < n ? static_cast<std::size_t>(got) : n;
        std::memcpy(buf, in.buf + in.at, k);
        in.at += k;
        if (m.kind != rest_of_archive) m.left -= k;
        m.taken += k;
        m.produced += k;
        if (m.kind == stored_bytes) m.crc = crc32(m.crc, buf, static_cast<uInt>(k));
        return static_cast<long long>(k);
    }
    if (m.inflate_ended) return finish(m);
    const uInt room = n > (1u << 30) ? (1u << 30) : static_cast<uInt>(n);
    m.z->next_out = buf;
    m.z->avail_out = room;
    while (m.z->avail_out == room) {
        // The compressed bytes ran out before the deflate stream ended: the member is cut short.
        if (m.left == 0) return fail(m);
        long long got = ready(in, 1);
        if (got <= 0) return fail(m);
        std::uint64_t avail = static_cast<std::uint64_t>(got);
        if (avail > m.left) avail = m.left;
        if (avail > (1u << 30)) avail = 1u << 30;
        m.z->next_in = in.buf + in.at;
        m.z->avail_in = static_cast<uInt>(avail);
        const int rc = inflate(m.z, Z_NO_FLUSH);
        const std::uint64_t used = avail - m.z->avail_in;
        in.at += static_cast<std::size_t>(used);
        if (m.left != unknown) m.left -= used;
        m.taken += used;
        if (rc == Z_STREAM_END) {
            m.inflate_ended = true;
            break;
        }
        if (rc != Z_OK) return fail(m);
    }
    const std::size_t k = room - m.z->avail_out;
    m.produced += k;
    m.crc = crc32(m.crc, buf, static_cast<uInt>(k));
    if (k == 0) return finish(m);
    return static_cast<long long>(k);
}

// Reads what the scan left of the member (it stops at a 0x1A), so that the whole is checked.
bool drain(byte_source& content) {
    static unsigned char scratch[1 << 16];
    for (;;) {
        long long r = read_from(content, scratch, sizeof scratch);
        if (r <= 0) return r == 0;
    }
}

// A member's content as the scan takes it, the archive told of each block scanned.
struct noted_content {
    byte_source* from;
    random_source* archive;
};

long long read_noted(void* context, unsigned char* buf, std::size_t n) {
    noted_content& c = *static_cast<noted_content*>(context);
    const long long r = read_from(*c.from, buf, n);
    if (c.archive->scanned != nullptr) c.archive->scanned(c.archive->context);
    return r;
}

// Members from this size on are inflated on a thread of their own while they are scanned
// (where there is more than one processor): below it, starting the thread costs more than the
// overlap gives. The benchmark notes have the measurements.
const std::uint64_t read_ahead_from = 1 << 20;
read_ahead ahead;

zip_package package_named(const unsigned char* name, std::size_t n) {
    if (n == 19 && std::memcmp(name, "[Content_Types].xml", 19) == 0) return office_open_xml;
    if (n == 8 && std::memcmp(name, "mimetype", 8) == 0) return open_document;
    return plain_zip;
}

bool decodable(const zip_entry& e) { return (e.flags & 1) == 0 && (e.method == 0 || e.method == 8); }

// Sets the member's content up to be read from in; false where zlib cannot begin again.
bool begin_content(member_content& m, block_input& in, z_stream& z, const zip_entry& e, content_kind kind, bool checked) {
    m = member_content{&in, &z, kind, kind == rest_of_archive ? unknown : e.compressed, 0, 0, crc32(0, nullptr, 0),
                       false, false, false, checked, e.crc, e.size};
    return kind != deflated_bytes || inflateReset(&z) == Z_OK;
}

// Where the archive's central directory is, from the records at its end; false where there
// is none or it lies outside the file.
bool find_directory(random_source& a, zip_reading& r, zip_directory& d) {
    const std::uint64_t size = static_cast<std::uint64_t>(a.size);
    const std::size_t most_tail = directory_end_size + 0xFFFF;
    const std::size_t tail = size < most_tail ? static_cast<std::size_t>(size) : most_tail;
    if (!read_exact_at(a, r.directory, tail, size - tail)) return false;
    const long long at = find_directory_end(r.directory, tail);
    if (at < 0 || !read_directory_end(r.directory + at, d)) return false;
    std::uint64_t end = size - tail + static_cast<std::uint64_t>(at);
    unsigned char record[zip64_end_size];
    std::uint64_t zip64_at;
    if (end >= zip64_locator_size && read_exact_at(a, record, zip64_locator_size, end - zip64_locator_size) &&
        read_zip64_locator(record, zip64_at)) {
        if (zip64_at > end - zip64_locator_size || end - zip64_locator_size - zip64_at < zip64_end_size) return false;
        if (!read_exact_at(a, record, zip64_end_size, zip64_at) || !read_zip64_end(record, d)) return false;
        end = zip64_at;
    }
    return d.offset <= end && d.size <= end - d.offset;
}

// Calls each(context, entry, name) for each directory entry in order; false where the
// directory is damaged or cannot be read, or where each returns false.
template <typename Each>
bool walk_directory(random_source& a, zip_reading& r, const zip_directory& d, Each each) {
    range_reader range{&a, d.offset, d.offset + d.size};
    byte_source s{read_range, &range};
    block_input in{&s, r.directory, sizeof r.directory, 0, 0, false};
    for (std::uint64_t i = 0; i < d.entries; ++i) {
        zip_entry e;
        if (ready(in, central_entry_size) < static_cast<long long>(central_entry_size)) return false;
        if (!read_central_entry(in.buf + in.at, e)) return false;
        in.at += central_entry_size;
        const std::size_t both = e.name_length + e.extra_length;
        if (ready(in, both) < static_cast<long long>(both)) return false;
        const unsigned char* name = in.buf + in.at;
        if (!apply_zip64_extra(name + e.name_length, e.extra_length, e, true)) return false;
        if (!each(e, name)) return false;
        in.at += both;
        if (!take(in, nullptr, e.comment_length)) return false;
    }
    return true;
}

struct z_session {
    z_stream& z;
    bool begun;
    explicit z_session(z_stream& stream) : z(stream), begun(false) {
        std::memset(&z, 0, sizeof z);
        // -15: raw deflate with a window of 32 KiB, as zip stores it.
        begun = inflateInit2(&z, -15) == Z_OK;
    }
    ~z_session() {
        if (begun) inflateEnd(&z);
    }
};

}  // namespace

bool for_each_zip_member_at(random_source& a, bool (*scan_member)(void*, const zip_member&, byte_source&), void* context,
                            zip_reading& r) {
    zip_directory d;
    if (!find_directory(a, r, d)) return false;
    // The package's kind, from the directory read up to the name that tells it (the first
    // entry, as the packages put it) or to its end; the walk stops early only there.
    zip_package package = plain_zip;
    if (!walk_directory(a, r, d, [&](const zip_entry& e, const unsigned char* name) {
            package = package_named(name, e.name_length);
            return package == plain_zip;
        }) &&
        package == plain_zip)
        return false;
    z_session session(r.z);
    if (!session.begun) return false;
    std::uint64_t all_compressed = 0, last_start = 0, last_end = 0;
    return walk_directory(a, r, d, [&](const zip_entry& e, const unsigned char* name) {
        // The local header, and the member's bytes after it, stand before the directory.
        unsigned char h[local_header_size];
        zip_entry local;
        if (e.offset > d.offset || d.offset - e.offset < local_header_size) return false;
        if (!read_exact_at(a, h, local_header_size, e.offset) || !read_local_header(h, local)) return false;
        const std::uint64_t data = e.offset + local_header_size + local.name_length + local.extra_length;
        if (data > d.offset || e.compressed > d.offset - data) return false;
        // Members that share their bytes make an archive inflate far more than it holds: one
        // that begins inside the one before, or more bytes than the archive has, all told.
        if (e.offset >= last_start && e.offset < last_end) return false;
        last_start = e.offset;
        last_end = data + e.compressed;
        all_compressed += e.compressed;
        if (all_compressed > d.offset) return false;
        range_reader range{&a, data, data + e.compressed};
        byte_source bytes{read_range, &range};
        block_input in{&bytes, r.data, sizeof r.data, 0, 0, false};
        const bool decoded = decodable(e);
        member_content m;
        if (!begin_content(m, in, r.z, e, !decoded ? raw_bytes : e.method == 0 ? stored_bytes : deflated_bytes, true)) return false;
        byte_source content{read_content, &m};
        const bool ahead_begun = decoded && e.size >= read_ahead_from && processor_count() > 1 && read_ahead_begin(ahead, content);
        byte_source read_ahead_content{read_ahead_read, &ahead};
        noted_content noted{ahead_begun ? &read_ahead_content : &content, &a};
        byte_source scanned{read_noted, &noted};
        const zip_member member{name, e.name_length, package, decoded};
        const bool whole = scan_member(context, member, scanned) && (!decoded || drain(scanned));
        if (ahead_begun) read_ahead_end(ahead);
        return whole;
    });
}

bool for_each_zip_member_in(byte_source& a, bool (*scan_member)(void*, const zip_member&, byte_source&), void* context,
                            zip_reading& r) {
    block_input in{&a, r.data, sizeof r.data, 0, 0, false};
    z_session session(r.z);
    if (!session.begun) return false;
    zip_package package = plain_zip;
    for (bool first = true;; first = false) {
        long long got = ready(in, 4);
        if (got < 0) return false;
        if (got == 0) return true;
        if (got < 4) return false;
        const unsigned char* p = in.buf + in.at;
        // The central directory follows the last member.
        if (p[0] == 'P' && p[1] == 'K' && ((p[2] == 1 && p[3] == 2) || (p[2] == 5 && p[3] == 6) || (p[2] == 6 && p[3] == 6))) return true;
        zip_entry e;
        if (ready(in, local_header_size) < static_cast<long long>(local_header_size) || !read_local_header(in.buf + in.at, e)) return false;
        in.at += local_header_size;
        // The name and extra field are kept in the directory block while the member is read.
        unsigned char* const name = r.directory;
        if (!take(in, name, e.name_length + e.extra_length)) return false;
        const unsigned char* extra = name + e.name_length;
        if (!apply_zip64_extra(extra, e.extra_length, e, false)) return false;
        if (first) package = package_named(name, e.name_length);
        const bool after = (e.flags & 8) != 0;  // the CRC and sizes follow the data
        const bool decoded = decodable(e);
        content_kind kind = !decoded ? raw_bytes : e.method == 0 ? stored_bytes : deflated_bytes;
        if (after && kind != deflated_bytes) kind = rest_of_archive;
        member_content m;
        if (!begin_content(m, in, r.z, e, kind, !after)) return false;
        if (after) m.left = unknown;
        byte_source content{read_content, &m};
        const zip_member member{name, e.name_length, package, decoded && kind != rest_of_archive};
        if (!scan_member(context, member, content)) return false;
        if (!drain(content)) return false;
        if (kind == rest_of_archive) return true;
        if (after) {
            // The data descriptor: an optional signature, the CRC-32, the two sizes (8 bytes
            // each where the member has a ZIP64 record).
            const std::size_t width = has_zip64_extra(extra, e.extra_length) ? 8 : 4;
            if (ready(in, 4) < 4) return false;
            const unsigned char* q = in.buf + in.at;
            if (q[0] == 'P' && q[1] == 'K' && q[2] == 7 && q[3] == 8) in.at += 4;
            const std::size_t record = 4 + 2 * width;
            if (ready(in, record) < static_cast<long long>(record)) return false;
            q = in.buf + in.at;
            const std::uint64_t compressed = width == 8 ? le64(q + 4) : le32(q + 4);
            const std::uint64_t size = width == 8 ? le64(q + 12) : le32(q + 8);
            if (le32(q) != m.crc || compressed != m.taken || size != m.produced) return false;
            in.at += record;
        }
    }
}
