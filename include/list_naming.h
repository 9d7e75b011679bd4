// A list file's name: base.lst, else the first free of base(2).lst to base(99).lst, given
// without ever replacing anything, and the failure line each way of not getting one calls for.
#ifndef ZANPIKU_LIST_NAMING_H
#define ZANPIKU_LIST_NAMING_H

#include <cstddef>
#include <string>

#include "path_rules.h"
#include "platform.h"
#include "url_scanner.h"

// Puts path and its NUL into buf (size bytes); false, with buf unchanged, when it does not fit.
bool fill_buffer(char* buf, std::size_t size, const std::string& path);

// What the name search found.
enum pick_result { name_free = 0, names_all_taken = 1, name_too_long = 2 };
// Searches base.lst, base(2).lst ... base(99).lst for the first name not taken, from the
// candidate numbered number in buf (1 for the plain name, whose parts are first). buf and
// number then hold that name, or the last one tried; blocked tells whether something that is
// not a readable file stands at the name found (the list cannot be made there).
pick_result pick_free_name(char* buf, std::size_t size, const path_parts& first, int& number, bool& blocked);

// Where the naming of one source's list stands: buf holds the name tried last, number its place
// in the table (1 for base.lst); looked tells whether the names were searched before the scan.
struct list_naming {
    char* buf;
    std::size_t size;
    std::string source_path;
    std::string first_name;
    path_parts first;
    int number;
    bool looked;
};

// Makes the list file, with no name yet, for the source in buf (open as source, of source_size
// bytes, -1 when unknown), and rewrites buf into the list's first name. A large source has its
// list's name searched for first, so that a name that cannot be had fails before a long scan; a
// small one is looked at only after its scan, where a free name costs no look of its own.
// no_file, the failure line printed, when no list can be made.
os_file make_unnamed_list(list_naming& naming, char* buf, std::size_t size, os_file source, long long source_size);

// After the scan: gives the list its name by the table, passing over names taken meanwhile,
// and closes it; or, when the scan failed or no name can be had, closes it nameless (nothing of
// it is left) and prints the failure line. True when the list stands under its name, whole.
bool name_and_close_list(list_naming& naming, os_file list, scan_result scanned);

#endif
