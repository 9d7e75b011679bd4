// Puts files into a defined page-cache state: cache_state cold|read|warm FILE...
// cold: written back and dropped from the page cache, so the next read comes from the disk.
// read: the same, then read once, so the file lies in the cache as one read from the disk does
// (a file just written lies there in small pieces, and reads two to three times slower).
// warm: read once, without dropping first: the pages the system has let go of since come back
// (some machines drop pages of a file left alone for seconds, however much memory is free).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (mode != "cold" && mode != "read" && mode != "warm") {
        std::fprintf(stderr, "usage: cache_state cold|read|warm FILE...\n");
        return 2;
    }
    const bool drop_first = mode != "warm", read_after = mode != "cold";
    int status = 0;
    for (int i = 2; i < argc; ++i)
        if ((drop_first && !drop(argv[i])) || (read_after && !read_once(argv[i]))) status = 1;
    return status;
}
