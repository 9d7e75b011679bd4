// Hex dumps for failed byte comparisons, and code page 932 as the system converts it.
#include "test_support.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "scan_model.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

std::string hex_dump(const std::string& bytes) {
    std::string out;
    char cell[24];
    for (std::size_t row = 0; row < bytes.size(); row += 16) {
        std::string text;
        std::snprintf(cell, sizeof cell, "%04zx ", row);
        out += cell;
        for (std::size_t i = row; i < row + 16; ++i) {
            if (i < bytes.size()) {
                unsigned char c = static_cast<unsigned char>(bytes[i]);
                std::snprintf(cell, sizeof cell, " %02x", c);
                out += cell;
                text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
            } else {
                out += "   ";
            }
        }
        out += "  " + text + "\n";
    }
    if (bytes.empty()) out = "(0 bytes)\n";
    return out;
}

::testing::AssertionResult same_bytes(const std::string& input, const std::string& expected,
                                      const std::string& actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\ninput:\n"
                                         << hex_dump(input) << "expected:\n"
                                         << hex_dump(expected) << "actual:\n"
                                         << hex_dump(actual);
}

lead_byte_set shift_jis_lead_bytes() {
    lead_byte_set set{};
    for (int b = 0x81; b <= 0x9F; ++b) set.lead[b] = true;
    for (int b = 0xE0; b <= 0xFC; ++b) set.lead[b] = true;
    // Second bytes: 0x40 to 0x7E and 0x80 to 0xFC.
    for (int b = 0; b < 256; ++b) set.not_second[b] = b < 0x40 || b == 0x7F || b > 0xFC;
    return set;
}

