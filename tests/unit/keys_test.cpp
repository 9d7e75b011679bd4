// Which key events end the wait, and how terminal input is decoded into them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "key_wait.h"
#include "terminal_keys.h"

namespace {

// Covers the two steps between a key press and the end of the wait: decode_terminal_key turns
// terminal bytes into a key_event, and key_ends_wait decides whether that event ends the wait.
// down builds a key-press event for the decision table, with no character unless one is given. The
// decoder tests pass their decoded keys on to key_ends_wait, so the two steps are also checked
// together.
key_event down(std::uint16_t key, std::uint32_t state, unsigned char ch = 0) {
    return key_event{true, true, ch, key, state};
}

const std::uint32_t none = 0, shift = shift_pressed, ctrl = left_ctrl_pressed, alt = left_alt_pressed;

TEST(KeyWait, TableHoldsEightyNineDistinctKeys) {
    // The set counts a repeated virtual_key once, so 89 is the number of distinct keys and not of
    // rows.
    std::set<std::uint16_t> keys;
    for (const special_key& k : special_key_table) keys.insert(k.virtual_key);
    EXPECT_EQ(89u, keys.size());
}

TEST(KeyWait, DecisionTable) {
    struct row {
        key_event ev;
        bool ends;
        const char* what;
    };
    // A press that carries a character ends the wait; without one, the key and its modifiers
    // decide. Alt is looked at before Ctrl and Ctrl before Shift: '1' does not end the wait with
    // Ctrl, does with Ctrl and Alt, and does not with Ctrl and Shift.
    const row rows[] = {
        {down('A', none, 'a'), true, "a letter with its character"},
        {down(0, none, 3), true, "Ctrl+C arrives as the character 3"},
        {key_event{true, false, 'a', 'A', 0}, false, "a key release"},
        {key_event{false, false, 0, 0, 0}, false, "a mouse or window event"},
        {down(0x10, shift), false, "Shift alone"},
        {down(0x11, ctrl), false, "Ctrl alone"},
        {down(0x12, alt), false, "Alt alone"},
        {down(0x14, none), false, "Caps Lock"},
        {down(0x13, none), false, "Pause"},
        {down(vk::f1, none), true, "F1"},
        {down(0x7B, alt | ctrl), true, "F12 with Ctrl and Alt"},
        {down(vk::left, none), true, "Left"},
        {down(vk::home, shift), true, "Home with Shift"},
        {down(vk::del, ctrl), true, "Delete with Ctrl"},
        {down('1', ctrl), false, "Ctrl+1 without a character"},
        {down('2', ctrl), true, "Ctrl+2 without a character"},
        {down('6', right_ctrl_pressed), true, "Ctrl+6 (right Ctrl)"},
        {down('1', ctrl | alt), true, "Alt wins over Ctrl"},
        {down('1', ctrl | shift), false, "Ctrl wins over Shift"},
        {down(0x65, alt), false, "keypad 5 with Alt"},
        {down(0x65, right_alt_pressed), false, "keypad 5 with right Alt"},
        {down(0x65, ctrl), true, "keypad 5 with Ctrl"},
        {down(0xBA, ctrl), false, "; with Ctrl"},
        {down(0xBD, ctrl), true, "- with Ctrl"},
        {down(0xDE, shift), true, "' with Shift"},
        {down(0x0C, none), false, "Clear (keypad 5 without Num Lock) is not in the table"},
    };
    for (const row& r : rows) EXPECT_EQ(r.ends, key_ends_wait(r.ev)) << r.what;
}

// used is how many bytes the decoder must consume. A row with is_key false is a sequence that is
// consumed whole but reports no key.
struct decode_row {
    std::string bytes;
    std::size_t used;
    bool is_key;
    unsigned char ch;
    std::uint16_t key;
    std::uint32_t state;
};

TEST(TerminalKeys, DecodesWhatTerminalsSend) {
    // The number after the semicolon is one more than the modifier bits, with Shift 1, Alt 2 and
    // Ctrl 4, so "1;5C" is Ctrl+Right. The numbered function keys have gaps: 15 is F5 and 17 is
    // F6. Before a second Escape only the first is consumed, and a control byte inside a sequence
    // is left for the next call.
    const decode_row rows[] = {
        {"a", 1, true, 'a', 0, 0},
        {"\x03", 1, true, 3, 0, 0},
        {std::string(1, '\0'), 1, true, 0, '2', ctrl},
        {"\x1b[A", 3, true, 0, vk::up, 0},
        {"\x1b[D", 3, true, 0, vk::left, 0},
        {"\x1bOP", 3, true, 0, vk::f1, 0},
        {"\x1bOS", 3, true, 0, vk::f1 + 3, 0},
        {"\x1b[11~", 5, true, 0, vk::f1, 0},
        {"\x1b[24~", 5, true, 0, vk::f1 + 11, 0},
        {"\x1b[15~", 5, true, 0, vk::f1 + 4, 0},
        {"\x1b[17~", 5, true, 0, vk::f1 + 5, 0},
        {"\x1b[[A", 4, true, 0, vk::f1, 0},
        {"\x1b[1;5C", 6, true, 0, vk::right, ctrl},
        {"\x1b[1;2P", 6, true, 0, vk::f1, shift},
        {"\x1b[1;3H", 6, true, 0, vk::home, alt},
        {"\x1b[3;5~", 6, true, 0, vk::del, ctrl},
        {"\x1b[2~", 4, true, 0, vk::insert, 0},
        {"\x1b[5~", 4, true, 0, vk::prior, 0},
        {"\x1b[6~", 4, true, 0, vk::next, 0},
        {"\x1b[4~", 4, true, 0, vk::end, 0},
        {"\x1b[Z", 3, true, 0, vk::tab, shift},
        {"\x1b[200~", 6, false, 0, 0, 0},
        {"\x1b[?1;2c", 7, false, 0, 0, 0},
        {"\x1bx", 2, true, 'x', 0, alt},
        {"\x1b\x1b[A", 1, true, 0x1b, vk::escape, 0},
        {"\x1b[12\x01", 4, false, 0, 0, 0},
    };
    for (const decode_row& r : rows) {
        key_event ev{};
        // The true says more bytes may follow; a complete sequence must be decoded at once all the
        // same.
        std::size_t used = decode_terminal_key(reinterpret_cast<const unsigned char*>(r.bytes.data()),
                                               r.bytes.size(), true, ev);
        // The label leaves out the first byte, usually an unprintable Escape. Each row has at
        // least one byte, so substr(1) stays in range.
        EXPECT_EQ(r.used, used) << r.bytes.substr(1);
        EXPECT_EQ(r.is_key, ev.is_key) << r.bytes.substr(1);
        // For anything that is not a key, the remaining fields carry no expectation.
        if (!r.is_key) continue;
        EXPECT_EQ(r.ch, ev.ascii_char) << r.bytes.substr(1);
        EXPECT_EQ(r.key, ev.virtual_key) << r.bytes.substr(1);
        EXPECT_EQ(r.state, ev.control_state) << r.bytes.substr(1);
        EXPECT_TRUE(key_ends_wait(ev)) << r.bytes.substr(1);
    }
}

TEST(TerminalKeys, WaitsForTheRestOfASequence) {
    // Each of these could still grow into a longer sequence, so the decoder returns 0, consuming
    // nothing, while more input may come.
    const char* partial[] = {"\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\x1b[["};
    for (const char* p : partial) {
        key_event ev{};
        const auto* bytes = reinterpret_cast<const unsigned char*>(p);
        EXPECT_EQ(0u, decode_terminal_key(bytes, std::strlen(p), true, ev)) << p + 1;
        // When nothing more comes, what is there is taken.
        EXPECT_EQ(std::strlen(p) == 2 && p[1] == 'O' ? 2u : std::strlen(p),
                  decode_terminal_key(bytes, std::strlen(p), false, ev))
            << p + 1;
    }
    // The Escape key sends the same byte that starts a sequence, so it is reported as a key only
    // once the caller passes false.
    key_event ev{};
    EXPECT_EQ(1u, decode_terminal_key(reinterpret_cast<const unsigned char*>("\x1b"), 1, false, ev));
    EXPECT_EQ(vk::escape, ev.virtual_key);
    EXPECT_TRUE(key_ends_wait(ev)) << "a lone Escape";
}

}  // namespace
