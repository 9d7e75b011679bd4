// The key wait on POSIX: the terminal (/dev/tty) in its raw mode until a key that counts, put
// back however the wait ends, stopped or continued.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "key_wait.h"
#include "platform.h"
#include "posix_calls.h"
#include "posix_console.h"
#include "posix_signals.h"
#include "terminal_keys.h"

void wait_for_key() {
    // Whatever was written is shown before the wait, also when it goes to a pipe or a file.
    std::fflush(stdout);
    const int tty = console_input_fd();
    if (tty < 0) return;
    // Every terminal call is made again when a signal interrupts it: a run stopped and brought
    // back (SIGTSTP or SIGTTOU, then SIGCONT) sees its call come back with EINTR. They are made
    // directly, not through the table: any other failure ends the wait at once with the
    // terminal as it was, which is what the run does without a terminal.
    struct termios saved;
    if (retry_interrupted([&] { return tcgetattr(tty, &saved); }) != 0) return;
    // A signal that ends or stops the run during the wait puts the terminal back first.
    catch_ending_signals();
    // A run in the background is stopped by the terminal (SIGTTOU) when it sets a mode: setting
    // the mode it has, unchanged, waits for the foreground. Only there is the mode to put back
    // read: in the background it would be the shell's own (its line editing's).
    if (retry_interrupted([&] { return tcsetattr(tty, TCSANOW, &saved); }) != 0 ||
        retry_interrupted([&] { return tcgetattr(tty, &saved); }) != 0)
        return;
    struct termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    restore_terminal_on_ending_signal(tty, &saved, &raw);
    // TCSANOW keeps keys typed before the wait queued, so that they count.
    if (retry_interrupted([&] { return tcsetattr(tty, TCSANOW, &raw); }) == 0) {
        unsigned char pending[64];
        std::size_t n = 0;
        for (;;) {
            if (n == 0) {
                ssize_t got = retry_interrupted([&] { return read(tty, pending, 1); });
                if (got <= 0) break;
                n = 1;
            }
            key_event ev;
            std::size_t used = decode_terminal_key(pending, n, n < sizeof pending, ev);
            if (used == 0) {
                // The rest of an escape sequence follows at once; a lone Escape stands alone.
                struct pollfd p = {tty, POLLIN, 0};
                if (retry_interrupted([&] { return poll(&p, 1, 50); }) > 0 &&
                    retry_interrupted([&] { return read(tty, pending + n, 1); }) == 1) {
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
    retry_interrupted([&] { return tcsetattr(tty, TCSANOW, &saved); });
    restore_terminal_on_ending_signal(-1, nullptr, nullptr);
}
