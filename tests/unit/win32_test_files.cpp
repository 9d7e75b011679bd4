// Whole files for the Win32 tests, written and read straight through the system.
#include "win32_test_files.h"

#include <windows.h>

#include "win32_text.h"

// Both helpers pass the UTF-8 name through system_path to the wide-character call and close their
// handle before returning, so a test can write a file and read it back at once.
bool put_file(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileW(system_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    // CloseHandle stands first so that a failed write still releases the handle; a short write
    // counts as failure too.
    return CloseHandle(h) && ok && put == bytes.size();
}

std::string file_bytes(const std::string& path) {
    // Sharing all three modes lets this open succeed beside a handle that still has the file open
    // for writing.
    HANDLE h = CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char block[65536];
    DWORD got = 0;
    while (ReadFile(h, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
    CloseHandle(h);
    return bytes;
}
