// Decoding what a terminal sends for a key press into a console key event.
#ifndef ZANPIKU_TERMINAL_KEYS_H
#define ZANPIKU_TERMINAL_KEYS_H

#include <cstddef>

#include "key_wait.h"

// Decodes the key that begins bytes[0..n). Returns how many bytes it took, or 0 when more
// bytes are needed to decide (only while more_may_follow). An escape sequence that is no key
// it knows is taken whole and gives an event with is_key false.
std::size_t decode_terminal_key(const unsigned char* bytes, std::size_t n, bool more_may_follow,
                                key_event& ev);

#endif
