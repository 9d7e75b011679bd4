// The plain scanner model over a whole file.
#include "scan_model.h"

std::string model_list_file(const std::string& source) {
    std::string list;
    model_state state;
    for (char c : source)
        model_byte(state, static_cast<unsigned char>(c),
                   [&list](const char* bytes, std::size_t n) { list.append(bytes, n); });
    return list;
}

std::string model_text_of_file(const std::string& file) {
    const bool little = file.size() >= 2 && file[0] == '\xFF' && file[1] == '\xFE';
    const bool big = file.size() >= 2 && file[0] == '\xFE' && file[1] == '\xFF';
    if (!little && !big) return file;
    std::string text;
    for (std::size_t i = 2; i + 1 < file.size(); i += 2) {
        const unsigned first = static_cast<unsigned char>(file[i]), second = static_cast<unsigned char>(file[i + 1]);
        // The bytes 41 30 are 0x3041 little-endian, which becomes 0x81; 41 00 is 0x41 and stays
        // that byte.
        const unsigned unit = little ? second << 8 | first : first << 8 | second;
        text += unit < 0x80 ? static_cast<char>(unit) : '\x81';
    }
    return text;
}
