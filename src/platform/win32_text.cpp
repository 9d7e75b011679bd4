// Names and texts on Windows: UTF-8 and UTF-16, and the long (\\?\) form of paths.
#include "win32_text.h"

#include <windows.h>

std::wstring to_wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

std::string to_utf8(const std::wstring& wide) {
    if (wide.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
    return utf8;
}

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
