// Writes the list file the byte-at-a-time model gives for a source: the reference of the
// scripted tests, made without the program. Usage: model_list SOURCE LIST
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "scan_model.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: model_list SOURCE LIST\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "model_list: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string list = model_list_of_file(source);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(list.data(), static_cast<std::streamsize>(list.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "model_list: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
