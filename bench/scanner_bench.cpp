// The scanner alone, in memory, on each corpus: bytes per second for every kernel set, over
// 32 MiB and over one block in the processor's cache.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "corpus.h"
#include "scan_machine.h"

namespace {

bool discard(void*, const unsigned char*, std::size_t) { return true; }

// The corpus scanned in blocks of 256 KiB where it lies in memory, or, with cached, each block
// copied first into one buffer, out of the timing, and scanned there: the bytes then sit in the
// processor's cache, as a block just read does in the program (scanning one block again and
// again instead would let the branch predictor learn it).
void scan_corpus(benchmark::State& st, const std::string& kind, const scan_kernels* kernels, bool cached) {
    std::string corpus;
    make_corpus(kind, 32 << 20, corpus);
    std::vector<unsigned char> buf(1 << 16);
    const auto* data = reinterpret_cast<const unsigned char*>(corpus.data());
    const std::size_t block = 1 << 18;
    std::vector<unsigned char> copy(cached ? block : 0);
    for (auto _ : st) {
        list_output out{buf.data(), buf.size(), 0, discard, nullptr, false};
        scan_state s = scan_idle;
        for (std::size_t at = 0; at < corpus.size(); at += block) {
            std::size_t n = corpus.size() - at < block ? corpus.size() - at : block;
            const unsigned char* bytes = data + at;
            if (cached) {
                st.PauseTiming();
                std::memcpy(copy.data(), bytes, n);
                st.ResumeTiming();
                bytes = copy.data();
            }
            scan_block(s, bytes, n, out, *kernels);
        }
        flush_output(out);
        benchmark::DoNotOptimize(out.used);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(corpus.size()));
}

void register_all() {
    for (const char* kind : {"dense", "sparse", "t", "m", "ftp", "mmm", "cr", "slash", "long", "short"}) {
        for (const scan_kernels* k : available_kernels()) {
            std::string name = std::string("scan/") + kind + "/" + k->name;
            benchmark::RegisterBenchmark(name.c_str(), scan_corpus, std::string(kind), k, false)
                ->Unit(benchmark::kMillisecond);
            std::string cached = std::string("scan_cached/") + kind + "/" + k->name;
            benchmark::RegisterBenchmark(cached.c_str(), scan_corpus, std::string(kind), k, true)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
