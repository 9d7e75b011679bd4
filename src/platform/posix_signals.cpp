// What a run undoes when a signal ends or stops it: a temporary list name, a terminal left in raw
// mode. Its calls (sigaction, sigprocmask, raise, and what the handlers undo) are made directly:
// a handler has no one to tell of a failure, and a signal that cannot be caught keeps its default.
#include "posix_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Every signal whose default action ends the process, but the program's own faults (left to
// their default, or to a sanitizer) and the two it ignores; then the real-time ones.
const int fixed_ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                    SIGPROF, SIGXCPU, SIGPOLL, SIGSYS,  SIGTRAP, SIGABRT,
#ifdef SIGPWR
                                    SIGPWR,
#endif
#ifdef SIGSTKFLT
                                    SIGSTKFLT,
#endif
};
const int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Read by the handlers: set only while the caught signals are held.
int dir_to_clear = -1;
char name_to_remove[NAME_MAX + 1];
volatile sig_atomic_t have_name = 0;
int terminal_fd = -1;
struct termios terminal_saved, terminal_waiting;
volatile sig_atomic_t have_terminal = 0;

// Every caught signal: the ending ones, the stops and CONT.
sigset_t caught_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : fixed_ending_signals) sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    for (int sig : stop_signals) sigaddset(&set, sig);
    sigaddset(&set, SIGCONT);
    return set;
}

void undo_and_end(int sig) {
    int saved_errno = errno;
    if (have_name) ::unlinkat(dir_to_clear, name_to_remove, 0);
    if (have_terminal) tcsetattr(terminal_fd, TCSANOW, &terminal_saved);
    signal(sig, SIG_DFL);
    // The signal is held while its handler runs: let it through, so that its default action ends
    // the process now.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    errno = saved_errno;
}

void put_back_and_stop(int sig) {
    int saved_errno = errno;
    if (have_terminal) tcsetattr(terminal_fd, TCSANOW, &terminal_saved);
    // Stops here, by the default action, until CONT; then the handler is put back.
    struct sigaction stop = {}, mine;
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(sig, &stop, &mine);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    raise(sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    sigaction(sig, &mine, nullptr);
    errno = saved_errno;
}

// Only in the foreground: a run continued in the background leaves the terminal to the shell.
void take_wait_mode_again(int) {
    int saved_errno = errno;
    if (have_terminal && tcgetpgrp(terminal_fd) == getpgrp()) tcsetattr(terminal_fd, TCSANOW, &terminal_waiting);
    errno = saved_errno;
}

void catch_one(int sig, void (*handler)(int)) {
    struct sigaction now;
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) return;
    struct sigaction act = {};
    act.sa_handler = handler;
    act.sa_mask = caught_signals();
    sigaction(sig, &act, nullptr);
}

}  // namespace

void catch_ending_signals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : fixed_ending_signals) catch_one(sig, undo_and_end);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catch_one(sig, undo_and_end);
    for (int sig : stop_signals) catch_one(sig, put_back_and_stop);
    catch_one(SIGCONT, take_wait_mode_again);
}

sigset_t hold_ending_signals() {
    sigset_t set = caught_signals(), before;
    sigprocmask(SIG_BLOCK, &set, &before);
    return before;
}

void release_ending_signals(const sigset_t& before) { sigprocmask(SIG_SETMASK, &before, nullptr); }

void remove_on_ending_signal(int dir, const char* name) {
    have_name = 0;
    if (name == nullptr || std::strlen(name) >= sizeof name_to_remove) return;
    std::memcpy(name_to_remove, name, std::strlen(name) + 1);
    dir_to_clear = dir;
    have_name = 1;
}

void restore_terminal_on_ending_signal(int fd, const struct termios* saved, const struct termios* waiting) {
    sigset_t before = hold_ending_signals();
    have_terminal = 0;
    if (fd >= 0 && saved != nullptr && waiting != nullptr) {
        terminal_fd = fd;
        terminal_saved = *saved;
        terminal_waiting = *waiting;
        have_terminal = 1;
    }
    release_ending_signals(before);
}
