// The floor of one large file's conversion, as a yardstick: one thread reads the source in 1 MiB
// blocks and writes a list of a given size beside it (NAME.lst, never replacing one), in
// proportion as it reads, with plain read and write. Nothing any converter could leave out:
// no scanning, no naming rules, no messages.
// Usage: least_writer SOURCE LIST_BYTES
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: least_writer SOURCE LIST_BYTES\n");
        return 2;
    }
    const long long list_bytes = std::atoll(argv[2]);
    int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) return 1;
    std::string name = argv[1];
    std::size_t dot = name.rfind('.');
    name = name.substr(0, dot == std::string::npos ? name.size() : dot) + ".lst";
    int out = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) return 1;
    static char block[1 << 20];
    // The list's bytes: any content will do; its size is what costs.
    std::vector<char> list(1 << 20, 'x');
    const long long total = st.st_size > 0 ? static_cast<long long>(st.st_size) : 1;
    long long read_so_far = 0, written = 0;
    for (ssize_t got; (got = read(in, block, sizeof block)) > 0;) {
        read_so_far += got;
        // Written so far: the share of the list that the share read of the source stands for.
        long long due = read_so_far >= total ? list_bytes : list_bytes * read_so_far / total;
        while (written < due) {
            long long n = due - written < static_cast<long long>(list.size()) ? due - written : list.size();
            ssize_t put = write(out, list.data(), static_cast<std::size_t>(n));
            if (put <= 0) return 1;
            written += put;
        }
    }
    return close(out) == 0 && close(in) == 0 && written == list_bytes ? 0 : 1;
}
