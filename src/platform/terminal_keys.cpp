// Decodes terminal input (plain bytes and escape sequences) into console key events.
#include "terminal_keys.h"

namespace {

const unsigned char esc = 0x1B;

key_event key_down(unsigned char ch, std::uint16_t key, std::uint32_t state) {
    return key_event{true, true, ch, key, state};
}

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8 (taken as Alt).
std::uint32_t modifier_state(unsigned value) {
    if (value < 2) return 0;
    unsigned bits = value - 1;
    std::uint32_t state = 0;
    if (bits & 1) state |= shift_pressed;
    if (bits & (2 | 8)) state |= left_alt_pressed;
    if (bits & 4) state |= left_ctrl_pressed;
    return state;
}

// The key of a sequence ending in a letter (ESC [ A, ESC O P, ...); 0 when none.
std::uint16_t letter_key(unsigned char final) {
    switch (final) {
        case 'A': return vk::up;
        case 'B': return vk::down;
        case 'C': return vk::right;
        case 'D': return vk::left;
        case 'H': return vk::home;
        case 'F': return vk::end;
        case 'P': return vk::f1;
        case 'Q': return vk::f1 + 1;
        case 'R': return vk::f1 + 2;
        case 'S': return vk::f1 + 3;
        default: return 0;
    }
}

// The key of ESC [ number ~; 0 when none.
std::uint16_t tilde_key(unsigned number) {
    switch (number) {
        case 1: case 7: return vk::home;
        case 2: return vk::insert;
        case 3: return vk::del;
        case 4: case 8: return vk::end;
        case 5: return vk::prior;
        case 6: return vk::next;
        case 11: case 12: case 13: case 14: case 15: return static_cast<std::uint16_t>(vk::f1 + number - 11);
        case 17: case 18: case 19: case 20: case 21: return static_cast<std::uint16_t>(vk::f1 + number - 12);
        case 23: case 24: return static_cast<std::uint16_t>(vk::f1 + number - 13);
        default: return 0;
    }
}

key_event ignored() { return key_event{false, false, 0, 0, 0}; }

key_event special(std::uint16_t key, std::uint32_t state) {
    return key == 0 ? ignored() : key_down(0, key, state);
}

// ESC [ parameters final. Parameters are numbers split by ';'.
std::size_t decode_csi(const unsigned char* b, std::size_t n, bool more, key_event& ev) {
    std::size_t i = 2;
    if (i < n && b[i] == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
        if (n < 4) {
            if (more) return 0;
            ev = ignored();
            return n;
        }
        ev = b[3] >= 'A' && b[3] <= 'E' ? key_down(0, static_cast<std::uint16_t>(vk::f1 + b[3] - 'A'), 0)
                                        : ignored();
        return 4;
    }
    unsigned params[2] = {0, 0};
    std::size_t count = 0;
    while (i < n && b[i] >= 0x30 && b[i] <= 0x3F) {
        if (b[i] == ';') {
            ++count;
        } else if (b[i] >= '0' && b[i] <= '9' && count < 2 && params[count] < 1000) {
            params[count] = params[count] * 10 + (b[i] - '0');
        }
        ++i;
    }
    while (i < n && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
    if (i >= n) {
        if (more) return 0;
        ev = ignored();
        return n;
    }
    unsigned char final = b[i];
    if (final < 0x40 || final > 0x7E) {  // broken off: drop what came before this byte
        ev = ignored();
        return i;
    }
    if (final == '~')
        ev = special(tilde_key(params[0]), modifier_state(params[1]));
    else if (final == 'Z')
        ev = key_down(0, vk::tab, shift_pressed);
    else
        ev = special(letter_key(final), modifier_state(params[1]));
    return i + 1;
}

}  // namespace

std::size_t decode_terminal_key(const unsigned char* b, std::size_t n, bool more, key_event& ev) {
    if (n == 0) return 0;
    if (b[0] != esc) {
        // Every byte carries a character; NUL is what Ctrl+2 (or Ctrl+Space) sends.
        ev = b[0] != 0 ? key_down(b[0], 0, 0) : key_down(0, '2', left_ctrl_pressed);
        return 1;
    }
    if (n == 1) {
        if (more) return 0;
        ev = key_down(esc, vk::escape, 0);
        return 1;
    }
    if (b[1] == '[') return decode_csi(b, n, more, ev);
    if (b[1] == 'O') {
        if (n < 3) {
            if (more) return 0;
            ev = key_down('O', 'O', left_alt_pressed);
            return 2;
        }
        ev = special(letter_key(b[2]), 0);
        return 3;
    }
    if (b[1] == esc) {  // a lone Escape; the second ESC begins the next key
        ev = key_down(esc, vk::escape, 0);
        return 1;
    }
    ev = key_down(b[1], 0, left_alt_pressed);  // ESC then a key: that key with Alt
    return 2;
}
