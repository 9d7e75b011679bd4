// A stream scanned as a file: recognised by its first bytes, containers opened, text narrowed.
#include "stream_scan.h"

#include "gzip_stream.h"
#include "scan_kernels.h"
#include "tar_members.h"
#include "utf16_text.h"

namespace {

// The block a stream is scanned in, and the inflating of a gzip stream: one of each for each
// depth of containers, made once (one conversion at a time reads a container, on one thread), so
// that no memory need be had while a container is read.
const std::size_t stream_block = 1 << 16;
// A tar archive's members stand one deeper than the archive, which stands inside a gzip stream.
unsigned char blocks[most_container_depth + 2][stream_block];
gzip_stream inflating[most_container_depth];

// A stream's text scanned from its first bytes (have of them in buf) to its end, as bytes or as
// UTF-16 text after its mark.
scan_result scan_text(byte_source& in, unsigned char* buf, std::size_t have, list_output& out) {
    const text_form form = text_form_of(buf, have);
    scan_state s = scan_idle;
    std::size_t skip = form == text_bytes ? 0 : utf16_mark_bytes;
    std::size_t held = 0;  // an odd byte of UTF-16 text, at buf[0], waiting for its other byte
    for (;;) {
        if (form != text_bytes) {
            const narrowed_block narrowed = narrow_block(buf, have, skip, form == text_utf16_be);
            skip = 0;
            held = narrowed.held;
            if (scan_block(s, buf, narrowed.units, out)) return scan_ok;
            if (held != 0) buf[0] = narrowed.odd;
        } else if (scan_block(s, buf, have, out)) {
            return scan_ok;
        }
        if (out.failed) return scan_write_failed;
        long long r = read_from(in, buf + held, stream_block - held);
        if (r < 0) return scan_read_failed;
        if (r == 0) return scan_ok;
        have = held + static_cast<std::size_t>(r);
    }
}

struct member_scan {
    list_output* out;
    int depth;
    scan_result result;
};

bool scan_tar_member(void* context, byte_source& member) {
    member_scan& m = *static_cast<member_scan*>(context);
    m.result = scan_stream(member, *m.out, m.depth, false);
    return m.result == scan_ok;
}

}  // namespace

scan_result scan_stream(byte_source& in, list_output& out, int depth, bool tar_allowed) {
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
        scan_result r = scan_stream(data, out, depth + 1, true);
        gzip_end(g);
        return r;
    }
    if (tar_allowed && is_tar_header(buf, have)) {
        prefixed_source start{buf, have, 0, &in};
        byte_source archive{read_prefixed, &start};
        member_scan m{&out, depth + 1, scan_ok};
        if (!for_each_tar_member(archive, scan_tar_member, &m)) return m.result != scan_ok ? m.result : scan_read_failed;
        return scan_ok;
    }
    if (have == 0) return scan_ok;
    return scan_text(in, buf, have, out);
}
