// Fuzz target: splitting and joining paths with any bytes and any lead-byte set. The parts are
// the path's own pieces in order, and the list path is the source's folder and the list's name,
// both found independently of the splitter: the name is the source's name up to its last dot
// (all of it without one) and ".lst". Splitting the same path twice must give the same parts:
// that catches only undefined behaviour (a read of memory never written), no fault of the rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "path_rules.h"

namespace {

// True for the bytes of s that stand as characters of their own.
std::vector<bool> single_bytes(const std::string& s, const lead_byte_set& lead) {
    std::vector<bool> single(s.size(), true);
    for (std::size_t i = 0; i < s.size();) {
        unsigned char next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
        if (lead.lead[static_cast<unsigned char>(s[i])] && next >= 0x01 && next <= 0xFE && !lead.not_second[next]) {
            single[i] = single[i + 1] = false;
            i += 2;
        } else {
            ++i;
        }
    }
    return single;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 33) return 0;
    lead_byte_set lead{};
    // Any set of lead bytes from 0x80 up: no code page has an ASCII byte lead a character (a lead
    // slash or backslash would make a joined path ambiguous).
    for (int b = 0x80; b < 256; ++b) lead.lead[b] = (data[b / 8] >> (b % 8)) & 1;
    // Any set of ASCII bytes that cannot follow a lead byte ('/' and '\\' among the choices).
    for (int b = 0; b < 0x80; ++b) lead.not_second[b] = (data[b / 8] >> (b % 8)) & 1;
    char separator = data[32] & 1 ? '\\' : '/';
    std::string path(reinterpret_cast<const char*>(data + 33), size - 33);
    path = path.substr(0, std::strlen(path.c_str()));  // up to the first NUL, as C strings are

    path_parts parts = split_path(path, lead);
    path_parts again = split_path(path, lead);
    if (parts.dir != again.dir || parts.base != again.base || parts.ext != again.ext || parts.drive != again.drive)
        std::abort();
    // The parts are pieces of the path, in order.
    std::string joined = std::string(parts.drive) + std::string(parts.dir) + std::string(parts.base) +
                         std::string(parts.ext);
    if (joined != path) std::abort();
    std::string list = change_extension(path, "lst", separator, lead);
    // The source's folder, found without the splitter: everything up to its last separator that
    // stands as a character of its own, or its drive ("C:") when it has none.
    std::vector<bool> source_single = single_bytes(path, lead);
    std::size_t folder_end = path.size() >= 2 && source_single[1] && path[1] == ':' ? 2 : 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (source_single[i] && (path[i] == '\\' || path[i] == '/') && i + 1 > folder_end) folder_end = i + 1;
    std::string folder = path.substr(0, folder_end);
    std::string final_name = path.substr(folder_end);
    // "." and ".." are folders, not files; any other name has its list in its own folder.
    if (final_name != "." && final_name != "..") {
        if (list.compare(0, folder.size(), folder) != 0) std::abort();
        std::vector<bool> single = single_bytes(list, lead);
        std::size_t name = folder.size();
        // A separator may join the folder to the name; a lone dot before it is the same folder.
        if (name < list.size() && single[name] && (list[name] == '\\' || list[name] == '/')) ++name;
        if (name + 1 < list.size() && list[name] == '.' && single[name + 1] &&
            (list[name + 1] == '\\' || list[name + 1] == '/'))
            name += 2;
        for (std::size_t i = name; i < list.size(); ++i)
            if (single[i] && (list[i] == '\\' || list[i] == '/')) std::abort();
        // The name: the source's name up to its last dot that stands as a character of its own,
        // then ".lst"; a name that is a lone dot before that (as "..txt") is the folder itself,
        // so its list is ".lst" there.
        std::size_t dot = final_name.size();
        for (std::size_t i = 0; i < final_name.size(); ++i)
            if (source_single[folder_end + i] && final_name[i] == '.') dot = i;
        std::string base = final_name.substr(0, dot);
        if (list.compare(name, std::string::npos, (base == "." ? "" : base) + ".lst") != 0) std::abort();
    }
    if (list.size() < 4 || list.compare(list.size() - 4, 4, ".lst") != 0) std::abort();
    return 0;
}
