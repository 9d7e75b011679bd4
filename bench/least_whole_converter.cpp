// The least a converter of many small files must do when it keeps every list whole or absent,
// as a yardstick: for each file named, open it and read it, make an unnamed file in its folder,
// write a few bytes, give the file its name NAME.lst with linkat (never replacing one), close
// both. No scanning, no naming rules, no messages.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    static char block[1 << 18];
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        int in = open(argv[i], O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            ++failed;
            continue;
        }
        while (read(in, block, sizeof block) > 0) {
        }
        std::string name = argv[i];
        std::size_t slash = name.rfind('/'), dot = name.rfind('.');
        const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
        name += ".lst";
        int out = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", out);
        if (out < 0 || write(out, "http://x\r\n", 10) != 10 ||
            linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            ++failed;
        if (out >= 0 && close(out) != 0) ++failed;
        close(in);
    }
    if (failed > 0) std::fprintf(stderr, "%d failed\n", failed);
    return failed > 0 ? 1 : 0;
}
