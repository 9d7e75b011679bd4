// The least a converter of many small files must do, as a yardstick: for each file named, open
// it, read it to the end, create NAME.lst beside it (never replacing one), write a few bytes,
// close both. No scanning, no naming rules, no messages.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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
        std::size_t dot = name.rfind('.');
        name = name.substr(0, dot == std::string::npos ? name.size() : dot) + ".lst";
        int out = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0 || write(out, "http://x\r\n", 10) != 10 || close(out) != 0) ++failed;
        close(in);
    }
    if (failed > 0) std::fprintf(stderr, "%d failed\n", failed);
    return failed > 0 ? 1 : 0;
}
