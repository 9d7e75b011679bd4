// Writes a benchmark corpus: make_corpus KIND MIB OUTPUT.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_corpus KIND MIB OUTPUT\nKIND: %s\n", corpus_kinds);
        return 2;
    }
    std::string out;
    // The shift turns MiB into bytes: 32 becomes 33554432. Text without leading digits reads as 0
    // and gives an empty file.
    if (!make_corpus(argv[1], std::strtoull(argv[2], nullptr, 10) << 20, out)) {
        std::fprintf(stderr, "unknown kind %s\n", argv[1]);
        return 2;
    }
    FILE* f = std::fopen(argv[3], "wb");
    // Closing is checked too, because buffered bytes may be written only then.
    if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
