// The files inside a tar archive, one after another as the archive holds them: each member's
// content, never its headers.
#ifndef ZANPIKU_TAR_MEMBERS_H
#define ZANPIKU_TAR_MEMBERS_H

#include "byte_source.h"

// Whether a block of 512 bytes is a tar header (POSIX ustar, or GNU tar's "ustar  ", at byte
// 257): a tar archive's first header, whose checksum the reading checks.
bool is_tar_header(const unsigned char* block, std::size_t n);

// Hands the content of each regular file in the archive to scan_member, as a byte_source that
// ends with the member, in archive order; directories, links and the headers that carry long
// names or extended attributes give nothing. False where the archive is damaged (a header whose
// checksum does not match, a member cut short) or cannot be read, or where scan_member returns
// false (it then stops).
bool for_each_tar_member(byte_source& archive, bool (*scan_member)(void* context, byte_source& member), void* context);

#endif
