// Names and texts on Windows: UTF-8 and UTF-16, and the long (\\?\) form of paths.
#include "win32_text.h"

#include <windows.h>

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

std::wstring to_wide(const std::string& utf8) { return widen(utf8.data(), utf8.size(), CP_UTF8); }

std::string to_utf8(const std::wstring& wide) { return narrow(wide, CP_UTF8); }

namespace {

bool starts_with(const std::wstring& s, const wchar_t* prefix) { return s.compare(0, wcslen(prefix), prefix) == 0; }

// The absolute form of a path, with every slash made a backslash.
std::wstring full_path(const std::wstring& path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    full.resize(n);
    return full;
}

// The path after a prefix of full, in the form "\\?\" or "\??\" + "C:\..." or "UNC\server\...".
std::wstring prefixed(const std::wstring& path, const wchar_t* prefix) {
    if (starts_with(path, L"\\\\?\\") || starts_with(path, L"\\??\\")) return prefix + path.substr(4);
    std::wstring full = full_path(path);
    if (starts_with(full, L"\\\\")) return prefix + std::wstring(L"UNC\\") + full.substr(2);
    return prefix + full;
}

}  // namespace

std::wstring system_path(const std::string& utf8) {
    std::wstring wide = to_wide(utf8);
    if (wide.size() < MAX_PATH - 12 || starts_with(wide, L"\\\\?\\") || starts_with(wide, L"\\\\.\\")) return wide;
    return prefixed(wide, L"\\\\?\\");
}

std::wstring nt_path(const std::string& utf8) { return prefixed(to_wide(utf8), L"\\??\\"); }