#ifdef _WIN32
std::string to_cp932(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    int m = WideCharToMultiByte(932, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(932, 0, wide.data(), n, &out[0], m, nullptr, nullptr);
    return out;
}
#else
// Where the system has no converter (a static build has no iconv modules, as the aarch64 one run
// under qemu): the characters of the tests' texts (the transcript's and the progress line's), each
// in UTF-8 beside its code-page-932 bytes, written out here; "" for a text with any other.
std::string to_cp932_by_table(const std::string& utf8) {
    static const struct {
        const char* utf8;
        const char* cp932;
    } table[] = {
        {"\xE3\x80\x81", "\x81\x41"}, {"\xE3\x80\x82", "\x81\x42"}, {"\xE3\x81\x82", "\x82\xA0"}, {"\xE3\x81\x84", "\x82\xA2"},
        {"\xE3\x81\x86", "\x82\xA4"}, {"\xE3\x81\x88", "\x82\xA6"}, {"\xE3\x81\x8B", "\x82\xA9"}, {"\xE3\x81\x8C", "\x82\xAA"},
        {"\xE3\x81\x8D", "\x82\xAB"}, {"\xE3\x81\x8F", "\x82\xAD"}, {"\xE3\x81\x91", "\x82\xAF"}, {"\xE3\x81\x93", "\x82\xB1"},
        {"\xE3\x81\x95", "\x82\xB3"}, {"\xE3\x81\x97", "\x82\xB5"}, {"\xE3\x81\x98", "\x82\xB6"}, {"\xE3\x81\x99", "\x82\xB7"},
        {"\xE3\x81\x9A", "\x82\xB8"}, {"\xE3\x81\x9B", "\x82\xB9"}, {"\xE3\x81\x9D", "\x82\xBB"}, {"\xE3\x81\x9F", "\x82\xBD"},
        {"\xE3\x81\xA0", "\x82\xBE"}, {"\xE3\x81\xA1", "\x82\xBF"}, {"\xE3\x81\xA3", "\x82\xC1"}, {"\xE3\x81\xA4", "\x82\xC2"},
        {"\xE3\x81\xA6", "\x82\xC4"}, {"\xE3\x81\xA7", "\x82\xC5"}, {"\xE3\x81\xA8", "\x82\xC6"}, {"\xE3\x81\xA9", "\x82\xC7"},
        {"\xE3\x81\xAA", "\x82\xC8"}, {"\xE3\x81\xAB", "\x82\xC9"}, {"\xE3\x81\xAE", "\x82\xCC"}, {"\xE3\x81\xAF", "\x82\xCD"},
        {"\xE3\x81\xB0", "\x82\xCE"}, {"\xE3\x81\xB5", "\x82\xD3"}, {"\xE3\x81\xB9", "\x82\xD7"}, {"\xE3\x81\xBE", "\x82\xDC"},
        {"\xE3\x81\xBF", "\x82\xDD"}, {"\xE3\x82\x81", "\x82\xDF"}, {"\xE3\x82\x82", "\x82\xE0"}, {"\xE3\x82\x84", "\x82\xE2"},
        {"\xE3\x82\x88", "\x82\xE6"}, {"\xE3\x82\x89", "\x82\xE7"}, {"\xE3\x82\x8A", "\x82\xE8"}, {"\xE3\x82\x8B", "\x82\xE9"},
        {"\xE3\x82\x8C", "\x82\xEA"}, {"\xE3\x82\x8F", "\x82\xED"}, {"\xE3\x82\x92", "\x82\xF0"}, {"\xE3\x82\x93", "\x82\xF1"},
        {"\xE3\x82\xA1", "\x83\x40"}, {"\xE3\x82\xA2", "\x83\x41"}, {"\xE3\x82\xA4", "\x83\x43"}, {"\xE3\x82\xA9", "\x83\x48"},
        {"\xE3\x82\xAA", "\x83\x49"}, {"\xE3\x82\xAD", "\x83\x4C"}, {"\xE3\x82\xAF", "\x83\x4E"}, {"\xE3\x82\xB3", "\x83\x52"},
        {"\xE3\x82\xB8", "\x83\x57"}, {"\xE3\x82\xB9", "\x83\x58"}, {"\xE3\x83\x80", "\x83\x5F"}, {"\xE3\x83\x83", "\x83\x62"},
        {"\xE3\x83\x88", "\x83\x67"}, {"\xE3\x83\x89", "\x83\x68"}, {"\xE3\x83\x90", "\x83\x6F"}, {"\xE3\x83\x91", "\x83\x70"},
        {"\xE3\x83\x95", "\x83\x74"}, {"\xE3\x83\x97", "\x83\x76"}, {"\xE3\x83\xA7", "\x83\x87"}, {"\xE3\x83\xAA", "\x83\x8A"},
        {"\xE3\x83\xAB", "\x83\x8B"}, {"\xE3\x83\xAC", "\x83\x8C"}, {"\xE3\x83\xAD", "\x83\x8D"}, {"\xE3\x83\xB3", "\x83\x93"},
        {"\xE3\x83\xBB", "\x81\x45"}, {"\xE3\x83\xBC", "\x81\x5B"}, {"\xE4\xB8\x80", "\x88\xEA"}, {"\xE4\xB8\x8A", "\x8F\xE3"},
        {"\xE4\xB8\xAD", "\x92\x86"}, {"\xE4\xBA\x86", "\x97\xB9"}, {"\xE4\xBB\xB6", "\x8C\x8F"}, {"\xE4\xBD\x95", "\x89\xBD"},
        {"\xE4\xBD\xBF", "\x8E\x67"}, {"\xE4\xBF\x9D", "\x95\xDB"}, {"\xE5\x85\x83", "\x8C\xB3"}, {"\xE5\x85\xA5", "\x93\xFC"},
        {"\xE5\x87\xBA", "\x8F\x6F"}, {"\xE5\x88\x9D", "\x8F\x89"}, {"\xE5\x89\x8D", "\x91\x4F"}, {"\xE5\x8A\x9B", "\x97\xCD"},
        {"\xE5\x8A\x9F", "\x8C\xF7"}, {"\xE5\x8F\x96", "\x8E\xE6"}, {"\xE5\x90\x8C", "\x93\xAF"}, {"\xE5\x90\x8D", "\x96\xBC"},
        {"\xE5\xA4\x89", "\x95\xCF"}, {"\xE5\xA4\xB1", "\x8E\xB8"}, {"\xE5\xA7\x8B", "\x8E\x6E"}, {"\xE5\xAD\x90", "\x8E\x71"},
        {"\xE5\xAD\x98", "\x91\xB6"}, {"\xE5\xAE\x9A", "\x92\xE8"}, {"\xE5\xB0\xBE", "\x94\xF6"}, {"\xE5\xBC\x95", "\x88\xF8"},
        {"\xE5\xBC\xB5", "\x92\xA3"}, {"\xE5\xBE\x85", "\x91\xD2"}, {"\xE5\xBE\x8C", "\x8C\xE3"}, {"\xE6\x88\x90", "\x90\xAC"},
        {"\xE6\x8A\xBC", "\x89\x9F"}, {"\xE6\x8A\xBD", "\x92\x8A"}, {"\xE6\x8B\xA1", "\x8A\x67"}, {"\xE6\x8C\x87", "\x8E\x77"},
        {"\xE6\x8E\xA2", "\x92\x54"}, {"\xE6\x8F\x9B", "\x8A\xB7"}, {"\xE6\x95\x97", "\x94\x73"}, {"\xE6\x95\xB0", "\x90\x94"},
        {"\xE6\x96\xB9", "\x95\xFB"}, {"\xE6\x97\xA2", "\x8A\xF9"}, {"\xE6\x98\x8E", "\x96\xBE"}, {"\xE6\x9B\xB8", "\x8F\x91"},
        {"\xE6\x9B\xBF", "\x91\xD6"}, {"\xE6\x9C\x80", "\x8D\xC5"}, {"\xE6\x9C\xAB", "\x96\x96"}, {"\xE7\xA4\xBA", "\x8E\xA6"},
        {"\xE7\xA9\xBA", "\x8B\xF3"}, {"\xE7\xAB\xAF", "\x92\x5B"}, {"\xE7\xB5\x82", "\x8F\x49"}, {"\xE8\xA1\x8C", "\x8D\x73"},
        {"\xE8\xA1\xA8", "\x95\x5C"}, {"\xE8\xA6\x8B", "\x8C\xA9"}, {"\xE8\xA9\xB3", "\x8F\xDA"}, {"\xE8\xAA\xAC", "\x90\xE0"},
        {"\xE8\xAA\xAD", "\x93\xC7"}, {"\xE8\xBE\xBC", "\x8D\x9E"}, {"\xE9\x96\x93", "\x8A\xD4"}, {"\xE9\xA0\x86", "\x8F\x87"},
        {"\xEF\xBC\x88", "\x81\x69"}, {"\xEF\xBC\x89", "\x81\x6A"}, {"\xEF\xBD\x9E", "\x81\x60"}
    };
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += utf8[i++];
            continue;
        }
        const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        const std::string c = utf8.substr(i, n);
        bool found = false;
        for (const auto& row : table)
            if (c == row.utf8) {
                out += row.cp932;
                found = true;
                break;
            }
        if (!found) return "";
        i += n;
    }
    return out;
}

