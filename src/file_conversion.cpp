// One source file to one list file, as its steps, and what came of it: open the source, make a
// list without a name, scan, name the list, close; each way of failing tells its one line here.
#include "file_conversion.h"

#include <string>

#include "failure_line.h"
#include "list_naming.h"
#include "platform.h"
#include "progress_line.h"
#include "url_scanner.h"

namespace {

// A source no larger than this is scanned before its list's name is looked for: it scans in far
// less time than the progress line waits, so the order cannot be seen, and a free name then
// costs no look of its own (the list's naming finds it free). Larger ones look first, so that a
// name that cannot be had fails at once, not after a long scan.
const long long look_after_scan_max = 1 << 20;

// Where the naming of one source's list stands: buf holds the name tried last, number its place
// in the table (1 for base.lst); looked tells whether the names were searched before the scan.
// first views first_name: the struct is never copied.
struct list_naming {
    list_naming() = default;
    list_naming(const list_naming&) = delete;
    list_naming& operator=(const list_naming&) = delete;
    char* buf = nullptr;
    std::size_t size = 0;
    std::string source_path;
    std::string first_name;
    path_parts first;
    int number = 1;
    bool looked = false;
};

// Searches from where the naming stands; false, the failure line printed, when the name found
// is not one a list can be made under (all taken, something unreadable stands there: that name
// is told; the next name would not fit: the source is told).
bool search(list_naming& n) {
    bool blocked = false;
    pick_result picked = pick_free_name(n.buf, n.size, n.first, n.number, blocked);
    if (picked == name_free && !blocked) return true;
    print_failure(picked == name_too_long ? n.source_path.c_str() : n.buf, open_failed_text);
    return false;
}

// Makes the list file, with no name yet, for the source in buf (open as source, of source_size
// bytes, -1 when unknown), and rewrites buf into the list's first name. A large source has its
// list's name searched for first; a small one is looked at only after its scan. no_file, the
// failure line printed, when no list can be made.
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

// After the scan: gives the list its name by the table, passing over names taken meanwhile,
// and closes it; or, when the scan failed or no name can be had, closes it nameless (nothing of
// it is left) and prints the failure line. A name that could not have been had is told before
// a read or write failure of the scan, as it would have been before a large source's scan:
// one rule, whichever came first. True when the list stands under its name, whole.
bool name_and_close_list(list_naming& n, os_file list, scan_result scanned) {
    naming_result named = scanned == scan_ok ? name_list(list, n.buf) : list_name_failed;
    if (!n.looked && named != list_named) {
        // Nothing was looked at before the scan: the names are searched now, by the same rules.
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
    // A name that appeared during the scan is passed over for the next free one of the table.
    bool fits = true;
    if (named == list_name_taken) named = name_past_taken(list, n.buf, n.size, n.first, n.number, fits);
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

// The conversion, once its folder is open: as OpenBSD's cat_file reads, each step and its
// failure where it happens.
unsigned char convert_in_folder(char* buf, std::size_t size) {
    long long source_size = -1;
    os_file source = open_source(buf, source_size);
    if (source == no_file) {
        print_failure(buf, open_failed_text);
        return 1;
    }
    list_naming naming;
    os_file list = make_unnamed_list(naming, buf, size, source, source_size);
    if (list == no_file) {
        close_file(source);
        return 1;
    }
    progress_line progress = progress_begin(source);
    scan_result scanned = scan_urls(source, list, &progress, source_size);
    progress_end(progress);
    // The list holds every address now, and only now gets its name.
    bool named = name_and_close_list(naming, list, scanned);
    close_file(source);
    return named ? 0 : 1;
}

}  // namespace

unsigned char convert_file(char* buf, std::size_t size) {
    // The source and its lists stay in the folder its path names now.
    if (!open_conversion_folder(buf)) {
        print_failure(buf, open_failed_text);
        return 1;
    }
    unsigned char result = convert_in_folder(buf, size);
    close_conversion_folder();
    return result;
}
