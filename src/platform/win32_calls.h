// The Win32 calls that file handling and threads make, reached through a table tests can replace,
// and the handler of console events that end a run.
//
// The rule: every call that can fail, and whose failure changes what the user sees (a file
// converted or failed, a list's name), goes through this table, so that the every-call test
// fails each in turn. Any other call is made directly, with a one-line reason where it is made:
// it cannot fail, its failure leaves everything as it would be (the console's modes and output),
// or it fails closed (the running user's token: without it no link of the user's is trusted).
#ifndef ZANPIKU_WIN32_CALLS_H
#define ZANPIKU_WIN32_CALLS_H

#include <windows.h>
#include <aclapi.h>

struct win32_calls {
    HANDLE(WINAPI* create_file)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI* read_file)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* write_file)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* close_handle)(HANDLE);
    BOOL(WINAPI* delete_file)(LPCWSTR);
    DWORD(WINAPI* get_long_path_name)(LPCWSTR, LPWSTR, DWORD);
    BOOL(WINAPI* set_file_information)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    VOID(WINAPI* sleep)(DWORD);
    DWORD(WINAPI* get_file_type)(HANDLE);
    BOOL(WINAPI* get_file_size)(HANDLE, PLARGE_INTEGER);
    DWORD(WINAPI* get_file_attributes)(LPCWSTR);
    HANDLE(WINAPI* create_thread)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD);
    // Fills buf with n unpredictable bytes (BCryptGenRandom, the system's preferred generator).
    bool (*random_bytes)(void* buf, ULONG n);
    BOOL(WINAPI* get_file_information)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    DWORD(WINAPI* get_security_info)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                                     PSECURITY_DESCRIPTOR*);
    DWORD(WINAPI* get_current_directory)(DWORD, LPWSTR);
    // Where a link or junction leads: FSCTL_GET_REPARSE_POINT on the link opened as itself.
    BOOL(WINAPI* device_io_control)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
};

// The calls in use; the defaults are the system's own.
extern win32_calls sys_calls;
extern const win32_calls real_sys_calls;

// Called by the system on Ctrl+C, Ctrl+Break or the console closing, before its own handling
// ends the process: waits for a list file's naming under way to be over, and keeps any other
// from beginning. Returns FALSE, so that the process ends as it would without it.
BOOL WINAPI wait_for_naming(DWORD event);

#endif
