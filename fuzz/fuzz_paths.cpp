// Fuzz target: splitting and joining paths with any bytes and any lead-byte set. The parts are
// the path's own pieces in order, the same path gives the same result twice, and the list path
// stays in the source's folder: the source's drive and directory, then one name ending in ".lst".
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
        if (lead.lead[static_cast<unsigned char>(s[i])] && next >= 0x01 && next <= 0xFE) {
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
    for (int b = 0; b < 256; ++b) lead.lead[b] = (data[b / 8] >> (b % 8)) & 1;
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
    path_parts listed = parts;
    listed.ext = "lst";
    std::string list = merge_path(listed, separator, lead);
    if (list != change_extension(path, "lst", separator, lead)) std::abort();
    std::string folder = (parts.drive.empty() ? std::string() : std::string(1, parts.drive[0]) + ":") +
                         std::string(parts.dir);
    if (list.compare(0, folder.size(), folder) != 0) std::abort();
    std::vector<bool> single = single_bytes(list, lead);
    std::size_t name = folder.size();
    bool separator_added = !parts.dir.empty() && name < list.size() && single[name] &&
                           (list[name] == '\\' || list[name] == '/');
    if (separator_added) ++name;
    for (std::size_t i = name; i < list.size(); ++i)
        if (single[i] && (list[i] == '\\' || list[i] == '/')) std::abort();
    if (list.size() < 4 || list.compare(list.size() - 4, 4, ".lst") != 0) std::abort();
    return 0;
}
