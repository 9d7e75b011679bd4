// A container source: its bytes read from the file, with the progress line kept by them, and
// scanned through what they hold.
#include "container_scan.h"

#include <atomic>

#include "gzip_stream.h"
#include "progress_line.h"
#include "stream_scan.h"
#include "zip_format.h"

namespace {

// The source file as a stream, after the bytes already read: the progress line counts its bytes;
// a read that comes short where the file ended at its opening ends it, with no read more.
struct file_source {
    os_file file;
    long long done;
    long long size_at_open;
    bool at_end;
    progress_line* progress;
    const list_output* out;
};

long long read_source(void* context, unsigned char* buf, std::size_t n) {
    file_source& f = *static_cast<file_source*>(context);
    if (f.at_end) return 0;
    long long got = read_file(f.file, buf, n);
    if (got <= 0) return got;
    f.done += got;
    if (got < static_cast<long long>(n) && f.done == f.size_at_open) f.at_end = true;
    if (f.progress != nullptr) progress_update(*f.progress, f.done, f.out->found);
    return got;
}

// The source file read at any offset, for a zip archive (maybe on a thread that reads ahead):
// the bytes read are counted, and the progress line shows them as the scan goes on.
struct archive_file {
    os_file file;
    std::atomic<long long> done;
    progress_line* progress;
    const list_output* out;
};

long long read_archive_at(void* context, unsigned char* buf, std::size_t n, long long offset) {
    archive_file& f = *static_cast<archive_file*>(context);
    long long got = read_file_at(f.file, buf, n, offset);
    if (got > 0) f.done += got;
    return got;
}

void show_archive_progress(void* context) {
    archive_file& f = *static_cast<archive_file*>(context);
    if (f.progress != nullptr) progress_update(*f.progress, f.done.load(), f.out->found);
}

}  // namespace

bool is_container(const unsigned char* first, std::size_t n) { return begins_gzip(first, n) || begins_zip(first, n); }

scan_result scan_container(os_file source, const unsigned char* first, std::size_t n, list_output& out,
                           progress_line* progress, long long size_at_open) {
    if (begins_zip(first, n)) {
        // A zip archive is named by its directory at its end: read where its records say, the
        // progress line counting those reads.
        const long long size = file_size(source);
        if (size < 0) return scan_read_failed;
        archive_file file{source, {0}, progress, &out};
        random_source archive{read_archive_at, &file, size, show_archive_progress};
        return scan_zip_at(archive, out);
    }
    file_source file{source, static_cast<long long>(n), size_at_open, static_cast<long long>(n) == size_at_open, progress, &out};
    byte_source rest{read_source, &file};
    prefixed_source start{first, n, 0, &rest};
    byte_source whole{read_prefixed, &start};
    return scan_stream(whole, out, 0, false);
}
