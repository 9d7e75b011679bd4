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

namespace {

// A source no larger than this is scanned before its list's name is looked for: it scans in far
// less time than the progress line waits, so the order cannot be seen, and a free name then
// costs no look of its own (the list's naming finds it free). Larger ones look first, so that a
// name that cannot be had fails at once, not after a long scan.
const long long look_after_scan_max = 1 << 20;

// The line of a name search that gave no name to make the list under: the name it stopped at,
// or the source when the next name would not fit.
void print_search_failure(pick_result picked, const char* name, const std::string& source_path) {
    print_failure(picked == name_too_long ? source_path.c_str() : name, open_failed_text);
}

// The name search before the scan, and the list's creation there; no_file (the failure printed)
// when no list can be made. buf holds the first name and number is 1.
os_file search_then_create(char* buf, std::size_t size, const path_parts& first, int& number,
                           const std::string& source_path) {
    bool blocked = false;
    pick_result picked = pick_free_name(buf, size, first, number, blocked);
    // Something the probe could not read stands at the name (a folder, a dangling link, a file
    // that may not be read), or the folder takes no new file: fail now, before the scan.
    os_file list = picked == name_free && !blocked ? create_list(buf) : no_file;
    if (list == no_file) print_search_failure(picked, buf, source_path);
    return list;
}

}  // namespace

unsigned char convert_file(char* buf, std::size_t size) {
    long long source_size = -1;
    os_file source = open_source(buf, source_size);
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
    const bool looked = source_size < 0 || source_size > look_after_scan_max;
    os_file list = no_file;
    if (looked) {
        list = search_then_create(buf, size, first_parts, number, source_path);
    } else if ((list = create_list(buf)) == no_file) {
        // The folder takes no new file: the search tells which name to report, as it would
        // have before the scan.
        bool blocked = false;
        print_search_failure(pick_free_name(buf, size, first_parts, number, blocked), buf, source_path);
    }
    if (list == no_file) {
        close_file(source);
        return 1;
    }
    progress_line progress = progress_begin(source);
    scan_result scanned = scan_urls(source, list, &progress);
    progress_end(progress);
    // The list holds every address now, and only now gets its name.
    naming_result named = scanned == scan_ok ? name_list(list, buf) : list_name_failed;
    if (!looked && named != list_named) {
        // Nothing was looked at before the scan: the names are searched now, by the same rules,
        // and a name that could not have been had fails as it would have before the scan.
        const int tried = number;
        bool blocked = false;
        pick_result picked = pick_free_name(buf, size, first_parts, number, blocked);
        if (picked != name_free || blocked) {
            close_list(list);
            close_file(source);
            print_search_failure(picked, buf, source_path);
            return 1;
        }
        if (scanned == scan_ok && (named == list_name_taken || number != tried)) named = name_list(list, buf);
    }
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
    bool fits = true;
    // A name that appeared during the scan is passed over for the next free one of the same
    // search.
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
