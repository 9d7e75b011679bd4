// Which console key events end the key wait: the table of keys without a character, the decision.
#include "key_wait.h"

namespace {

constexpr special_key all(std::uint16_t key) { return special_key{key, true, true, true, true}; }

}  // namespace

const special_key special_key_table[89] = {
    all(0x08), all(0x09), all(0x0D), all(0x1B), all(0x20),  // Back, Tab, Return, Escape, Space
    // Digits: with Ctrl only 2 and 6 end the wait.
    {0x30, true, true, false, true}, {0x31, true, true, false, true},
    {0x32, true, true, true, true}, {0x33, true, true, false, true},
    {0x34, true, true, false, true}, {0x35, true, true, false, true},
    {0x36, true, true, true, true}, {0x37, true, true, false, true},
    {0x38, true, true, false, true}, {0x39, true, true, false, true},
    all(0x41), all(0x42), all(0x43), all(0x44), all(0x45), all(0x46), all(0x47), all(0x48),
    all(0x49), all(0x4A), all(0x4B), all(0x4C), all(0x4D), all(0x4E), all(0x4F), all(0x50),
    all(0x51), all(0x52), all(0x53), all(0x54), all(0x55), all(0x56), all(0x57), all(0x58),
    all(0x59), all(0x5A),
    // Page Up, Page Down, End, Home, the four arrows, Insert, Delete.
    all(0x21), all(0x22), all(0x23), all(0x24), all(0x25), all(0x26), all(0x27), all(0x28),
    all(0x2D), all(0x2E),
    // Keypad digits: not with Alt.
    {0x60, true, true, true, false}, {0x61, true, true, true, false},
    {0x62, true, true, true, false}, {0x63, true, true, true, false},
    {0x64, true, true, true, false}, {0x65, true, true, true, false},
    {0x66, true, true, true, false}, {0x67, true, true, true, false},
    {0x68, true, true, true, false}, {0x69, true, true, true, false},
    all(0x6A), all(0x6B), all(0x6D), all(0x6E), all(0x6F),  // keypad * + - . /
    all(0x70), all(0x71), all(0x72), all(0x73), all(0x74), all(0x75),  // F1 to F12
    all(0x76), all(0x77), all(0x78), all(0x79), all(0x7A), all(0x7B),
    all(0xBD), all(0xDB), all(0xDC), all(0xDD),  // - [ \ ]
    // ; = , . / ` ' : not with Ctrl.
    {0xBA, true, true, false, true}, {0xBB, true, true, false, true},
    {0xBC, true, true, false, true}, {0xBE, true, true, false, true},
    {0xBF, true, true, false, true}, {0xC0, true, true, false, true},
    {0xDE, true, true, false, true},
};

bool key_ends_wait(const key_event& ev) {
    if (!ev.is_key || !ev.key_down) return false;
    if (ev.ascii_char != 0) return true;
    for (const special_key& key : special_key_table) {
        if (key.virtual_key != ev.virtual_key) continue;
        std::uint32_t state = ev.control_state;
        if (state & (left_alt_pressed | right_alt_pressed)) return key.ends_alt;
        if (state & (left_ctrl_pressed | right_ctrl_pressed)) return key.ends_ctrl;
        if (state & shift_pressed) return key.ends_shift;
        return key.ends_none;
    }
    return false;
}
