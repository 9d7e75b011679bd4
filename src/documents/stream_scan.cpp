// A stream scanned as a file: recognised by its first bytes, containers opened, text narrowed.
#include "stream_scan.h"

#include <cstring>

#include "gzip_stream.h"
#include "scan_kernels.h"
#include "tar_members.h"
#include "utf16_text.h"
#include "xml_text.h"
#include "zip_format.h"
#include "zip_members.h"

namespace {

// The block a stream is scanned in, and the inflating of a gzip stream: one of each for each
// depth of containers, made once (one conversion at a time reads a container, on one thread), so
// that no memory need be had while a container is read.
const std::size_t stream_block = 1 << 16;
// A tar archive's members stand one deeper than the archive, which stands inside a gzip stream.
unsigned char blocks[most_container_depth + 2][stream_block];
gzip_stream inflating[most_container_depth];
zip_reading unzipping[most_container_depth];
// The XML parts of documents stand one deeper than their archive.
xml_text xml_parts[most_container_depth + 1];

// A stream's text scanned from its first bytes (have of them in buf) to its end, as bytes or as
// UTF-16 text after its mark. The text of an archive's member ends with the member: an address
// it ends inside, at its end or at a 0x1A, gets its line end there.
scan_result scan_text(byte_source& in, unsigned char* buf, std::size_t have, text_form form, bool member, list_output& out) {
    scan_state s = scan_idle;
    // Scans n bytes at p: true where the data ended there at a 0x1A.
    auto scan = [&](const unsigned char* p, std::size_t n) {
        if (!member) return scan_block(s, p, n, out);
        const void* mark = std::memchr(p, 0x1A, n);
        scan_block(s, p, mark == nullptr ? n : static_cast<std::size_t>(static_cast<const unsigned char*>(mark) - p), out);
        return mark != nullptr;
    };
    std::size_t skip = form == text_bytes ? 0 : utf16_mark_bytes;
    std::size_t held = 0;  // an odd byte of UTF-16 text, at buf[0], waiting for its other byte
    for (;;) {
        bool ended;
        if (form != text_bytes) {
            const narrowed_block narrowed = narrow_block(buf, have, skip, form == text_utf16_be);
            skip = 0;
            held = narrowed.held;
            ended = scan(buf, narrowed.units);
            if (held != 0) buf[0] = narrowed.odd;
        } else {
            ended = scan(buf, have);
        }
        long long r = 0;
        if (!ended && !out.failed) r = read_from(in, buf + held, stream_block - held);
        if (r < 0) return scan_read_failed;
        if (r == 0) {
            if (member) end_file_data(s, out);
            return out.failed ? scan_write_failed : scan_ok;
        }
        have = held + static_cast<std::size_t>(r);
    }
}

struct member_scan {
    list_output* out;
    int depth;
    scan_result result;
};

// How a walk over an archive's members ended: a member's own failure (a write, a read deeper
// down), or else the archive's, which is one that cannot be read.
scan_result archive_outcome(bool whole, const member_scan& m) {
    if (whole) return scan_ok;
    return m.result != scan_ok ? m.result : scan_read_failed;
}

bool scan_tar_member(void* context, byte_source& member) {
    member_scan& m = *static_cast<member_scan*>(context);
    m.result = scan_stream(member, *m.out, m.depth, false, true);
    return m.result == scan_ok;
}

bool ends_with(const zip_member& m, const char* suffix) {
    std::size_t n = 0;
    while (suffix[n] != '\0') ++n;
    if (m.name_length < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = m.name[m.name_length - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        if (c != static_cast<unsigned char>(suffix[i])) return false;
    }
    return true;
}

// How a member of a document is read: its XML parts for the text a reader sees (by the names
// the package gives them), anything else as a file of its own (-1).
int xml_reading_of(const zip_member& m) {
    if (m.package == office_open_xml) {
        if (ends_with(m, ".rels")) return xml_relationships;
        if (ends_with(m, ".xml") || ends_with(m, ".vml")) return xml_office;
    } else if (m.package == open_document) {
        const char* const parts[] = {".xml", ".xhtml", ".html", ".htm", ".opf", ".ncx"};
        for (const char* suffix : parts)
            if (ends_with(m, suffix)) return xml_markup;
    }
    return -1;
}

// A stream scanned as the bytes it is, whatever its first bytes (read a block at a time: the
// text of an XML part is given in large reads).
scan_result scan_bytes_of(byte_source& in, list_output& out, int depth) {
    unsigned char* const buf = blocks[depth];
    long long got = read_from(in, buf, stream_block);
    if (got <= 0) return got < 0 ? scan_read_failed : scan_ok;
    return scan_text(in, buf, static_cast<std::size_t>(got), text_bytes, true, out);
}

bool scan_zip_member(void* context, const zip_member& member, byte_source& content) {
    member_scan& m = *static_cast<member_scan*>(context);
    const int reading = xml_reading_of(member);
    if (!member.decoded) {
        // Encrypted, or compressed some other way: its bytes, as any file's.
        m.result = scan_bytes_of(content, *m.out, m.depth);
    } else if (reading >= 0) {
        xml_text& x = xml_parts[m.depth];
        xml_text_begin(x, content, static_cast<xml_reading>(reading));
        byte_source text{xml_text_read, &x};
        m.result = scan_bytes_of(text, *m.out, m.depth);
    } else {
        m.result = scan_stream(content, *m.out, m.depth, false, true);
    }
    return m.result == scan_ok;
}

}  // namespace

scan_result scan_stream(byte_source& in, list_output& out, int depth, bool tar_allowed, bool member) {
    unsigned char* const buf = blocks[depth];
    // Enough of the start to tell what the stream is: a tar header is 512 bytes.
    long long got = read_fully(in, buf, 512);
    if (got < 0) return scan_read_failed;
    const std::size_t have = static_cast<std::size_t>(got);
    if (depth < most_container_depth && begins_gzip(buf, have)) {
        prefixed_source start{buf, have, 0, &in};
        byte_source compressed{read_prefixed, &start};
        gzip_stream& g = inflating[depth];
        if (!gzip_begin(g, compressed)) return scan_read_failed;
        byte_source data{gzip_read, &g};
        scan_result r = scan_stream(data, out, depth + 1, true, member);
        gzip_end(g);
        return r;
    }
    if (depth < most_container_depth && begins_zip(buf, have)) {
        prefixed_source start{buf, have, 0, &in};
        byte_source archive{read_prefixed, &start};
        member_scan m{&out, depth + 1, scan_ok};
        return archive_outcome(for_each_zip_member_in(archive, scan_zip_member, &m, unzipping[depth]), m);
    }
    if (tar_allowed && is_tar_header(buf, have)) {
        prefixed_source start{buf, have, 0, &in};
        byte_source archive{read_prefixed, &start};
        member_scan m{&out, depth + 1, scan_ok};
        return archive_outcome(for_each_tar_member(archive, scan_tar_member, &m), m);
    }
    if (have == 0) return scan_ok;
    return scan_text(in, buf, have, text_form_of(buf, have), member, out);
}

scan_result scan_zip_at(random_source& archive, list_output& out) {
    member_scan m{&out, 1, scan_ok};
    return archive_outcome(for_each_zip_member_at(archive, scan_zip_member, &m, unzipping[0]), m);
}
