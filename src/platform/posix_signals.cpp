// What a run undoes when a signal ends it: a temporary list name, a terminal left in raw mode.
#include "posix_signals.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace {

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Read by the handler: set only while the ending signals are held.
char name_to_remove[PATH_MAX + 64];
volatile sig_atomic_t have_name = 0;
int terminal_fd = -1;
struct termios terminal_saved;
volatile sig_atomic_t have_terminal = 0;

void undo_and_end(int sig) {
    if (have_name) ::unlink(name_to_remove);
    if (have_terminal) tcsetattr(terminal_fd, TCSANOW, &terminal_saved);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void catch_ending_signals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : ending_signals) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        struct sigaction act = {};
        act.sa_handler = undo_and_end;
        sigemptyset(&act.sa_mask);
        for (int other : ending_signals) sigaddset(&act.sa_mask, other);
        sigaction(sig, &act, nullptr);
    }
}

sigset_t hold_ending_signals() {
    sigset_t set, before;
    sigemptyset(&set);
    for (int sig : ending_signals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &before);
    return before;
}

void release_ending_signals(const sigset_t& before) { sigprocmask(SIG_SETMASK, &before, nullptr); }

void remove_on_ending_signal(const char* name) {
    have_name = 0;
    if (name == nullptr || std::strlen(name) >= sizeof name_to_remove) return;
    std::memcpy(name_to_remove, name, std::strlen(name) + 1);
    have_name = 1;
}

void restore_terminal_on_ending_signal(int fd, const struct termios* saved) {
    sigset_t before = hold_ending_signals();
    have_terminal = 0;
    if (fd >= 0 && saved != nullptr) {
        terminal_fd = fd;
        terminal_saved = *saved;
        have_terminal = 1;
    }
    release_ending_signals(before);
}
