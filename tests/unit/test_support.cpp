// Hex dumps for failed byte comparisons, and code page 932 as the system converts it.
#include "test_support.h"

#include <cstdio>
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
std::string to_cp932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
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
