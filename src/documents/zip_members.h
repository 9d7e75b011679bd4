// The members of a zip archive, one after another, each as the bytes it holds: named by the
// central directory where the archive can be read at any offset (a source file), by the local
// headers where it can only be read in order (a zip inside a compressed member or a gzip stream).
#ifndef ZANPIKU_ZIP_MEMBERS_H
#define ZANPIKU_ZIP_MEMBERS_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "byte_source.h"

// What kind of package the archive is, told by the names of its members: an Office Open XML
// package holds "[Content_Types].xml"; an OpenDocument file or an EPUB holds "mimetype".
enum zip_package { plain_zip, office_open_xml, open_document };

struct zip_member {
    const unsigned char* name;
    std::size_t name_length;
    zip_package package;
    // Stored or deflated and not encrypted: the content is the member's own bytes. Otherwise
    // it is the bytes the archive holds for it, as they stand.
    bool decoded;
};

// What reading one archive needs, whatever it declares: the inflating and two blocks.
struct zip_reading {
    z_stream z;
    unsigned char data[1 << 18];      // a member's bytes as the archive holds them (read in large blocks)
    unsigned char directory[1 << 17]; // a directory entry, name and extra field included
};

// Hands each member's content to scan_member, as a byte_source that ends with the member, in
// directory order; the member's CRC-32 and size are checked when its content has been read to
// the end (what the scan leaves unread is read then). False where the archive is damaged (no
// directory, a directory or a member outside the file, members that overlap, a member cut
// short, a CRC or size that does not match, data that is no deflate) or cannot be read, or
// where scan_member returns false (it then stops).
bool for_each_zip_member_at(random_source& archive, bool (*scan_member)(void* context, const zip_member& m, byte_source& content),
                            void* context, zip_reading& r);

// The same for an archive read in order from its first local header on. The package is told by
// the first member's name (both kinds put theirs first). A member whose end the local header
// cannot tell (stored or undecoded, with its sizes after its data) gives the rest of the
// archive as its bytes. The archive may end at a member's place; its directory is not read.
bool for_each_zip_member_in(byte_source& archive, bool (*scan_member)(void* context, const zip_member& m, byte_source& content),
                            void* context, zip_reading& r);

#endif
