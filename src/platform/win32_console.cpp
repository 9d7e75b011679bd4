// The console on Windows: command line in UTF-16, standard output (UTF-16 on a console, the
// code pages when redirected) and the key wait on CONIN$.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "key_wait.h"
#include "platform.h"
#include "shown_name.h"
#include "win32_text.h"

namespace {

// Paths are held in UTF-8, where no byte of a character can be taken for a separator, a dot
// or a colon: they need no lead bytes.
const lead_byte_set lead_bytes = {};
HANDLE console_input = INVALID_HANDLE_VALUE;
HANDLE standard_output = INVALID_HANDLE_VALUE;
// Standard output is unbuffered on the console and buffered in 512-byte blocks otherwise.
char out_block[512];
std::size_t out_used = 0;
bool out_unbuffered = false;
// Standard output is a console: texts go out as UTF-16, and read right on any code page.
bool out_console = false;
// The columns the progress line took when last shown: a double-byte character takes two.
std::size_t progress_columns = 0;

std::vector<std::string> arguments;
std::vector<char*> argument_pointers;

void flush_out() {
    if (out_used > 0 && standard_output != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(standard_output, out_block, static_cast<DWORD>(out_used), &written, nullptr);
    }
    out_used = 0;
}

void put_out(char c) {
    if (out_used == sizeof out_block) flush_out();
    out_block[out_used++] = c;
}

key_event as_key_event(const INPUT_RECORD& record) {
    key_event ev{false, false, 0, 0, 0};
    if (record.EventType != KEY_EVENT) return ev;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    ev.is_key = true;
    ev.key_down = key.bKeyDown != 0;
    ev.ascii_char = static_cast<unsigned char>(key.uChar.AsciiChar);
    ev.virtual_key = key.wVirtualKeyCode;
    ev.control_state = key.dwControlKeyState;
    return ev;
}

// Writes UTF-16 text to the console, every LF as CR LF.
void write_console(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\n') out += L'\r';
        out += c;
    }
    DWORD written = 0;
    if (!out.empty()) WriteConsoleW(standard_output, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

// A path in the ANSI code page, for redirected output; a lone surrogate, which no code page
// spells, shows as '?'.
std::string to_ansi(const std::string& wtf8) {
    std::wstring wide = to_wide(wtf8);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        bool high = wide[i] >= 0xD800 && wide[i] < 0xDC00;
        bool low = wide[i] >= 0xDC00 && wide[i] < 0xE000;
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
            ++i;
        else if (high || low)
            wide[i] = L'?';
    }
    return narrow(wide, GetACP());
}

}  // namespace

void platform_start(int& argc, char**& argv) {
    // The command line is split here, by the program's own rules, in UTF-16 as Windows holds
    // it, so that every name arrives whole and exactly as it was dropped.
    for (const std::wstring& a : split_command_line(GetCommandLineW(), lead_bytes)) arguments.push_back(to_utf8(a));
    if (arguments.empty()) arguments.push_back("zanpiku");
    for (std::string& a : arguments) argument_pointers.push_back(&a[0]);
    argument_pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = argument_pointers.data();
    standard_output = GetStdHandle(STD_OUTPUT_HANDLE);
    bool have_output = standard_output != nullptr && standard_output != INVALID_HANDLE_VALUE;
    out_unbuffered = have_output && GetFileType(standard_output) == FILE_TYPE_CHAR;
    DWORD mode = 0;
    out_console = have_output && GetConsoleMode(standard_output, &mode);
    console_input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

void platform_finish() {
    flush_out();
    if (console_input != INVALID_HANDLE_VALUE) CloseHandle(console_input);
    console_input = INVALID_HANDLE_VALUE;
}

const lead_byte_set& system_lead_bytes() { return lead_bytes; }

// Windows paths reach 32,767 UTF-16 units, each at most three bytes of UTF-8.
std::size_t path_buffer_size() { return 32767 * 3 + 1; }

char path_separator() { return '\\'; }

// "/?" is how Windows programs are asked for their usage; no Windows name can be "/?".
bool asks_for_help(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "/?") == 0; }

// Standard output is a text stream: every LF goes out as CR LF.
void out_bytes(const char* bytes, std::size_t n) {
    if (out_console) {
        write_console(widen(bytes, n, 932));  // ASCII reads the same in every code page
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] == '\n') put_out('\r');
        put_out(bytes[i]);
    }
    if (out_unbuffered) flush_out();
}

void out_text(const char* cp932) {
    std::size_t n = std::strlen(cp932);
    if (out_console)
        write_console(widen(cp932, n, 932));
    else
        out_bytes(cp932, n);
}

// On the console the characters that would drive it (escape sequences, a line feed, a direction
// override) are shown as '?', a character no Windows name holds; redirected output keeps them.
void out_path(const char* utf8) {
    if (out_console) {
        write_console(to_wide(shown_name(utf8, lead_bytes, utf8_controls, escape_question_mark)));
        return;
    }
    std::string ansi = to_ansi(utf8);
    out_bytes(ansi.data(), ansi.size());
}

bool output_is_console() { return out_console; }

long long clock_ms() { return static_cast<long long>(GetTickCount64()); }

void show_progress(const char* cp932) {
    if (!out_console) return;
    std::wstring line = widen(cp932, std::strlen(cp932), 932);
    std::size_t columns = 0;
    for (wchar_t c : line) columns += c < 0x80 ? 1 : 2;
    // Blanks over what a longer line before it left.
    std::wstring shown = L"\r" + line;
    if (progress_columns > columns) shown += std::wstring(progress_columns - columns, L' ');
    write_console(shown);
    progress_columns = columns > progress_columns ? columns : progress_columns;
}

void erase_progress() {
    if (!out_console) return;
    write_console(L"\r" + std::wstring(progress_columns, L' ') + L"\r");
    progress_columns = 0;
}

void wait_for_key() {
    // Whatever was written is shown before the wait, also when it goes to a pipe or a file.
    flush_out();
    if (console_input == INVALID_HANDLE_VALUE) return;
    DWORD saved = 0;
    // The console's calls are made directly: any that fails ends the wait with the console as it was.
    if (!GetConsoleMode(console_input, &saved)) return;
    if (!SetConsoleMode(console_input, 0)) return;
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputA(console_input, &record, 1, &count)) break;
        if (count == 1 && key_ends_wait(as_key_event(record))) break;
    }
    SetConsoleMode(console_input, saved);
}
