// The run's patience: what is left of its few seconds of waiting for leases and locks.
#include "posix_patience.h"

#include "posix_calls.h"

namespace {

// What is left of the run's patience with locks and leases, in milliseconds.
const long whole_patience_ms = 3000;
long patience_ms = whole_patience_ms;

}  // namespace

bool wait_patiently(long& step) {
    step = step == 0 ? 5 : step < 100 ? step * 2 : 200;
    if (patience_ms <= 0) return false;
    if (step > patience_ms) step = patience_ms;
    sys_calls.sleep_ms(step);
    patience_ms -= step;
    return true;
}

void forget_patience() { patience_ms = whole_patience_ms; }
