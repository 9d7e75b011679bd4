// The run's patience with what other processes hold: a lease on a source, a folder's lock. One
// budget of a few seconds for the whole run, however many files wait.
#ifndef ZANPIKU_POSIX_PATIENCE_H
#define ZANPIKU_POSIX_PATIENCE_H

// Waits the next step of a growing pause (step starts at 0: 5 ms, then doubling to 200 ms) when
// the run's patience allows it, and takes it from the patience; false, without waiting, once the
// run has waited a few seconds in all. Whoever may write in a folder can hold its lock, and
// whoever may read a file can hold a lease on it: past that, what is held is only tried.
bool wait_patiently(long& step);

// A new run in this process (the tests run many): its patience whole.
void forget_patience();

#endif
