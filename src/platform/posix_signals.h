// What a run undoes when a signal ends or stops it: a temporary list name, a terminal left in raw
// mode.
#ifndef ZANPIKU_POSIX_SIGNALS_H
#define ZANPIKU_POSIX_SIGNALS_H

#include <signal.h>
#include <termios.h>

// The signals that end a run are caught: every one whose default action ends the process (HUP,
// INT, QUIT, TERM, USR1, USR2, ALRM, VTALRM, PROF, XCPU, POLL, PWR, SYS, TRAP, ABRT, the real-time
// ones), but the faults of the program itself (SEGV, BUS, FPE, ILL), and PIPE and XFSZ, which the
// program ignores. Their handlers undo what is registered below, then end the process by the
// signal's own default action. The stops (TSTP, TTIN, TTOU) put the terminal back before the
// process stops, and CONT puts the key wait's mode back. A signal that the caller ignores stays
// ignored. Installed once; later calls do nothing.
void catch_ending_signals();

// Blocks the caught signals, so that what is registered and what the handler sees always agree;
// returns the mask to put back with release_ending_signals.
sigset_t hold_ending_signals();
void release_ending_signals(const sigset_t& before);

// The file name to remove, in the folder of descriptor dir, when a signal ends the run; nullptr
// to withdraw it. Call with the ending signals held.
void remove_on_ending_signal(int dir, const char* name);
// The terminal, the settings to put back when a signal ends or stops the run, and those of the
// key wait to take again when it goes on; fd -1 to withdraw.
void restore_terminal_on_ending_signal(int fd, const struct termios* saved, const struct termios* waiting);

#endif
