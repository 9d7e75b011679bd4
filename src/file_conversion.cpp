// One source file to one list file: double-byte aware path parts, the name search, the conversion.
#include "file_conversion.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "url_scanner.h"

// " %sのオープンに失敗\n", " %sの読み込みに失敗\n", " %sの書き込みに失敗\n" after the path.
const char open_failed_text[] =
    "\x82\xcc\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc9\x8e\xb8\x94\x73\n";
const char read_failed_text[] =
    "\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\n";
const char write_failed_text[] =
    "\x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8\x94\x73\n";

namespace {

// The length of the character at s[i] (of s[0..n)): 2 for a lead byte followed by a second
// byte from 0x01 to 0xFE, else 1.
std::size_t char_length(const char* s, std::size_t i, std::size_t n, const lead_byte_set& lead) {
    unsigned char next = i + 1 < n ? static_cast<unsigned char>(s[i + 1]) : 0;
    return lead.lead[static_cast<unsigned char>(s[i])] && next >= 0x01 && next <= 0xFE ? 2 : 1;
}

// Marks which bytes of s[0..n) are characters of their own (true) and which belong to a
// double-byte character (false), walking from the start as the code page does.
void mark_single_bytes(const char* s, std::size_t n, const lead_byte_set& lead, bool* single) {
    for (std::size_t i = 0; i < n;) {
        std::size_t length = char_length(s, i, n, lead);
        single[i] = length == 1;
        if (length == 2) single[i + 1] = false;
        i += length;
    }
}

void copy_part(char* to, const char* path, std::size_t from, std::size_t until) {
    std::memcpy(to, path + from, until - from);
    to[until - from] = '\0';
}

// True when the last byte of s[0..n) is a slash or backslash standing as a character of its own.
bool ends_in_separator(const char* s, std::size_t n, const lead_byte_set& lead) {
    std::size_t last = 0;  // where the last character begins
    for (std::size_t i = 0; i < n; i += char_length(s, i, n, lead)) last = i;
    return n > 0 && last == n - 1 && (s[n - 1] == '\\' || s[n - 1] == '/');
}

}  // namespace

void split_path(const char* path, path_parts& parts, const lead_byte_set& lead) {
    parts.drive[0] = parts.dir[0] = parts.base[0] = parts.ext[0] = '\0';
    std::size_t n = 0;
    while (n < path_part_size - 1 && path[n] != '\0') ++n;
    bool single[path_part_size];
    mark_single_bytes(path, n, lead, single);
    auto is = [&](std::size_t i, char c) { return single[i] && path[i] == c; };
    auto is_separator = [&](std::size_t i) { return is(i, '\\') || is(i, '/'); };
    bool drive_colon = n >= 2 && is(1, ':');
    // A dot or two dots starting at j name the current or parent folder when the start of the
    // path, a separator or the drive's colon stands before them.
    auto folder_start = [&](std::size_t j) {
        return j == 0 || is_separator(j - 1) || (j == 2 && drive_colon);
    };

    std::size_t cut = n;
    bool in_dir = false;
    bool have_ext = false;
    for (std::size_t k = n;; --k) {
        // k is one past the byte looked at; k == 0 is the start of the path.
        if (k == 0 || (k == 2 && drive_colon)) {
            std::size_t from = k;
            if (!in_dir) {
                copy_part(parts.base, path, from, cut);
                cut = from;
            }
            copy_part(parts.dir, path, from, cut);
            if (k == 2) copy_part(parts.drive, path, 0, 2);
            return;
        }
        std::size_t i = k - 1;
        if (!single[i] || in_dir) continue;
        if (path[i] == '.') {
            bool reference = folder_start(i) || (i >= 1 && is(i - 1, '.') && folder_start(i - 1));
            if (cut == i + 1 && reference) {
                in_dir = true;
            } else if (!have_ext) {
                copy_part(parts.ext, path, i, cut);
                cut = i;
                have_ext = true;
            }
        } else if (path[i] == '\\' || path[i] == '/') {
            copy_part(parts.base, path, i + 1, cut);
            cut = i + 1;
            in_dir = true;
        }
    }
}

bool merge_path(char* out, std::size_t size, const char* drive, const char* dir, const char* base,
                const char* ext, char separator, const lead_byte_set& lead) {
    std::string joined;
    if (drive[0] != '\0') {
        joined += drive[0];
        joined += ':';
    }
    std::size_t dir_length = std::strlen(dir);
    if (dir_length > 0) {
        joined.append(dir, dir_length);
        if (!ends_in_separator(dir, dir_length, lead)) joined += separator;
    }
    joined += base;
    if (ext[0] != '\0') {
        if (ext[0] != '.') joined += '.';
        joined += ext;
    }
    if (joined.size() + 1 > size) return false;
    std::memcpy(out, joined.c_str(), joined.size() + 1);
    return true;
}

bool change_extension(char* buf, std::size_t size, const char* ext) {
    static path_parts parts;
    const lead_byte_set& lead = system_lead_bytes();
    split_path(buf, parts, lead);
    return merge_path(buf, size, parts.drive, parts.dir, parts.base, ext, path_separator(), lead);
}

pick_result pick_free_name(char* buf, std::size_t size) {
    static path_parts parts;
    static char candidate[path_part_size];
    const lead_byte_set& lead = system_lead_bytes();
    split_path(buf, parts, lead);
    for (int number = 2;; ++number) {
        if (!name_taken(buf)) return name_free;
        if (number > 99) return names_all_taken;
        int length = std::snprintf(candidate, sizeof candidate, "%s(%d)", parts.base, number);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof candidate) return name_too_long;
        if (!merge_path(buf, size, parts.drive, parts.dir, candidate, parts.ext, path_separator(),
                        lead))
            return name_too_long;
    }
}

void print_failure(const char* path, const char* words) {
    out_bytes(" ", 1);
    out_bytes(path, std::strlen(path));
    out_text(words);
}

unsigned char convert_file(char* buf, std::size_t size) {
    os_file source = open_source(buf);
    if (source == no_file) {
        print_failure(buf, open_failed_text);
        return 1;
    }
    // The buffer is rewritten into list paths; keep the source path for the failure lines.
    std::string source_path(buf);
    if (!change_extension(buf, size, "lst")) {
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
