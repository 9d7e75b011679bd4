// The least a converter of many small files must do, as a yardstick: for each file named, open
// it, read it to the end, create NAME.lst beside it (never replacing one), write a few bytes,
// close both. No scanning, no naming rules, no messages. With --whole first, the least one that
// keeps every list whole or absent: the list is an unnamed file in the source's folder, named
// with linkat once written.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Creates NAME.lst with its few bytes; false on any error.
bool write_list(const std::string& name, bool whole) {
    if (!whole) {
        int out = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        bool ok = out >= 0 && write(out, "http://x\r\n", 10) == 10;
        return out >= 0 && close(out) == 0 && ok;
    }
    std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    int out = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (out < 0) return false;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", out);
    bool ok = write(out, "http://x\r\n", 10) == 10 && linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    return close(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    static char block[1 << 18];
    const bool whole = argc > 1 && std::strcmp(argv[1], "--whole") == 0;
    int failed = 0;
    for (int i = whole ? 2 : 1; i < argc; ++i) {
        int in = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            ++failed;
            continue;
        }
        while (read(in, block, sizeof block) > 0) {
        }
        std::string name = argv[i];
        std::size_t slash = name.rfind('/'), dot = name.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
        if (!write_list(name + ".lst", whole)) ++failed;
        close(in);
    }
    if (failed > 0) std::fprintf(stderr, "%d failed\n", failed);
    return failed > 0 ? 1 : 0;
}
