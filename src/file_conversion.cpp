// One source file to one list file: the name search and the conversion.
#include "file_conversion.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "path_rules.h"
#include "platform.h"
#include "progress_line.h"
#include "url_scanner.h"

bool fill_buffer(char* buf, std::size_t size, const std::string& path) {
    if (path.size() + 1 > size) return false;
    std::memcpy(buf, path.c_str(), path.size() + 1);
    return true;
}

namespace {

// Puts the candidate numbered number (2 to 99) into buf: the first name's base with the number
// in brackets. Every candidate is formed from the first name, so numbers never pile up.
bool put_candidate(char* buf, std::size_t size, const path_parts& first, int number) {
    path_parts numbered = first;
    std::string base = std::string(first.base) + "(" + std::to_string(number) + ")";
    numbered.base = base;
    return fill_buffer(buf, size, merge_path(numbered, path_separator(), system_lead_bytes()));
}

}  // namespace

pick_result pick_free_name(char* buf, std::size_t size, const path_parts& first, int& number, bool& blocked) {
    for (;;) {
        name_state state = probe_name(buf);
        blocked = state == name_is_blocked;
        if (state != name_is_taken) return name_free;
        if (number >= 99) return names_all_taken;
        if (!put_candidate(buf, size, first, ++number)) return name_too_long;
    }
}

void print_failure(const char* path, console_text words) {
    out_bytes(" ", 1);
    out_path(path);
    out_text(console_texts[words]);
}

unsigned char convert_file(char* buf, std::size_t size) {
    os_file source = open_source(buf);
    if (source == no_file) {
        print_failure(buf, open_failed_text);
        return 1;
    }
    // The buffer is rewritten into list paths; keep the source path for the failure lines.
    const std::string source_path(buf);
    const lead_byte_set& lead = system_lead_bytes();
    if (!fill_buffer(buf, size, change_extension(source_path, "lst", path_separator(), lead))) {
        close_file(source);
        print_failure(source_path.c_str(), open_failed_text);
        return 1;
    }
    const std::string first(buf);
    const path_parts first_parts = split_path(first, lead);
    int number = 1;
    bool blocked = false;
    pick_result picked = pick_free_name(buf, size, first_parts, number, blocked);
    if (picked != name_free) {
        close_file(source);
        print_failure(picked == names_all_taken ? buf : source_path.c_str(), open_failed_text);
        return 1;
    }
    // Something the probe could not read stands at the name (a folder, a dangling link, a file
    // that may not be read), or the folder takes no new file: fail now, before the scan.
    os_file list = blocked ? no_file : create_list(buf);
    if (list == no_file) {
        close_file(source);
        print_failure(buf, open_failed_text);
        return 1;
    }
    progress_line progress = progress_begin(source);
    scan_result scanned = scan_urls(source, list, &progress);
    progress_end(progress);
    if (scanned != scan_ok) {
        // The list never got a name, so nothing of it is left.
        close_list(list);
        close_file(source);
        if (scanned == scan_read_failed)
            print_failure(source_path.c_str(), read_failed_text);
        else
            print_failure(buf, write_failed_text);
        return 1;
    }
    // The list holds every address now, and only now gets its name. A name that appeared
    // during the scan is passed over for the next free one of the same search.
    naming_result named = name_list(list, buf);
    bool fits = true;
    while (named == list_name_taken && number < 99 && fits) {
        fits = put_candidate(buf, size, first_parts, ++number);
        if (fits) named = name_list(list, buf);
    }
    bool closed = close_list(list);
    close_file(source);
    if (named != list_named) {
        print_failure(fits ? buf : source_path.c_str(), open_failed_text);
        return 1;
    }
    if (!closed) {
        // The system may not have stored all of it: a list that may be incomplete is removed.
        remove_file(buf);
        print_failure(buf, write_failed_text);
        return 1;
    }
    return 0;
}
