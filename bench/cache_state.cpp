// Puts files into a defined page-cache state: cache_state cold|read|warm FILE...
// cold: written back and dropped from the page cache, so the next read comes from the disk.
// read: the same, then read once, so the file lies in the cache as one read from the disk does
// (a file just written lies there in small pieces, and reads two to three times slower).
// warm: read once, without dropping first: the pages the system has let go of since come back
// (some machines drop pages of a file left alone for seconds, however much memory is free).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool drop(const char* path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::perror(path);
        return false;
    }
    bool ok = fsync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    if (!ok) std::perror(path);
    return close(fd) == 0 && ok;
}

bool read_once(const char* path) {
    static char block[1 << 20];
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::perror(path);
        return false;
    }
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0) {
    }
    if (n < 0) std::perror(path);
    return close(fd) == 0 && n == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool drop_only = argc >= 3 && std::strcmp(argv[1], "cold") == 0;
    const bool drop_then_read = argc >= 3 && std::strcmp(argv[1], "read") == 0;
    const bool read_only = argc >= 3 && std::strcmp(argv[1], "warm") == 0;
    if (!drop_only && !drop_then_read && !read_only) {
        std::fprintf(stderr, "usage: cache_state cold|read|warm FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 2; i < argc; ++i)
        if ((!read_only && !drop(argv[i])) || (!drop_only && !read_once(argv[i]))) status = 1;
    return status;
}
