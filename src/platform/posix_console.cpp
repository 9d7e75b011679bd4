// The console on POSIX: locale, lead bytes, standard output and the key wait on /dev/tty.
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console_texts.h"
#include "platform.h"
#include "key_wait.h"
#include "posix_calls.h"
#include "posix_signals.h"
#include "shown_name.h"
#include "terminal_keys.h"

namespace {

lead_byte_set lead_bytes;
// The texts go out in UTF-8 (any locale but a Shift_JIS one), once the locale has been read;
// before that, as their code-page-932 bytes.
bool texts_as_utf8 = false;
// What names shown on a terminal have escaped beyond the C0 controls: wherever the texts go out
// in UTF-8 the terminal reads UTF-8, so its C1 controls and direction overrides; in a
// single-byte locale that is not UTF-8 (C, POSIX, Latin-1) also stray bytes 0x80 to 0x9F.
control_set name_controls = c0_only;
int console_input = -1;
bool output_on_terminal = false;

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

// The code of the code-page-932 character at a past ASCII (a byte, or a lead byte and its
// pair), and a moved past it.
unsigned next_cp932_character(const unsigned char*& a) {
    bool lead = (*a >= 0x81 && *a <= 0x9F) || (*a >= 0xE0 && *a <= 0xFC);
    unsigned code = lead && a[1] != 0 ? (static_cast<unsigned>(a[0]) << 8 | a[1]) : a[0];
    a += code > 0xFF ? 2 : 1;
    return code;
}

// Appends the UTF-8 of one character of the program's texts, found where it first appears in
// them (each text in code page 932 beside its UTF-8 twin); false for a character they do not
// hold. Looked up as needed: a line holds few characters, and building a table of all of them
// at the start took longer than the look-ups of a run.
bool append_text_character(unsigned code, std::string& utf8) {
    for (int id = 0; id < console_text_count; ++id) {
        const unsigned char* a = reinterpret_cast<const unsigned char*>(console_texts[id]);
        const unsigned char* u = reinterpret_cast<const unsigned char*>(console_texts_utf8[id]);
        while (*a != 0 && *u != 0) {
            if (*a < 0x80) {
                ++a;
                ++u;
                continue;
            }
            const bool same = next_cp932_character(a) == code;
            const std::size_t length = *u >= 0xF0 ? 4 : *u >= 0xE0 ? 3 : 2;
            if (same) {
                utf8.append(reinterpret_cast<const char*>(u), length);
                return true;
            }
            u += length;
        }
    }
    return false;
}

// A text made of the program's own characters and ASCII, in UTF-8, without the system's
// converter (loading it cost most of a millisecond at every start); false for anything else.
bool known_text_as_utf8(const char* cp932, std::string& utf8) {
    for (const unsigned char* a = reinterpret_cast<const unsigned char*>(cp932); *a != 0;) {
        if (*a < 0x80) {
            utf8 += static_cast<char>(*a++);
            continue;
        }
        if (!append_text_character(next_cp932_character(a), utf8)) return false;
    }
    return true;
}

void write_out(const char* bytes, std::size_t n) {
    if (n > 0) std::fwrite(bytes, 1, n, stdout);
}

// A code-page-932 text as the terminal shows it: UTF-8 unless the locale is Shift_JIS. One of
// the program's own texts has its UTF-8 twin; a line made of them (the progress line) is spelled
// character by character, from the characters of the texts.
std::string terminal_text(const char* cp932) {
    if (!texts_as_utf8) return std::string(cp932);
    for (int id = 0; id < console_text_count; ++id)
        if (cp932 == console_texts[id]) return console_texts_utf8[id];
    std::string utf8;
    if (known_text_as_utf8(cp932, utf8)) return utf8;
    return std::string(cp932);
}

}  // namespace

