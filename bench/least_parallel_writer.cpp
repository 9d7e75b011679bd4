// The floor of one large file's conversion on T processors, as a yardstick: T threads read the
// source in 1 MiB pieces (pread, 128 KiB at a time) while one more thread writes a list of a
// given size beside it (NAME.lst, never replacing one), in order, each piece's share as soon as
// that piece and every one before it are read. No scanning, no naming rules, no messages: the
// least any converter on T processors must do.
// Usage: least_parallel_writer SOURCE LIST_BYTES THREADS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

const long long piece_size = 1 << 20;
const std::size_t read_size = 128 << 10;

struct shared_state {
    int in;
    long long size;
    long long pieces;
    std::atomic<long long> next{0};
    std::unique_ptr<std::atomic<bool>[]> done;
    std::mutex lock;
    std::condition_variable woken;
    std::atomic<bool> failed{false};
};

void reader(shared_state& s) {
    // Page-aligned, as the program's blocks are, so that both read alike (for this program, whose
    // threads never read their blocks, the alignment measured the same as none).
    std::unique_ptr<char[], void (*)(char*)> block(static_cast<char*>(::operator new[](read_size, std::align_val_t(4096))),
                                                  [](char* p) { ::operator delete[](p, std::align_val_t(4096)); });
    for (long long k; (k = s.next++) < s.pieces;) {
        const long long end = (k + 1) * piece_size < s.size ? (k + 1) * piece_size : s.size;
        for (long long at = k * piece_size; at < end;) {
            const std::size_t want = end - at < static_cast<long long>(read_size) ? static_cast<std::size_t>(end - at) : read_size;
            ssize_t got = pread(s.in, block.get(), want, at);
            if (got <= 0) {
                s.failed = true;
                break;
            }
            at += got;
        }
        {
            std::lock_guard<std::mutex> hold(s.lock);
            s.done[k] = true;
        }
        s.woken.notify_one();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: least_parallel_writer SOURCE LIST_BYTES THREADS\n");
        return 2;
    }
    const long long list_bytes = std::atoll(argv[2]);
    const int threads = std::atoi(argv[3]) > 0 ? std::atoi(argv[3]) : 1;
    shared_state s;
    s.in = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (s.in < 0 || fstat(s.in, &st) != 0) return 1;
    s.size = st.st_size;
    s.pieces = (s.size + piece_size - 1) / piece_size;
    s.done.reset(new std::atomic<bool>[static_cast<std::size_t>(s.pieces > 0 ? s.pieces : 1)]());
    std::string name = argv[1];
    std::size_t dot = name.rfind('.');
    name = name.substr(0, dot == std::string::npos ? name.size() : dot) + ".lst";
    int out = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) return 1;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(reader, std::ref(s));
    // The list's bytes: any content will do; its size is what costs.
    std::vector<char> list(1 << 20, 'x');
    long long written = 0;
    for (long long k = 0; k < s.pieces; ++k) {
        {
            std::unique_lock<std::mutex> hold(s.lock);
            s.woken.wait(hold, [&] { return s.done[k].load(); });
        }
        const long long read_so_far = (k + 1) * piece_size < s.size ? (k + 1) * piece_size : s.size;
        const long long due = list_bytes * read_so_far / (s.size > 0 ? s.size : 1);
        while (written < due) {
            long long n = due - written < static_cast<long long>(list.size()) ? due - written : list.size();
            ssize_t put = write(out, list.data(), static_cast<std::size_t>(n));
            if (put <= 0) return 1;
            written += put;
        }
    }
    for (std::thread& t : pool) t.join();
    return close(out) == 0 && close(s.in) == 0 && written == list_bytes && !s.failed ? 0 : 1;
}
