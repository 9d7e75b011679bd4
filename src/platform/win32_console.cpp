// The console on Windows: command line, code page, standard output and the key wait on CONIN$.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "platform.h"
#include "key_wait.h"

namespace {

lead_byte_set lead_bytes;
HANDLE console_input = INVALID_HANDLE_VALUE;
HANDLE standard_output = INVALID_HANDLE_VALUE;
// Standard output is unbuffered on the console and buffered in 512-byte blocks otherwise.
char out_block[512];
std::size_t out_used = 0;
bool out_unbuffered = false;

std::vector<std::string> arguments;
std::vector<char*> argument_pointers;

void read_lead_bytes() {
    CPINFO info;
    if (!GetCPInfo(GetACP(), &info) || info.MaxCharSize < 2) return;
    for (int i = 0; i + 1 < MAX_LEADBYTES && (info.LeadByte[i] != 0 || info.LeadByte[i + 1] != 0); i += 2)
        for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead_bytes.lead[b] = true;
}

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

}  // namespace

void platform_start(int& argc, char**& argv) {
    read_lead_bytes();
    // The command line is split here, by the program's own rules, whatever the C runtime did.
    arguments = split_command_line(GetCommandLineA(), lead_bytes);
    if (arguments.empty()) arguments.push_back("zanpiku");
    for (std::string& a : arguments) argument_pointers.push_back(&a[0]);
    argument_pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = argument_pointers.data();
    standard_output = GetStdHandle(STD_OUTPUT_HANDLE);
    out_unbuffered = standard_output != nullptr && standard_output != INVALID_HANDLE_VALUE &&
                     GetFileType(standard_output) == FILE_TYPE_CHAR;
    console_input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

void platform_finish() {
    flush_out();
    if (console_input != INVALID_HANDLE_VALUE) CloseHandle(console_input);
    console_input = INVALID_HANDLE_VALUE;
}

const lead_byte_set& system_lead_bytes() { return lead_bytes; }

std::size_t path_buffer_size() { return MAX_PATH; }

char path_separator() { return '\\'; }

// Standard output is a text stream: every LF goes out as CR LF.
void out_bytes(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] == '\n') put_out('\r');
        put_out(bytes[i]);
    }
    if (out_unbuffered) flush_out();
}

void out_text(const char* cp932) { out_bytes(cp932, std::strlen(cp932)); }

void wait_for_key() {
    if (console_input == INVALID_HANDLE_VALUE) return;
    DWORD saved = 0;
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
