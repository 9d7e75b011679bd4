// The plain model as a program, one byte at a time through buffered streams: byte_model SOURCE LIST.
#include <cstdio>

#include "scan_model.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: byte_model SOURCE LIST\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    FILE* out = std::fopen(argv[2], "wb");
    if (in == nullptr || out == nullptr) {
        std::perror("byte_model");
        return 1;
    }
    model_state state;
    auto put = [out](const char* bytes, std::size_t n) { std::fwrite(bytes, 1, n, out); };
    int c;
    while (!state.ended && (c = std::getc(in)) != EOF) model_byte(state, static_cast<unsigned char>(c), put);
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
