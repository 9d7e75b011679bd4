// The benchmark corpora: the same bytes on every run and every machine.
#include "corpus.h"

namespace {

// A small deterministic generator (xorshift), so that corpora are the same everywhere.
unsigned long long state = 0x9E3779B97F4A7C15ull;
unsigned next() {
    // Zero would stay zero under these shifts, so the seed must be nonzero. Each call moves the
    // shared state on, so an added, dropped or reordered call changes the draws that follow.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<unsigned>(state >> 32);
}

// Shift_JIS prose: hiragana, katakana and kanji pairs, with ASCII words and punctuation.
void prose(std::string& out, std::size_t n) {
    static const char* const words[] = {
        "\x82\xb1\x82\xea\x82\xcd",  // これは
        "\x83\x65\x83\x58\x83\x67",  // テスト
        "\x93\xfa\x96\x7b\x8c\xea",  // 日本語
        "\x95\xb6\x8f\xcd",          // 文章
        "\x82\xc5\x82\xb7\x81\x42",  // です。
        "\x83\x74\x83\x40\x83\x43\x83\x8b",  // ファイル
        "time ", "of ", "the ", "matter ", "from ", "system ", "mail: ", "note: "};
    std::size_t start = out.size();
    // Counts only what this call adds and keeps the last word whole: with n = 100 and 99 bytes
    // added, an 8-byte word and CR LF bring it to 109.
    while (out.size() - start < n) {
        out += words[next() % (sizeof words / sizeof words[0])];
        if (next() % 12 == 0) out += "\r\n";
    }
}

std::string address() {
    static const char* const schemes[] = {"http://", "ftp://", "mms://", "ttp://"};
    std::string a = schemes[next() % 4];
    a += "www";
    a += std::to_string(next() % 1000);
    a += ".example.com/path/";
    // The count, 0 to 29, is drawn once, before the letters.
    for (unsigned i = next() % 30; i > 0; --i) a += static_cast<char>('a' + next() % 26);
    a += ".html?id=" + std::to_string(next());
    return a;
}

void dense(std::string& out, std::size_t total) {
    while (out.size() < total) {
        out += "<div class=\"entry\" style=\"color: red; margin: 0\">";
        prose(out, 100 + next() % 300);
        out += "<a href=\"" + address() + "\">";
        prose(out, 20 + next() % 40);
        out += "</a></div>\r\n";
    }
}

void sparse(std::string& out, std::size_t total) {
    while (out.size() < total) {
        prose(out, 90000 + next() % 20000);
        out += " " + address() + " ";
    }
}

void repeat(std::string& out, std::size_t total, const std::string& unit) {
    while (out.size() < total) out += unit;
}

// The dense corpus's text as UTF-16 (little-endian, with its mark) until that holds total bytes,
// and the same text in Shift_JIS: each single byte a code unit of its own, each double-byte
// character a kanji's.
void dense_as_utf16(std::size_t total, std::string& sjis, std::string& utf16) {
    utf16 = "\xFF\xFE";
    std::size_t done = 0;
    while (utf16.size() < total) {
        dense(sjis, sjis.size() + 4096);
        while (done < sjis.size() && utf16.size() < total) {
            const unsigned char b = static_cast<unsigned char>(sjis[done]);
            const bool lead = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && done + 1 < sjis.size();
            const unsigned unit = lead ? 0x4E00 + ((b << 8 | static_cast<unsigned char>(sjis[done + 1])) & 0x0FFF) : b;
            done += lead ? 2 : 1;
            utf16 += static_cast<char>(unit & 0xFF);
            utf16 += static_cast<char>(unit >> 8);
        }
    }
    sjis.resize(done);
    utf16.resize(total & ~static_cast<std::size_t>(1));
}

// A web server's access log: a line a request, four in five with the address of the page that
// referred it.
void access_log(std::string& out, std::size_t total) {
    while (out.size() < total) {
        const unsigned n = next();
        out += "203.0.113." + std::to_string(n % 256) + " - - [05/Jan/2027:09:" + std::to_string(10 + n % 50) +
               ":00 +0900] \"GET /page/" + std::to_string(next() % 100000) + " HTTP/1.1\" 200 " +
               std::to_string(next() % 99999) + " \"";
        if (next() % 5 != 0)
            out += "http://www" + std::to_string(next() % 1000) + ".example.com/p/" + std::to_string(next() % 1000000) + ".html";
        else
            out += "-";
        out += "\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n";
    }
}

}  // namespace

bool make_corpus(const std::string& kind, std::size_t total, std::string& out) {
    state = 0x9E3779B97F4A7C15ull;
    out.clear();
    out.reserve(total + 4096);
    if (kind == "dense") dense(out, total);
    else if (kind == "sparse") sparse(out, total);
    else if (kind == "t") repeat(out, total, "t");
    else if (kind == "m") repeat(out, total, "m");
    else if (kind == "ftp") repeat(out, total, "ftp:/");
    else if (kind == "mmm") repeat(out, total, "mmm:");
    else if (kind == "cr") repeat(out, total, "\r");
    else if (kind == "slash") repeat(out, total, "/");
    else if (kind == "long") {
        out = "mms://";
        repeat(out, total, "abcdefghijklmnop");
    }
    else if (kind == "short") repeat(out, total, "ftp://a ");
    else if (kind == "log") access_log(out, total);
    else if (kind == "utf16" || kind == "utf16_sjis") {
        std::string sjis, utf16;
        dense_as_utf16(total, sjis, utf16);
        out = kind == "utf16" ? utf16 : sjis;
        return true;
    }
    else return false;
    out.resize(total);
    return true;
}

