// Names and texts on Windows: UTF-8 and UTF-16, and the long (\\?\) form of paths.
#include "win32_text.h"

#include <windows.h>

#include <vector>

#include "win32_calls.h"

std::wstring widen(const char* bytes, std::size_t n, unsigned code_page) {
    if (n == 0) return std::wstring();
    int m = MultiByteToWideChar(code_page, 0, bytes, static_cast<int>(n), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(m), L'\0');
    MultiByteToWideChar(code_page, 0, bytes, static_cast<int>(n), &wide[0], m);
    return wide;
}

std::string narrow(const std::wstring& wide, unsigned code_page) {
    if (wide.empty()) return std::string();
    // UTF-8 spells every character; any other code page gets '?' where it lacks one.
    bool lossy = code_page != CP_UTF8;
    DWORD flags = lossy ? WC_NO_BEST_FIT_CHARS : 0;
    const char* missing = lossy ? "?" : nullptr;
    int n = WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, missing,
                                nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(code_page, flags, wide.data(), static_cast<int>(wide.size()), &bytes[0], n, missing, nullptr);
    return bytes;
}

// WTF-8 is UTF-8 that also spells a lone surrogate, as the three bytes its code would take; a
// pair is always one four-byte character. Every UTF-16 name thus goes there and back unchanged.
std::wstring to_wide(const std::string& wtf8) {
    std::wstring wide;
    wide.reserve(wtf8.size());
    const std::size_t n = wtf8.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char b = static_cast<unsigned char>(wtf8[i]);
        std::size_t length = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3
                           : b >= 0xF0 && b < 0xF5 ? 4 : 0;
        unsigned long code = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        bool valid = length != 0 && i + length <= n;
        for (std::size_t k = 1; valid && k < length; ++k) {
            unsigned char c = static_cast<unsigned char>(wtf8[i + k]);
            valid = (c & 0xC0) == 0x80;
            code = (code << 6) | (c & 0x3F);
        }
        // Overlong forms and codes beyond U+10FFFF are no characters.
        valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && (code < 0x10000 || code > 0x10FFFF));
        if (!valid) {
            wide += L'\xFFFD';  // a byte that begins no character, as the system shows it
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (code >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(code);
        }
        i += length;
    }
    return wide;
}

std::string to_utf8(const std::wstring& wide) {
    std::string out;
    out.reserve(wide.size() * 3);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        unsigned long code = static_cast<unsigned short>(wide[i]);
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < wide.size()) {
            unsigned long low = static_cast<unsigned short>(wide[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

namespace {

bool starts_with(const std::wstring& s, const wchar_t* prefix) { return s.compare(0, wcslen(prefix), prefix) == 0; }

// The current folder, without a separator at its end.
std::wstring current_folder() {
    DWORD n = sys_calls.get_current_directory(0, nullptr);
    std::wstring cwd(n, L'\0');
    n = sys_calls.get_current_directory(n, &cwd[0]);
    cwd.resize(n);
    while (cwd.size() > 3 && cwd.back() == L'\\') cwd.pop_back();
    return cwd;
}

bool is_drive(const std::wstring& s) {
    return s.size() >= 2 && s[1] == L':' && ((s[0] >= L'A' && s[0] <= L'Z') || (s[0] >= L'a' && s[0] <= L'z'));
}

// The length of a full path's root: the drive ("C:" before a backslash), the server and share
// ("\\server\share"), or the "\\.\" or "\\?\" prefix; 0 for a path that is not full.
std::size_t root_length(const std::wstring& path) {
    if (starts_with(path, L"\\\\.\\") || starts_with(path, L"\\\\?\\")) return 4;
    if (starts_with(path, L"\\\\")) {
        std::size_t server_end = path.find(L'\\', 2);
        std::size_t share_end = server_end == std::wstring::npos ? server_end : path.find(L'\\', server_end + 1);
        return share_end == std::wstring::npos ? path.size() : share_end;
    }
    return is_drive(path) && path.size() >= 3 && path[2] == L'\\' ? 2 : 0;
}

// The absolute form of a path: every slash made a backslash, "." and ".." taken out, empty
// names dropped, and every other name kept exactly as given. Unlike GetFullPathNameW nothing
// is rewritten: no dot or blank is cut from the end of a name ("x.txt." stays, and is not
// x.txt), and no name is taken for a device ("con.html" is a file).
std::wstring full_path(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    const std::size_t root = root_length(path);
    if (root == 0 && is_drive(path)) {
        // Relative to that drive's current folder, which only the system knows.
        wchar_t drive[3] = {path[0], L':', 0};
        // Made directly: for a drive letter it only reads the process's own state, and does not fail.
        DWORD n = GetFullPathNameW(drive, 0, nullptr, nullptr);
        std::wstring folder(n, L'\0');
        folder.resize(GetFullPathNameW(drive, n, &folder[0], nullptr));
        return full_path(folder + L"\\" + path.substr(2));
    }
    if (root == 0 && starts_with(path, L"\\")) {
        // Rooted on the current folder's drive or share.
        std::wstring cwd = current_folder();
        return full_path(cwd.substr(0, root_length(cwd)) + path);
    }
    if (root == 0) return full_path(current_folder() + L"\\" + path);
    const std::wstring rest = path.substr(root);
    std::vector<std::wstring> names;
    for (std::size_t at = 0; at <= rest.size();) {
        std::size_t end = rest.find(L'\\', at);
        if (end == std::wstring::npos) end = rest.size();
        std::wstring name = rest.substr(at, end - at);
        if (name == L"..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != L".") {
            names.push_back(name);
        }
        at = end + 1;
    }
    std::wstring full = path.substr(0, root);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0 || full.back() != L'\\') full += L'\\';
        full += names[i];
    }
    if (names.empty() && full.back() != L'\\') full += L'\\';
    return full;
}

// The path after a prefix of full, in the form "\\?\" or "\??\" + "C:\..." or "UNC\server\...".
std::wstring prefixed(const std::wstring& path, const wchar_t* prefix) {
    if (starts_with(path, L"\\\\?\\") || starts_with(path, L"\\??\\")) return prefix + path.substr(4);
    std::wstring full = full_path(path);
    // \\.\ (or //./, which the full form spells \\.\) is the device namespace, not a server.
    if (starts_with(full, L"\\\\.\\")) return prefix + full.substr(4);
    if (starts_with(full, L"\\\\")) return prefix + std::wstring(L"UNC\\") + full.substr(2);
    return prefix + full;
}

}  // namespace

std::wstring system_path(const std::string& utf8) {
    std::wstring wide = to_wide(utf8);
    if (starts_with(wide, L"\\\\?\\")) return wide;
    return prefixed(wide, L"\\\\?\\");
}

std::wstring nt_path(const std::string& utf8) { return prefixed(to_wide(utf8), L"\\??\\"); }
