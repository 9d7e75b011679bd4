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
