// File handling on Windows: long forms, sources, name probes, exclusive creation, reading, writing.
#include <windows.h>

#include <cstring>

#include "platform.h"
#include "win32_calls.h"

const win32_calls real_sys_calls = {CreateFileA, ReadFile, WriteFile, CloseHandle, DeleteFileA,
                                    GetLongPathNameA};
win32_calls sys_calls = real_sys_calls;

namespace {

// Every open lets other processes go on reading and writing the file.
const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE as_handle(os_file f) { return reinterpret_cast<HANDLE>(f); }

os_file as_file(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? no_file : reinterpret_cast<os_file>(h);
}

// Opens an existing file for reading. A folder does not open as a file.
HANDLE open_for_reading(const char* path) {
    return sys_calls.create_file(path, GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool long_form(const char* arg, char* buf, std::size_t size) {
    DWORD n = sys_calls.get_long_path_name(arg, buf, static_cast<DWORD>(size));
    if (n > 0 && n < size) return true;
    // No long form to be had (a missing file, a wildcard): the argument as given, if it fits.
    std::size_t length = std::strlen(arg);
    if (length + 1 > size) return false;
    std::memcpy(buf, arg, length + 1);
    return true;
}

os_file open_source(const char* path) {
    HANDLE h = open_for_reading(path);
    if (h == INVALID_HANDLE_VALUE) return no_file;
    // Only files on disk: a console, pipe or device would block or never end.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        sys_calls.close_handle(h);
        return no_file;
    }
    return as_file(h);
}

bool name_taken(const char* path) {
    HANDLE h = open_for_reading(path);
    if (h == INVALID_HANDLE_VALUE) return false;
    sys_calls.close_handle(h);
    return true;
}

os_file create_list(const char* path) {
    return as_file(sys_calls.create_file(path, GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
}

long long read_file(os_file f, void* buf, std::size_t n) {
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!sys_calls.read_file(as_handle(f), buf, want, &got, nullptr)) return -1;
    return got;
}

bool write_file(os_file f, const void* buf, std::size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
        DWORD put = 0;
        if (!sys_calls.write_file(as_handle(f), p, want, &put, nullptr) || put == 0) return false;
        p += put;
        n -= put;
    }
    return true;
}

bool close_file(os_file f) { return sys_calls.close_handle(as_handle(f)) != 0; }

bool remove_file(const char* path) { return sys_calls.delete_file(path) != 0; }
