// Sources that are containers of what a reader sees: recognised by their first bytes, never by
// their names, and scanned through what they hold.
#ifndef ZANPIKU_CONTAINER_SCAN_H
#define ZANPIKU_CONTAINER_SCAN_H

#include <cstddef>

#include "platform.h"
#include "scan_machine.h"
#include "url_scanner.h"

// Whether a source whose first bytes are these (n of them) is read as a container: a gzip
// stream (1F 8B) or a zip archive (PK 3 4), Office and OpenDocument files and EPUBs among them.
bool is_container(const unsigned char* first, std::size_t n);

// Scans the container source, whose first n bytes (first) are read already, into out (flushed
// by the caller), keeping progress (when given) by the bytes of the source read; size_at_open as
// scan_urls takes it. scan_read_failed where it is damaged or cannot be read.
scan_result scan_container(os_file source, const unsigned char* first, std::size_t n, list_output& out,
                           progress_line* progress, long long size_at_open);

#endif
