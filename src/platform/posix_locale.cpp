// The locale on POSIX: its code set, read once at the start, and what follows from it: the
// lead-byte set of paths, whether texts go out in UTF-8, and which characters of names are
// escaped on a terminal.
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include "platform.h"
#include "posix_console.h"

namespace {

lead_byte_set lead_bytes;
// The texts go out in UTF-8 (any locale but a Shift_JIS one), once the locale has been read;
// before that, as their code-page-932 bytes.
bool texts_as_utf8 = false;
// What names shown on a terminal have escaped beyond the C0 controls: wherever the texts go out
// in UTF-8 the terminal reads UTF-8, so its C1 controls and direction overrides; in a
// single-byte locale that is not UTF-8 (C, POSIX, Latin-1) also stray bytes 0x80 to 0x9F.
control_set name_controls = c0_only;

bool code_set_is(const char* set, const char* const* names) {
    for (; *names != nullptr; ++names)
        if (strcasecmp(set, *names) == 0) return true;
    return false;
}

void set_lead_range(int from, int to) {
    for (int b = from; b <= to; ++b) lead_bytes.lead[b] = true;
}

// The second bytes a code set allows, as ranges; every other byte after a lead byte stands alone.
struct byte_range {
    int from, to;
};
template <std::size_t N>
void set_second_ranges(const byte_range (&ranges)[N]) {
    for (int b = 0; b < 256; ++b) lead_bytes.not_second[b] = true;
    for (const byte_range& r : ranges)
        for (int b = r.from; b <= r.to; ++b) lead_bytes.not_second[b] = false;
}

}  // namespace

// setlocale and nl_langinfo are made directly: a locale that cannot be had leaves the C locale,
// whose code set is read as any other.
void read_locale() {
    setlocale(LC_CTYPE, "");
    const char* set = nl_langinfo(CODESET);
    if (set == nullptr) set = "";
    static const char* const utf8[] = {"UTF-8", "UTF8", nullptr};
    static const char* const shift_jis[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932",
                                            "WINDOWS-31J", "MS_KANJI", nullptr};
    static const char* const gbk[] = {"GBK", "CP936", nullptr};
    static const char* const big5[] = {"BIG5", "BIG5-HKSCS", "CP950", nullptr};
    static const char* const uhc[] = {"UHC", "CP949", nullptr};
    const bool is_shift_jis = code_set_is(set, shift_jis);
    texts_as_utf8 = !is_shift_jis;
    if (is_shift_jis) {
        set_lead_range(0x81, 0x9F);
        set_lead_range(0xE0, 0xFC);
        set_second_ranges({{0x40, 0x7E}, {0x80, 0xFC}});
    } else if (code_set_is(set, gbk)) {
        set_lead_range(0x81, 0xFE);
        set_second_ranges({{0x40, 0x7E}, {0x80, 0xFE}});
    } else if (code_set_is(set, big5)) {
        set_lead_range(0x81, 0xFE);
        set_second_ranges({{0x40, 0x7E}, {0xA1, 0xFE}});
    } else if (code_set_is(set, uhc)) {
        set_lead_range(0x81, 0xFE);
        set_second_ranges({{0x41, 0x5A}, {0x61, 0x7A}, {0x81, 0xFE}});
    }
    // Every double-byte code set leads with 0x81: a locale without it is single-byte.
    const bool single_byte = !lead_bytes.lead[0x81];
    name_controls = is_shift_jis ? c0_only : single_byte && !code_set_is(set, utf8) ? utf8_and_raw_c1 : utf8_controls;
}


bool texts_in_utf8() { return texts_as_utf8; }

control_set name_control_set() { return name_controls; }

const lead_byte_set& system_lead_bytes() { return lead_bytes; }
