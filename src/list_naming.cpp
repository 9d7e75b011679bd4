// A list file's name by the naming table, given without replacing anything, and the failure
// line for each way of not getting one.
#include "list_naming.h"

#include <cstring>

#include "failure_line.h"

bool fill_buffer(char* buf, std::size_t size, const std::string& path) {
    if (path.size() + 1 > size) return false;
    std::memcpy(buf, path.c_str(), path.size() + 1);
    return true;
}

namespace {

// A source no larger than this is scanned before its list's name is looked for: it scans in far
// less time than the progress line waits, so the order cannot be seen, and a free name then
// costs no look of its own (the list's naming finds it free). Larger ones look first, so that a
// name that cannot be had fails at once, not after a long scan.
const long long look_after_scan_max = 1 << 20;

// Puts the candidate numbered number (2 to 99) into buf: the first name's base with the number
// in brackets. Every candidate is formed from the first name, so numbers never pile up.
bool put_candidate(char* buf, std::size_t size, const path_parts& first, int number) {
    path_parts numbered = first;
    std::string base = std::string(first.base) + "(" + std::to_string(number) + ")";
    numbered.base = base;
    return fill_buffer(buf, size, merge_path(numbered, path_separator(), system_lead_bytes()));
}

// The line of a name search that gave no name to make the list under: the name it stopped at,
// or the source when the next name would not fit.
void print_search_failure(const list_naming& n, pick_result picked) {
    print_failure(picked == name_too_long ? n.source_path.c_str() : n.buf, open_failed_text);
}

// Searches from where the naming stands; false, the failure line printed, when the name found
// is not one a list can be made under (all taken, too long, something unreadable stands there).
bool search(list_naming& n) {
    bool blocked = false;
    pick_result picked = pick_free_name(n.buf, n.size, n.first, n.number, blocked);
    if (picked == name_free && !blocked) return true;
    print_search_failure(n, picked);
    return false;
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

os_file make_unnamed_list(list_naming& n, char* buf, std::size_t size, os_file source, long long source_size) {
    n.buf = buf;
    n.size = size;
    // The buffer is rewritten into list paths; the source path stays for the failure lines.
    n.source_path = buf;
    const lead_byte_set& lead = system_lead_bytes();
    if (!fill_buffer(buf, size, change_extension(n.source_path, "lst", path_separator(), lead))) {
        print_failure(n.source_path.c_str(), open_failed_text);
        return no_file;
    }
    n.first_name = buf;
    n.first = split_path(n.first_name, lead);
    n.number = 1;
    n.looked = source_size < 0 || source_size > look_after_scan_max;
    if (n.looked && !search(n)) return no_file;
    os_file list = create_list(buf, source);
    if (list != no_file) return list;
    if (n.looked) {
        // The folder takes no new file.
        print_failure(buf, open_failed_text);
    } else if (search(n)) {
        // The search tells which name to report, as it would have before the scan.
        print_failure(buf, open_failed_text);
    }
    return no_file;
}

bool name_and_close_list(list_naming& n, os_file list, scan_result scanned) {
    naming_result named = scanned == scan_ok ? name_list(list, n.buf) : list_name_failed;
    if (!n.looked && named != list_named) {
        // Nothing was looked at before the scan: the names are searched now, by the same rules,
        // and a name that could not have been had fails as it would have before the scan.
        const int tried = n.number;
        if (!search(n)) {
            close_list(list);
            return false;
        }
        if (scanned == scan_ok && (named == list_name_taken || n.number != tried)) named = name_list(list, n.buf);
    }
    if (scanned != scan_ok) {
        // The list never got a name, so nothing of it is left.
        close_list(list);
        if (scanned == scan_read_failed)
            print_failure(n.source_path.c_str(), read_failed_text);
        else
            print_failure(n.buf, write_failed_text);
        return false;
    }
    // A name that appeared during the scan is passed over for the next free one of the same
    // search.
    bool fits = true;
    while (named == list_name_taken && n.number < 99 && fits) {
        fits = put_candidate(n.buf, n.size, n.first, ++n.number);
        if (fits) named = name_list(list, n.buf);
    }
    bool closed = close_list(list);
    if (named != list_named) {
        print_failure(fits ? n.buf : n.source_path.c_str(), open_failed_text);
        return false;
    }
    if (!closed) {
        // The system may not have stored all of it: a list that may be incomplete is removed.
        remove_file(n.buf);
        print_failure(n.buf, write_failed_text);
        return false;
    }
    return true;
}
