// Fuzz target: the terminal key decoder on any bytes, however they arrive: it always takes
// something when no more bytes can come, never more than it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "key_wait.h"
#include "terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    while (at < size) {
        key_event ev{};
        std::size_t left = size - at;
        std::size_t more = decode_terminal_key(data + at, left, true, ev);
        std::size_t used = decode_terminal_key(data + at, left, false, ev);
        if (used == 0 || used > left || more > left) std::abort();
        if (more != 0 && more != used) std::abort();  // once decided, more bytes change nothing
        key_ends_wait(ev);
        at += used;
    }
    return 0;
}
