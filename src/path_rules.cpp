// Path rules over byte strings: the double-byte aware split, the merge, the new extension.
#include "path_rules.h"

#include <vector>

namespace {

// True when the last byte of s is a slash or backslash standing as a character of its own.
bool ends_in_separator(std::string_view s, const lead_byte_set& lead) {
    std::size_t last = 0;  // where the last character begins
    for (std::size_t i = 0; i < s.size(); i += char_length(s.data(), i, s.size(), lead)) last = i;
    return !s.empty() && last == s.size() - 1 && (s.back() == '\\' || s.back() == '/');
}

}  // namespace

path_parts split_path(std::string_view path, const lead_byte_set& lead) {
    const std::size_t n = path.size();
    // Which bytes stand as characters of their own, walking from the start as the code page does.
    std::vector<bool> single(n, true);
    for (std::size_t i = 0; i < n;) {
        std::size_t length = char_length(path.data(), i, n, lead);
        if (length == 2) single[i] = single[i + 1] = false;
        i += length;
    }
    auto is = [&](std::size_t i, char c) { return single[i] && path[i] == c; };
    auto is_separator = [&](std::size_t i) { return is(i, '\\') || is(i, '/'); };
    bool drive_colon = n >= 2 && is(1, ':');
    // A dot or two dots starting at j name the current or parent folder when the start of the
    // path, a separator or the drive's colon stands before them.
    auto folder_start = [&](std::size_t j) {
        return j == 0 || is_separator(j - 1) || (j == 2 && drive_colon);
    };

    path_parts parts;
    std::size_t cut = n;
    bool in_dir = false;
    bool have_ext = false;
    for (std::size_t k = n;; --k) {
        // k is one past the byte looked at; k == 0 is the start of the path.
        if (k == 0 || (k == 2 && drive_colon)) {
            if (!in_dir) {
                parts.base = path.substr(k, cut - k);
                cut = k;
            }
            parts.dir = path.substr(k, cut - k);
            if (k == 2) parts.drive = path.substr(0, 2);
            return parts;
        }
        std::size_t i = k - 1;
        if (!single[i] || in_dir) continue;
        if (path[i] == '.') {
            // A lone dot names the current folder wherever the name ends after it; two dots name
            // the parent only when they are the whole final component, so that "...html" and
            // "..." are names of their own and their lists stay beside them.
            bool parent = cut == n && i >= 1 && is(i - 1, '.') && folder_start(i - 1);
            if (cut == i + 1 && (folder_start(i) || parent)) {
                in_dir = true;
            } else if (!have_ext) {
                parts.ext = path.substr(i, cut - i);
                cut = i;
                have_ext = true;
            }
        } else if (path[i] == '\\' || path[i] == '/') {
            parts.base = path.substr(i + 1, cut - i - 1);
            cut = i + 1;
            in_dir = true;
        }
    }
}

std::string merge_path(const path_parts& parts, char separator, const lead_byte_set& lead) {
    std::string joined;
    if (!parts.drive.empty()) {
        joined += parts.drive[0];
        joined += ':';
    }
    if (!parts.dir.empty()) {
        joined += parts.dir;
        if (!ends_in_separator(parts.dir, lead)) joined += separator;
    }
    joined += parts.base;
    if (!parts.ext.empty()) {
        if (parts.ext[0] != '.') joined += '.';
        joined += parts.ext;
    }
    return joined;
}

std::string change_extension(std::string_view path, const char* ext, char separator,
                             const lead_byte_set& lead) {
    path_parts parts = split_path(path, lead);
    parts.ext = ext;
    return merge_path(parts, separator, lead);
}
