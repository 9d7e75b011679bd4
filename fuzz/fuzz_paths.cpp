// Fuzz target: splitting and joining paths with any bytes and any lead-byte set. Nothing is
// written past a buffer, the same path gives the same result twice, and the list path stays
// in the source's folder: the source's drive and directory, then one name ending in ".lst".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_conversion.h"

namespace {

path_parts parts;
path_parts again;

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
    if (path.size() >= path_part_size) path.resize(path_part_size - 1);

    split_path(path.c_str(), parts, lead);
    split_path(path.c_str(), again, lead);
    if (std::strcmp(parts.dir, again.dir) != 0 || std::strcmp(parts.base, again.base) != 0 ||
        std::strcmp(parts.ext, again.ext) != 0 || std::strcmp(parts.drive, again.drive) != 0)
        std::abort();
    // The parts are pieces of the path, in order.
    std::string joined = std::string(parts.drive) + parts.dir + parts.base + parts.ext;
    if (joined != path) std::abort();

    // The list path, in a buffer with room to spare behind its end to catch overruns.
    const std::size_t size_limit = data[32] & 2 ? 1 + data[32] / 4 % 64 : 2 * path_part_size;
    std::vector<char> out(size_limit + 16, '\x7f');
    if (!merge_path(out.data(), size_limit, parts.drive, parts.dir, parts.base, "lst", separator, lead))
        return 0;
    for (std::size_t i = size_limit; i < out.size(); ++i)
        if (out[i] != '\x7f') std::abort();
    std::string list(out.data());
    std::string folder = std::string(parts.drive[0] ? std::string(1, parts.drive[0]) + ":" : "") + parts.dir;
    if (list.compare(0, folder.size(), folder) != 0) std::abort();
    std::vector<bool> single = single_bytes(list, lead);
    std::size_t name = folder.size();
    bool separator_added = parts.dir[0] != '\0' && name < list.size() && single[name] &&
                           (list[name] == '\\' || list[name] == '/');
    if (separator_added) ++name;
    for (std::size_t i = name; i < list.size(); ++i)
        if (single[i] && (list[i] == '\\' || list[i] == '/')) std::abort();
    if (list.size() < 4 || list.compare(list.size() - 4, 4, ".lst") != 0) std::abort();
    return 0;
}
