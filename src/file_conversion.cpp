// One source file to one list file: the name search and the conversion.
#include "file_conversion.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "path_rules.h"
#include "platform.h"
#include "url_scanner.h"

bool fill_buffer(char* buf, std::size_t size, const std::string& path) {
    if (path.size() + 1 > size) return false;
    std::memcpy(buf, path.c_str(), path.size() + 1);
    return true;
}

pick_result pick_free_name(char* buf, std::size_t size) {
    const lead_byte_set& lead = system_lead_bytes();
    // Every candidate is formed from the name as first split, so numbers never pile up.
    const std::string first(buf);
    const path_parts parts = split_path(first, lead);
    for (int number = 2;; ++number) {
        if (!name_taken(buf)) return name_free;
        if (number > 99) return names_all_taken;
        path_parts numbered = parts;
        std::string base = std::string(parts.base) + "(" + std::to_string(number) + ")";
        numbered.base = base;
        if (!fill_buffer(buf, size, merge_path(numbered, path_separator(), lead))) return name_too_long;
    }
}

void print_failure(const char* path, console_text words) {
    out_bytes(" ", 1);
    out_bytes(path, std::strlen(path));
    out_text(console_texts[words]);
}

unsigned char convert_file(char* buf, std::size_t size) {
    os_file source = open_source(buf);
    if (source == no_file) {
        print_failure(buf, open_failed_text);
        return 1;
    }
    // The buffer is rewritten into list paths; keep the source path for the failure lines.
    std::string source_path(buf);
    if (!fill_buffer(buf, size, change_extension(source_path, "lst", path_separator(), system_lead_bytes()))) {
        close_file(source);
        print_failure(source_path.c_str(), open_failed_text);
        return 1;
    }
    pick_result picked = pick_free_name(buf, size);
    if (picked != name_free) {
        close_file(source);
        print_failure(picked == names_all_taken ? buf : source_path.c_str(), open_failed_text);
        return 1;
    }
    os_file list = create_list(buf);
    if (list == no_file) {
        close_file(source);
        print_failure(buf, open_failed_text);
        return 1;
    }
    scan_result scanned = scan_urls(source, list);
    bool list_closed = close_file(list);
    close_file(source);
    if (scanned == scan_ok && list_closed) return 0;
    // An incomplete list file is worse than none: remove it and say which file failed.
    remove_file(buf);
    if (scanned == scan_read_failed)
        print_failure(source_path.c_str(), read_failed_text);
    else
        print_failure(buf, write_failed_text);
    return 1;
}
