// A list file's name by the naming table, and the search for a free one.
#include "list_naming.h"

#include <cstring>

bool fill_buffer(char* buf, std::size_t size, const std::string& path) {
    if (path.size() + 1 > size) return false;
    std::memcpy(buf, path.c_str(), path.size() + 1);
    return true;
}

bool put_candidate(char* buf, std::size_t size, const path_parts& first, int number) {
    path_parts numbered = first;
    std::string base = std::string(first.base) + "(" + std::to_string(number) + ")";
    numbered.base = base;
    return fill_buffer(buf, size, merge_path(numbered, path_separator(), system_lead_bytes()));
}

pick_result pick_free_name(char* buf, std::size_t size, const path_parts& first, int& number, bool& blocked) {
    for (;;) {
        name_state state = probe_name(buf);
        blocked = state == name_is_blocked;
        if (state != name_is_taken) return name_free;
        if (number >= 99) return names_all_taken;
        if (!put_candidate(buf, size, first, ++number)) return name_too_long;
    }
}

naming_result name_past_taken(os_file list, char* buf, std::size_t size, const path_parts& first, int& number,
                              bool& fits) {
    naming_result named = list_name_taken;
    fits = true;
    while (named == list_name_taken && number < 99 && fits) {
        fits = put_candidate(buf, size, first, ++number);
        if (fits) named = name_list(list, buf);
    }
    return named;
}
