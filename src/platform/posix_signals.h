// What a run undoes when a signal ends it: a temporary list name, a terminal left in raw mode.
#ifndef ZANPIKU_POSIX_SIGNALS_H
#define ZANPIKU_POSIX_SIGNALS_H

#include <signal.h>
#include <termios.h>

// The signals that end a run and are caught: SIGINT, SIGTERM, SIGHUP and SIGQUIT. Their handlers
// undo what is registered below, then end the process by the signal's own default action. A
// signal that the caller ignores stays ignored. Installed once; later calls do nothing.
void catch_ending_signals();

// Blocks the ending signals, so that what is registered and what the handler sees always agree;
// returns the mask to put back with release_ending_signals.
sigset_t hold_ending_signals();
void release_ending_signals(const sigset_t& before);

// The file name to remove when a signal ends the run; nullptr to withdraw it. Call with the
// ending signals held.
void remove_on_ending_signal(const char* name);
// The terminal and the settings to put back when a signal ends the run; fd -1 to withdraw.
void restore_terminal_on_ending_signal(int fd, const struct termios* saved);

#endif
