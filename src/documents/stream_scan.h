// Scanning what a container holds, each file of it as a file of its own: its first bytes tell
// what it is (a gzip stream or zip archive inside, a tar archive, a UTF-16 text, bytes), and its
// addresses go to the one list, in the order they stand.
#ifndef ZANPIKU_STREAM_SCAN_H
#define ZANPIKU_STREAM_SCAN_H

#include "byte_source.h"
#include "scan_machine.h"
#include "url_scanner.h"

// How deep containers are opened inside one another; a container deeper than that is scanned
// as the bytes it is.
const int most_container_depth = 3;

// Scans the stream as a file of its own, at the given depth of containers: a gzip stream is
// inflated and its data scanned as a file, a zip archive's members each as a file or a
// document's parts (both up to most_container_depth), a tar archive inside a gzip stream gives
// each member's content as a file, a UTF-16 text is read as its text, anything else as its bytes.
// The stream is a member of an archive (or inside one) where member is set: an address its
// data ends inside then gets its line end, as the list goes on after it. scan_read_failed where a container is damaged or the bytes cannot be read,
// scan_write_failed where the list cannot be written.
scan_result scan_stream(byte_source& in, list_output& out, int depth, bool tar_allowed, bool member = false);

// Scans a zip archive that can be read at any offset (a source file): each member as a file of
// its own at depth 1, or, in a document (Office Open XML, OpenDocument, EPUB), its XML parts for
// the text a reader sees and the links they hold. Outcomes as scan_stream's.
scan_result scan_zip_at(random_source& archive, list_output& out);

#endif