void platform_start(int&, char**&) {
    signal(SIGPIPE, SIG_IGN);
    // A list that outgrows a file-size limit fails with EFBIG, like a full disk, instead of
    // ending the run.
    signal(SIGXFSZ, SIG_IGN);
    read_locale();
    output_on_terminal = isatty(STDOUT_FILENO);
    if (output_on_terminal)
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    console_input = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

void platform_finish() {
    std::fflush(stdout);
    if (console_input >= 0) close(console_input);
    console_input = -1;
}

const lead_byte_set& system_lead_bytes() { return lead_bytes; }

std::size_t path_buffer_size() { return PATH_MAX; }

char path_separator() { return '/'; }

bool asks_for_help(const char* arg) { return std::strcmp(arg, "--help") == 0; }

void out_bytes(const char* bytes, std::size_t n) { write_out(bytes, n); }

// Paths are bytes, written as they are: the terminal reads them in the locale's encoding. On a
// terminal the characters that would drive it (an escape sequence, a line feed, a direction
// override) are shown escaped instead; redirected output keeps every byte.
void out_path(const char* path) {
    if (!output_on_terminal) {
        write_out(path, std::strlen(path));
        return;
    }
    // Where the texts go out in UTF-8 the terminal is taken to read UTF-8, whatever double-byte
    // code set the locale names (GBK, Big5, UHC): a name is shown as in a UTF-8 locale, its bytes
    // never paired by that code set's lead bytes (which would let a C1 control or a direction
    // override through as one "character"). Only a Shift_JIS locale's terminal reads its own set.
    static const lead_byte_set no_lead_bytes{};
    std::string shown = shown_name(path, texts_as_utf8 ? no_lead_bytes : lead_bytes, name_controls, escape_octal);
    write_out(shown.data(), shown.size());
}

void out_text(const char* cp932) {
    std::string text = terminal_text(cp932);
    write_out(text.data(), text.size());
}

bool output_is_console() { return output_on_terminal; }

long long clock_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The line is written over from its start, and the rest of it cleared.
void show_progress(const char* cp932) {
    std::string line = "\r" + terminal_text(cp932) + "\x1b[K";
    write_out(line.data(), line.size());
}

void erase_progress() { write_out("\r\x1b[K", 4); }

void wait_for_key() {
    // Whatever was written is shown before the wait, also when it goes to a pipe or a file.
    std::fflush(stdout);
    if (console_input < 0) return;
    // Every terminal call is made again when a signal interrupts it: a run stopped and brought
    // back (SIGTSTP or SIGTTOU, then SIGCONT) sees its call come back with EINTR.
    struct termios saved;
    if (retry_interrupted([&] { return tcgetattr(console_input, &saved); }) != 0) return;
    // A signal that ends or stops the run during the wait puts the terminal back first.
    catch_ending_signals();
    // A run in the background is stopped by the terminal (SIGTTOU) when it sets a mode: setting
    // the mode it has, unchanged, waits for the foreground. Only there is the mode to put back
    // read: in the background it would be the shell's own (its line editing's).
    if (retry_interrupted([&] { return tcsetattr(console_input, TCSANOW, &saved); }) != 0 ||
        retry_interrupted([&] { return tcgetattr(console_input, &saved); }) != 0)
        return;
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    restore_terminal_on_ending_signal(console_input, &saved, &raw);
    // TCSANOW keeps keys typed before the wait queued, so that they count.
    if (retry_interrupted([&] { return tcsetattr(console_input, TCSANOW, &raw); }) == 0) {
        unsigned char pending[64];
        std::size_t n = 0;
        for (;;) {
            if (n == 0) {
                ssize_t got = retry_interrupted([&] { return read(console_input, pending, 1); });
                if (got <= 0) break;
                n = 1;
            }
            key_event ev;
            std::size_t used = decode_terminal_key(pending, n, n < sizeof pending, ev);
            if (used == 0) {
                // The rest of an escape sequence follows at once; a lone Escape stands alone.
                struct pollfd p = {console_input, POLLIN, 0};
                if (retry_interrupted([&] { return poll(&p, 1, 50); }) > 0 &&
                    retry_interrupted([&] { return read(console_input, pending + n, 1); }) == 1) {
                    ++n;
                    continue;
                }
                used = decode_terminal_key(pending, n, false, ev);
            }
            std::memmove(pending, pending + used, n - used);
            n -= used;
            if (key_ends_wait(ev)) break;
        }
    }
    // Every way out of the wait puts the saved mode back (a mode only partly set included).
    retry_interrupted([&] { return tcsetattr(console_input, TCSANOW, &saved); });
    restore_terminal_on_ending_signal(-1, nullptr, nullptr);
}
