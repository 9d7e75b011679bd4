// The scanner alone, in memory, on each corpus: bytes per second for every kernel set, over
// 32 MiB and over one block in the processor's cache, beside the least any scan must do there.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"
#include "scan_kernels.h"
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

bool keep(void* context, const unsigned char* bytes, std::size_t n) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

// The least any scan of a corpus must do, as the yardstick of the scans above: read every byte
// of each block once, in the cache as above, and copy each of its lines of the list, with its
// line end, into the list buffer. The lines are found beforehand, out of the timing, by the
// plain scan; the bytes are read as 64-bit words ORed together, a loop the compiler widens to
// the processor's vectors, so that only the reading costs.
void least_scan(benchmark::State& st, const std::string& kind) {
    std::string corpus;
    make_corpus(kind, 32 << 20, corpus);
    const auto* data = reinterpret_cast<const unsigned char*>(corpus.data());
    const std::size_t block = 1 << 18;
    // Each block's lines of the list: where each begins in the list, and how long it is.
    std::string list;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> lines;
    {
        std::vector<unsigned char> buf(1 << 16);
        list_output out{buf.data(), buf.size(), 0, keep, &list, false};
        scan_state s = scan_idle;
        std::size_t from = 0;
        for (std::size_t at = 0; at < corpus.size(); at += block) {
            std::size_t n = corpus.size() - at < block ? corpus.size() - at : block;
            scan_block(s, data + at, n, out, plain_kernels);
            flush_output(out);
            lines.emplace_back();
            for (std::size_t end; (end = list.find("\r\n", from)) != std::string::npos; from = end + 2)
                lines.back().emplace_back(from, end + 2 - from);
        }
    }
    std::vector<unsigned char> buf(1 << 16);
    std::vector<unsigned char> copy(block);
    for (auto _ : st) {
        list_output out{buf.data(), buf.size(), 0, discard, nullptr, false};
        std::uint64_t seen = 0;
        for (std::size_t at = 0, b = 0; at < corpus.size(); at += block, ++b) {
            std::size_t n = corpus.size() - at < block ? corpus.size() - at : block;
            st.PauseTiming();
            std::memcpy(copy.data(), data + at, n);
            st.ResumeTiming();
            std::uint64_t words[8] = {};
            for (std::size_t i = 0; i + 64 <= n; i += 64)
                for (int k = 0; k < 8; ++k) {
                    std::uint64_t w;
                    std::memcpy(&w, copy.data() + i + 8 * k, 8);
                    words[k] |= w;
                }
            for (std::uint64_t w : words) seen |= w;
            for (const auto& line : lines[b]) {
                if (out.capacity - out.used < line.second) flush_output(out);
                std::memcpy(out.buf + out.used, list.data() + line.first, line.second);
                out.used += line.second;
            }
        }
        flush_output(out);
        benchmark::DoNotOptimize(seen);
        benchmark::DoNotOptimize(out.used);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(corpus.size()));
}

void register_all() {
    for (const char* kind : {"dense", "sparse"})
        benchmark::RegisterBenchmark((std::string("least_scan/") + kind).c_str(), least_scan, std::string(kind))
            ->Unit(benchmark::kMillisecond);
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
