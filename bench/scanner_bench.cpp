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

void scan_corpus(benchmark::State& st, const std::string& kind, const scan_kernels* kernels) {
    std::string corpus;
    make_corpus(kind, 32 << 20, corpus);
    std::vector<unsigned char> buf(1 << 16);
    const auto* data = reinterpret_cast<const unsigned char*>(corpus.data());
    const std::size_t block = 1 << 18;
    for (auto _ : st) {
        list_output out{buf.data(), buf.size(), 0, discard, nullptr, false};
        scan_state s = scan_idle;
        for (std::size_t at = 0; at < corpus.size(); at += block)
            scan_block(s, data + at, corpus.size() - at < block ? corpus.size() - at : block, out, *kernels);
        flush_output(out);
        benchmark::DoNotOptimize(out.used);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(corpus.size()));
}

// Each block of 256 KiB copied first into one buffer, out of the timing, and scanned there: the
// bytes sit in the processor's cache, as a block just read does in the program (scanning one
// block again and again would let the branch predictor learn it).
void scan_cached_blocks(benchmark::State& st, const std::string& kind, const scan_kernels* kernels) {
    std::string corpus;
    make_corpus(kind, 32 << 20, corpus);
    std::vector<unsigned char> buf(1 << 16);
    const std::size_t block = 1 << 18;
    std::vector<unsigned char> cached(block);
    for (auto _ : st) {
        list_output out{buf.data(), buf.size(), 0, discard, nullptr, false};
        scan_state s = scan_idle;
        for (std::size_t at = 0; at < corpus.size(); at += block) {
            std::size_t n = corpus.size() - at < block ? corpus.size() - at : block;
            st.PauseTiming();
            std::memcpy(cached.data(), corpus.data() + at, n);
            st.ResumeTiming();
            scan_block(s, cached.data(), n, out, *kernels);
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
            benchmark::RegisterBenchmark(name.c_str(), scan_corpus, std::string(kind), k)
                ->Unit(benchmark::kMillisecond);
            std::string cached = std::string("scan_cached/") + kind + "/" + k->name;
            benchmark::RegisterBenchmark(cached.c_str(), scan_cached_blocks, std::string(kind), k)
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