std::string to_cp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return to_cp932_by_table(utf8);
    std::string out(utf8.size() * 2 + 1, '\0');
    char* in = const_cast<char*>(utf8.data());
    char* to = &out[0];
    std::size_t in_left = utf8.size(), out_left = out.size();
    std::size_t done = iconv(cd, &in, &in_left, &to, &out_left);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) return "";
    out.resize(out.size() - out_left);
    return out;
}
#endif

std::string source_across_piece_marks() {
    const std::size_t mib = 1 << 20;
    std::string source;
    std::size_t mark = 1;
    const char* const crossing[] = {"http://www.example.com/across/the/mark ", "ftp://x ", "\r\r\r\r\r\r\r\r", "mmmmmmmmmms://m ",
                                    "\x82\xa0ttp://after-a-lead-byte ", "f\rt\rp\r:\r/\r/\rcr "};
    while (source.size() < 24 * mib) {
        std::size_t at = source.size();
        if (at + 600 >= mark * mib) {
            const std::string item = crossing[mark % 6];
            std::size_t before = mark % item.size();
            while (source.size() < mark * mib - before) source += ' ';
            source += item;
            if (mark == 9) source += "ttp://" + std::string(3 * mib, 'q') + " ";  // no boundary for 3 MiB
            ++mark;
            continue;
        }
        source += "\x93\xfa\x96\x7b text ttp://host" + std::to_string(at % 997) + ".example/p?q=" + std::to_string(at) +
                  (at % 3 == 0 ? "\r\n" : " ") + "mail: x";
    }
    return source;
}

namespace {

// How long the model's list is after each byte of a source: the list of the source's first L
// bytes is the first lengths[L] bytes of the whole list, since the scanner writes nothing at
// the end of the data.
std::vector<std::size_t> model_lengths(const std::string& source) {
    std::vector<std::size_t> lengths{0};
    model_state state;
    std::size_t n = 0;
    for (char c : source) {
        model_byte(state, static_cast<unsigned char>(c), [&](const char*, std::size_t k) { n += k; });
        lengths.push_back(n);
    }
    return lengths;
}

}  // namespace

