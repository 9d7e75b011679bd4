// The console on POSIX: standard output (the texts, the paths, the progress line), the start
// and end of a run, and the terminal the key wait reads.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform.h"
#include "posix_console.h"
#include "shown_name.h"

namespace {

int console_input = -1;
bool output_on_terminal = false;

void write_out(const char* bytes, std::size_t n) {
    if (n > 0) std::fwrite(bytes, 1, n, stdout);
}

}  // namespace

int console_input_fd() { return console_input; }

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
    // Made directly: without a terminal there is no key wait, as for a run with none.
    console_input = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

void platform_finish() {
    std::fflush(stdout);
    if (console_input >= 0) close(console_input);
    console_input = -1;
}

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
    std::string shown =
        shown_name(path, texts_in_utf8() ? no_lead_bytes : system_lead_bytes(), name_control_set(), escape_octal);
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

