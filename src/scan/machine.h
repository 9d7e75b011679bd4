// The state machine as a table, inside the scanner: its states and their kinds, the table built
// once, the look back that settles a state before a colon, and the slow way into the list
// buffer. The layer under the scan loop (scan_loop.h), which calls it; it calls nothing above.
#ifndef ZANPIKU_SCAN_MACHINE_TABLE_H
#define ZANPIKU_SCAN_MACHINE_TABLE_H

#include <cstddef>
#include <cstdint>

#include "scan_bytes.h"
#include "scan_machine.h"

namespace scan_loop {


constexpr int text_length(const char* s) {
    int n = 0;
    while (s[n] != '\0') ++n;
    return n;
}

// The state machine as a table. States are numbered: 0 is Idle; then, row by row, one state
// for each prefix position from 1 to the prefix's length (the last is Complete); then one
// Copying state per row; last, the state after a 0x1A, where the data has ended.
constexpr int state_count =
    1 + text_length(prefix_table[0]) + text_length(prefix_table[1]) + text_length(prefix_table[2]) + 3 + 1;
const int idle = 0;
const int ended = state_count - 1;
static_assert(idle == scan_idle.number, "a scan begins Idle");
static_assert(state_count <= 256, "a state's number fits a byte of the table");

// What the scanner does in a state: none matched yet (Idle), skip to the next colon, take one
// byte, write the prefix, copy the address, or nothing more. The first three are stepped
// through the table: the hot loop tells them from the rest by their order.
enum state_kind : unsigned char { idle_kind, skip_to_colon, one_byte, complete, copy, at_end };
static_assert(idle_kind < skip_to_colon && skip_to_colon + 1 == one_byte && one_byte < complete && complete < copy &&
                  copy < at_end,
              "the kinds stepped through the table come first, in this order");

struct machine {
    int length[3];
    int first[3];  // the state of position 1 of each row
    int copy_base;
    std::int16_t row_of[state_count];
    std::int16_t position_of[state_count];
    state_kind kind[state_count];
    const char* written[3];
    std::size_t written_length[3];
    // The state after a byte, for Idle and Matching states. A CR leaves the state as it is:
    // on reading every CR is removed before the scanner sees it; a 0x1A ends the data.
    unsigned char next[state_count][256];
};

inline int state_number(const machine& m, int row, int position) {
    if (row < 0) return idle;
    if (position > m.length[row]) return m.copy_base + row;
    return m.first[row] + position - 1;
}

// The machine, built once.
const machine& the_machine();

// Appends what does not fit the buffer, flushing it as it fills.
void put_slow(list_output& out, const unsigned char* p, std::size_t n);

// The exact state at hi, given state st_lo at lo, by a look back over the few bytes before hi
// (the conditions are in machine.cpp).
int settle(const machine& m, find_function skip_back_cr, const unsigned char* lo, const unsigned char* hi,
           int st_lo);

}  // namespace scan_loop

#endif