std::string utf16_file(const std::vector<unsigned>& units, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (unsigned u : units) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

namespace {

// data deflated by zlib at its best compression, in the wrapper window_bits asks for (15 + 16
// gzip, -15 none).
std::string deflated(const std::string& data, int window_bits) {
    z_stream z{};
    std::string out;
    if (deflateInit2(&z, 9, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY) != Z_OK) return out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    unsigned char buf[1 << 16];
    int rc;
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = deflate(&z, Z_FINISH);
        out.append(reinterpret_cast<char*>(buf), sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    deflateEnd(&z);
    return out;
}

}  // namespace

std::string gzip_member(const std::string& data) { return deflated(data, 15 + 16); }

std::string tar_archive(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string tar;
    for (const auto& f : files) {
        const bool folder = !f.first.empty() && f.first.back() == '/';
        std::string h(512, '\0');
        f.first.copy(&h[0], f.first.size() < 100 ? f.first.size() : 100);
        std::snprintf(&h[100], 8, "%07o", folder ? 0755 : 0644);
        std::snprintf(&h[108], 8, "%07o", 0);
        std::snprintf(&h[116], 8, "%07o", 0);
        std::snprintf(&h[124], 12, "%011llo", static_cast<unsigned long long>(folder ? 0 : f.second.size()));
        std::snprintf(&h[136], 12, "%011o", 0);
        h[156] = folder ? '5' : '0';
        std::memcpy(&h[257], "ustar\0" "00", 8);
        std::memset(&h[148], ' ', 8);
        unsigned sum = 0;
        for (unsigned char b : h) sum += b;
        std::snprintf(&h[148], 8, "%06o", sum);
        h[155] = ' ';
        tar += h;
        if (!folder) {
            tar += f.second;
            tar += std::string((512 - f.second.size() % 512) % 512, '\0');
        }
    }
    return tar + std::string(1024, '\0');
}

namespace {

std::string le(unsigned long long v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    return s;
}

}  // namespace

std::string zip_archive(const std::vector<zip_file>& files, zip_form form) {
    std::string archive, directory;
    const bool wide = form == zip_zip64, streamed = form == zip_streamed;
    for (const zip_file& f : files) {
        const bool as_is = f.flags != 0 || f.method != 0;
        const unsigned method = as_is ? f.method : f.deflated ? 8 : 0;
        const unsigned flags = f.flags | (streamed ? 8 : 0);
        const std::string data = !as_is && f.deflated ? deflated(f.data, -15) : f.data;
        const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(f.data.data()), static_cast<uInt>(f.data.size()));
        const unsigned long long offset = archive.size();
        const std::string sizes = wide ? le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) : streamed ? le(0, 8) : le(data.size(), 4) + le(f.data.size(), 4);
        const std::string local_extra = wide ? le(1, 2) + le(16, 2) + le(f.data.size(), 8) + le(data.size(), 8) : "";
        archive += "PK" + le(20, 2) + le(flags, 2) + le(method, 2) + le(0, 4) + le(streamed ? 0 : crc, 4) + sizes +
                   le(f.name.size(), 2) + le(local_extra.size(), 2) + f.name + local_extra + data;
        if (streamed) archive += "PK" + le(crc, 4) + le(data.size(), 4) + le(f.data.size(), 4);
        const std::string central_extra =
            wide ? le(1, 2) + le(24, 2) + le(f.data.size(), 8) + le(data.size(), 8) + le(offset, 8) : "";
        directory += "PK" + le(20, 2) + le(20, 2) + le(flags, 2) + le(method, 2) + le(0, 4) + le(crc, 4) +
                     (wide ? le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) : le(data.size(), 4) + le(f.data.size(), 4)) +
                     le(f.name.size(), 2) + le(central_extra.size(), 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) +
                     le(wide ? 0xFFFFFFFF : offset, 4) + f.name + central_extra;
    }
    const unsigned long long at = archive.size();
    archive += directory;
    if (wide) {
        const unsigned long long end64 = archive.size();
        archive += "PK" + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) + le(files.size(), 8) +
                   le(files.size(), 8) + le(directory.size(), 8) + le(at, 8);
        archive += "PK" + le(0, 4) + le(end64, 8) + le(1, 4);
        return archive + "PK" + le(0, 2) + le(0, 2) + le(0xFFFF, 2) + le(0xFFFF, 2) + le(0xFFFFFFFF, 4) +
               le(0xFFFFFFFF, 4) + le(0, 2);
    }
    return archive + "PK" + le(0, 2) + le(0, 2) + le(files.size(), 2) + le(files.size(), 2) +
           le(directory.size(), 4) + le(at, 4) + le(0, 2);
}

std::vector<unsigned> units_of(const std::string& ascii) { return std::vector<unsigned>(ascii.begin(), ascii.end()); }

::testing::AssertionResult list_of_a_prefix(const std::string& source, std::size_t lo, std::size_t hi,
                                            const std::string& list) {
    // A UTF-16 file's first L bytes hold (L - 2) / 2 code units of its text.
    const std::string text = model_text_of_file(source);
    if (text.size() != source.size() || text != source) {
        lo = lo > 2 ? (lo - 2) / 2 : 0;
        hi = hi > 2 ? (hi - 2) / 2 : 0;
    }
    const std::string whole = model_list_file(text);
    const std::vector<std::size_t> lengths = model_lengths(text);
    for (std::size_t l = lo; l <= hi; ++l)
        if (lengths[l] == list.size() && whole.compare(0, list.size(), list) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not the list of the first " << lo << " to " << hi << " bytes:\n"
                                         << hex_dump(list) << "the list of the whole source:\n" << hex_dump(whole);
}

std::vector<const scan_kernels*> fast_kernels() {
    std::vector<const scan_kernels*> sets;
    for (const scan_kernels* k : available_kernels())
        if (k != &plain_kernels) sets.push_back(k);
    return sets;
}
