// The key wait's decision: console key events, the keys without a character that count, and
// whether an event ends the wait. Pure: the console back ends feed it events.
#ifndef ZANPIKU_KEY_WAIT_H
#define ZANPIKU_KEY_WAIT_H

#include <cstdint>

// One console input event, as the Windows console reports it.
struct key_event {
    bool is_key;            // false for mouse, window, focus and menu events
    bool key_down;
    unsigned char ascii_char;
    std::uint16_t virtual_key;
    std::uint32_t control_state;
};

// Modifier bits of control_state, with the Windows values.
const std::uint32_t right_alt_pressed = 0x0001;
const std::uint32_t left_alt_pressed = 0x0002;
const std::uint32_t right_ctrl_pressed = 0x0004;
const std::uint32_t left_ctrl_pressed = 0x0008;
const std::uint32_t shift_pressed = 0x0010;

// Virtual-key codes that the terminal decoder produces.
namespace vk {
const std::uint16_t back = 0x08, tab = 0x09, enter = 0x0D, escape = 0x1B, space = 0x20;
const std::uint16_t prior = 0x21, next = 0x22, end = 0x23, home = 0x24;
const std::uint16_t left = 0x25, up = 0x26, right = 0x27, down = 0x28;
const std::uint16_t insert = 0x2D, del = 0x2E, f1 = 0x70;
}  // namespace vk

// A key without a character that ends the wait, and in which modifier states it does.
struct special_key {
    std::uint16_t virtual_key;
    bool ends_none, ends_shift, ends_ctrl, ends_alt;
};
extern const special_key special_key_table[89];

// True when this event ends the key wait.
bool key_ends_wait(const key_event& ev);

#endif
