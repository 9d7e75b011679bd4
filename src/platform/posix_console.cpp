// The console on POSIX: locale, lead bytes, standard output and the key wait on /dev/tty.
#include <fcntl.h>
#include <iconv.h>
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

#include "platform.h"
#include "key_wait.h"
#include "posix_signals.h"
#include "terminal_keys.h"

namespace {

lead_byte_set lead_bytes;
bool texts_as_utf8 = true;
iconv_t to_utf8 = reinterpret_cast<iconv_t>(-1);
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

void read_locale() {
    setlocale(LC_CTYPE, "");
    const char* set = nl_langinfo(CODESET);
    if (set == nullptr) set = "";
    static const char* const shift_jis[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932",
                                            "WINDOWS-31J", "MS_KANJI", nullptr};
    static const char* const wide[] = {"GBK", "CP936", "BIG5", "BIG5-HKSCS", "CP950",
                                       "UHC", "CP949", nullptr};
    if (code_set_is(set, shift_jis)) {
        set_lead_range(0x81, 0x9F);
        set_lead_range(0xE0, 0xFC);
        texts_as_utf8 = false;
    } else if (code_set_is(set, wide)) {
        set_lead_range(0x81, 0xFE);
    }
    if (texts_as_utf8) to_utf8 = iconv_open("UTF-8", "CP932");
}

void write_out(const char* bytes, std::size_t n) {
    if (n > 0) std::fwrite(bytes, 1, n, stdout);
}

// A code-page-932 text as the terminal shows it: UTF-8 unless the locale is Shift_JIS.
std::string terminal_text(const char* cp932) {
    std::size_t n = std::strlen(cp932);
    if (!texts_as_utf8 || to_utf8 == reinterpret_cast<iconv_t>(-1)) return std::string(cp932, n);
    // Each code-page-932 character becomes at most three UTF-8 bytes.
    std::string utf8(n * 3, '\0');
    char* in = const_cast<char*>(cp932);
    char* out = &utf8[0];
    std::size_t in_left = n;
    std::size_t out_left = utf8.size();
    iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_utf8, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) return std::string(cp932, n);
    utf8.resize(utf8.size() - out_left);
    return utf8;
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

void out_bytes(const char* bytes, std::size_t n) { write_out(bytes, n); }

// Paths are bytes, shown as they are: the terminal reads them in the locale's encoding.
void out_path(const char* path) { write_out(path, std::strlen(path)); }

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
    struct termios saved;
    if (tcgetattr(console_input, &saved) != 0) return;
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // A signal that ends the run during the wait puts the terminal back first.
    catch_ending_signals();
    restore_terminal_on_ending_signal(console_input, &saved);
    // TCSANOW keeps keys typed before the wait queued, so that they count.
    if (tcsetattr(console_input, TCSANOW, &raw) != 0) {
        restore_terminal_on_ending_signal(-1, nullptr);
        return;
    }
    unsigned char pending[64];
    std::size_t n = 0;
    for (;;) {
        if (n == 0) {
            ssize_t got = read(console_input, pending, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            n = 1;
        }
        key_event ev;
        std::size_t used = decode_terminal_key(pending, n, n < sizeof pending, ev);
        if (used == 0) {
            // The rest of an escape sequence follows at once; a lone Escape stands alone.
            struct pollfd p = {console_input, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && read(console_input, pending + n, 1) == 1) {
                ++n;
                continue;
            }
            used = decode_terminal_key(pending, n, false, ev);
        }
        std::memmove(pending, pending + used, n - used);
        n -= used;
        if (key_ends_wait(ev)) break;
    }
    tcsetattr(console_input, TCSANOW, &saved);
    restore_terminal_on_ending_signal(-1, nullptr);
}
