// Every Win32 call of a conversion fails in turn, through the back end's table of calls: the
// 1st call fails, then the 2nd, and so on until a run makes fewer calls than that, for a small
// source, a large one scanned in pieces, and one whose list name is taken. The whole program
// runs in this process with its output redirected to a file, so the printed lines are checked
// too. Each run must end as the rules say (the same check as on POSIX). A second round gives
// each call the error the program gets past: a temporary name that exists already, a rename
// held up by a scanner for a moment, a thread or memory that cannot be had.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "every_call_outcome.h"
#include "test_support.h"
#include "platform.h"
#include "program_driver.h"
#include "win32_calls.h"
#include "win32_test_files.h"
#include "win32_text.h"

namespace {

enum call_kind { c_create, c_read, c_write, c_close, c_delete, c_long_path, c_set_information, c_file_type,
                 c_file_size, c_attributes, c_thread, c_random, c_file_information, c_security_info, c_alloc };
const char* const call_names[] = {"CreateFileW",   "ReadFile",        "WriteFile",   "CloseHandle",
                                  "DeleteFileW",   "GetLongPathNameW", "SetFileInformationByHandle",
                                  "GetFileType",   "GetFileSizeEx",   "GetFileAttributesW", "CreateThread",
                                  "BCryptGenRandom", "GetFileInformationByHandleEx", "GetSecurityInfo",
                                  "allocation"};

struct turn_plan {
    std::atomic<bool> active{false};
    std::atomic<long> calls{0};
    long fail_at = 0;
    bool passing = false;  // the second round: only errors the program gets past
    std::atomic<int> failed{-1};
    std::atomic<long> reads_at{0};  // reads at a position: the scan went in pieces
};
turn_plan turn;

// Counts the call; true when it is the one to fail. In the second round a call that has no
// passing error hands its turn to the next call.
bool fails_now(call_kind kind, bool has_passing_error = false) {
    if (!turn.active) return false;
    long n = ++turn.calls;
    if (n != turn.fail_at) return false;
    if (turn.passing && !has_passing_error) {
        turn.fail_at = n + 1;
        return false;
    }
    turn.failed = kind;
    return true;
}

HANDLE WINAPI t_create(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how, DWORD flags,
                       HANDLE model) {
    // A temporary name (made with CREATE_NEW) that someone else's file holds already.
    if (fails_now(c_create, how == CREATE_NEW)) {
        SetLastError(turn.passing ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return real_sys_calls.create_file(name, access, share, sa, how, flags, model);
}
BOOL WINAPI t_read(HANDLE h, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED at) {
    if (at != nullptr) ++turn.reads_at;
    if (fails_now(c_read)) {
        SetLastError(ERROR_CRC);  // data error: a bad sector
        return FALSE;
    }
    return real_sys_calls.read_file(h, buf, n, got, at);
}
BOOL WINAPI t_write(HANDLE h, LPCVOID buf, DWORD n, LPDWORD put, LPOVERLAPPED at) {
    if (fails_now(c_write)) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return real_sys_calls.write_file(h, buf, n, put, at);
}
BOOL WINAPI t_close(HANDLE h) {
    if (!fails_now(c_close)) return real_sys_calls.close_handle(h);
    real_sys_calls.close_handle(h);  // a handle whose close reports an error is gone all the same
    SetLastError(ERROR_NETNAME_DELETED);
    return FALSE;
}
BOOL WINAPI t_delete(LPCWSTR name) {
    if (fails_now(c_delete)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return real_sys_calls.delete_file(name);
}
DWORD WINAPI t_long_path(LPCWSTR from, LPWSTR to, DWORD size) {
    if (fails_now(c_long_path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return real_sys_calls.get_long_path_name(from, to, size);
}
BOOL WINAPI t_set_information(HANDLE h, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) {
    // A rename held up by a scanner is tried again; one to another volume fails for good.
    bool rename = what == FileRenameInfo;
    if (fails_now(c_set_information, rename)) {
        SetLastError(turn.passing ? ERROR_SHARING_VIOLATION : rename ? ERROR_NOT_SAME_DEVICE : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return real_sys_calls.set_file_information(h, what, info, size);
}
VOID WINAPI t_sleep(DWORD) {}  // the waits between renames cost no time here
DWORD WINAPI t_file_type(HANDLE h) {
    if (fails_now(c_file_type)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    return real_sys_calls.get_file_type(h);
}
BOOL WINAPI t_file_size(HANDLE h, PLARGE_INTEGER size) {
    if (fails_now(c_file_size)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return real_sys_calls.get_file_size(h, size);
}
DWORD WINAPI t_attributes(LPCWSTR name) {
    if (fails_now(c_attributes)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_FILE_ATTRIBUTES;
    }
    return real_sys_calls.get_file_attributes(name);
}
HANDLE WINAPI t_thread(LPSECURITY_ATTRIBUTES sa, SIZE_T stack, LPTHREAD_START_ROUTINE fn, LPVOID arg, DWORD flags,
                       LPDWORD id) {
    if (fails_now(c_thread, true)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return real_sys_calls.create_thread(sa, stack, fn, arg, flags, id);
}
// The generator failing sends the temporary name to the clock's number: a run goes on.
bool t_random(void* buf, ULONG n) { return fails_now(c_random) ? false : real_sys_calls.random_bytes(buf, n); }
BOOL WINAPI t_file_information(HANDLE h, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) {
    if (fails_now(c_file_information)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return real_sys_calls.get_file_information(h, what, info, size);
}
DWORD WINAPI t_security_info(HANDLE h, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID* owner, PSID* group,
                             PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* sd) {
    if (fails_now(c_security_info)) return ERROR_ACCESS_DENIED;
    return real_sys_calls.get_security_info(h, type, what, owner, group, dacl, sacl, sd);
}

}  // namespace

// The program asks for memory only with nothrow new: those requests fail in turn too, and are
// otherwise served by the plain operator new, so that every delete matches.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (fails_now(c_alloc, true)) return nullptr;
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (fails_now(c_alloc, true)) return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace {

std::wstring wide(const std::string& utf8) { return to_wide(utf8); }

// The files of a folder with their bytes; files over 1 MiB (the sources) by size and time of
// change, since the program opens sources only to read them.
folder_files files_in(const std::string& dir) {
    folder_files files;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(wide(dir + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return files;
    do {
        std::string name = to_utf8(found.cFileName);
        if (name == "." || name == "..") continue;
        unsigned long long size = (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            files[name] = "<folder>";
        else if (size > (1u << 20))
            files[name] = "<" + std::to_string(size) + " bytes changed at " +
                          std::to_string(found.ftLastWriteTime.dwLowDateTime) + ">";
        else
            files[name] = file_bytes(dir + "\\" + name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return files;
}

void remove_folder(const std::string& dir) {
    for (const auto& entry : files_in(dir)) DeleteFileW(wide(dir + "\\" + entry.first).c_str());
    RemoveDirectoryW(wide(dir).c_str());
}

std::string long_path(const std::string& path) {
    std::wstring out(32768, L'\0');
    DWORD n = GetLongPathNameW(wide(path).c_str(), &out[0], static_cast<DWORD>(out.size()));
    if (n == 0 || n >= out.size()) return path;
    out.resize(n);
    return to_utf8(out);
}

// The whole program run in this process, its standard output going to a file: returns the
// output with LF line ends (the CR LF of redirected output is checked elsewhere) and the status.
int run_here(const std::string& out_file, std::vector<std::string> args, std::string& out) {
    HANDLE capture = CreateFileW(wide(out_file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                                 nullptr);
    if (capture == INVALID_HANDLE_VALUE) return -1;
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, capture);
    int argc = 0;
    char** unused = nullptr;
    platform_start(argc, unused);  // takes up the redirected output
    args.insert(args.begin(), "zanpiku");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    turn.active = true;
    int status = run_program(static_cast<int>(args.size()), argv.data());
    turn.active = false;
    sys_calls = real_sys_calls;
    platform_finish();
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(capture);
    std::string bytes = file_bytes(out_file);
    out.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) out += bytes[i];
    return status;
}

class Win32EveryCall : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A run with a failure waits for a key where a console is attached: the test has none.
        FreeConsole();
    }
    void TearDown() override { sys_calls = real_sys_calls; }

    bool run_failing(const every_call_scenario& s, long fail_at, bool passing) {
        const std::string dir = base + "\\run";
        CreateDirectoryW(wide(dir).c_str(), nullptr);
        if (!CreateHardLinkW(wide(dir + "\\page.txt").c_str(), wide(source_file).c_str(), nullptr))
            put_file(dir + "\\page.txt", s.source);
        put_file(dir + "\\" + good_name, good_source);
        if (s.taken != nullptr) put_file(dir + "\\" + s.taken, "someone else's");
        const folder_files before = files_in(dir);
        turn.calls = 0;
        turn.reads_at = 0;
        turn.fail_at = fail_at;
        turn.passing = passing;
        turn.failed = -1;
        sys_calls = {t_create, t_read,          t_write, t_close,     t_delete,     t_long_path,
                     t_set_information, t_sleep, t_file_type, t_file_size, t_attributes, t_thread, t_random,
                     t_file_information, t_security_info, real_sys_calls.get_current_directory,
                     real_sys_calls.device_io_control};
        std::string out;
        int status = run_here(base + "\\stdout.txt", {dir + "\\page.txt", dir + "\\" + good_name}, out);
        const bool reached = turn.calls >= fail_at;
        const int kind = turn.failed;
        SCOPED_TRACE(call_trace(s, fail_at, kind >= 0 ? call_names[kind] : nullptr,
                                passing ? " gave a passing error" : " failed"));
        const bool recovers = passing || kind < 0 || kind == c_thread || kind == c_alloc || kind == c_random;
        // A name that cannot be looked at counts as blocked: the list takes the next one.
        const bool probe_failed = kind == c_attributes || kind == c_create;
        check_every_call_outcome(s, shown_dir, '\\', before, files_in(dir), out, status,
                                 {recovers, false, probe_failed});
        remove_folder(dir);
        return reached;
    }

    void every_call(const every_call_scenario& s, bool in_pieces = false) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        base = long_path(to_utf8(temp) + "zanpiku-every-call");
        CreateDirectoryW(wide(base).c_str(), nullptr);
        base = long_path(base);
        shown_dir = base + "\\run";
        source_file = base + "\\page.txt";
        ASSERT_TRUE(put_file(source_file, s.source));
        if (in_pieces) {
            run_failing(s, 0, false);
            EXPECT_GT(turn.reads_at.load(), 0) << "the source was not scanned in pieces";
        }
        for (bool passing : {false, true}) {
            long n = 1;
            while (run_failing(s, n, passing) && !HasFatalFailure() && n < 5000) ++n;
            EXPECT_GT(n, 5) << "too few calls: the table is not in use";
        }
        DeleteFileW(wide(source_file).c_str());
        DeleteFileW(wide(base + "\\stdout.txt").c_str());
        RemoveDirectoryW(wide(base).c_str());
    }

    std::string base, shown_dir, source_file;
};

TEST_F(Win32EveryCall, SmallSource) { every_call(make_scenario("small source", spaced_addresses(3000), nullptr, false)); }

// Addresses close together at the start make the scan go in pieces; sparse ones after it keep
// the list to a few writes.
TEST_F(Win32EveryCall, LargeSourceInPieces) {
    every_call(
        make_scenario("large source", spaced_addresses(1u << 18) + spaced_addresses(9u << 20, 4000), nullptr, false),
        true);
}

// A UTF-16 text, small and in pieces: every call, each read among them, fails in turn.
TEST_F(Win32EveryCall, Utf16Source) {
    every_call(make_scenario("UTF-16 source", utf16_file(units_of(spaced_addresses(3000)), false), nullptr, false));
}

TEST_F(Win32EveryCall, Utf16SourceInPieces) {
    const std::string text = spaced_addresses(1u << 18) + spaced_addresses(9u << 20, 4000);
    every_call(make_scenario("UTF-16 source in pieces", utf16_file(units_of(text), true), nullptr, false), true);
}

TEST_F(Win32EveryCall, ZipSource) {
    every_call(zip_scenario("zip source", spaced_addresses(3000), spaced_addresses(2000)));
}

// Members of a megabyte and more, inflated on a thread of their own while they are scanned: the
// thread's start, its lock and every read among them fail in turn.
TEST_F(Win32EveryCall, LargeZipSource) {
    every_call(zip_scenario("large zip source", spaced_addresses(3u << 20, 400), spaced_addresses(1u << 20, 300)));
}

TEST_F(Win32EveryCall, GzipSource) {
    every_call(gzip_scenario("gzip source", spaced_addresses(3000), spaced_addresses(2000)));
}

TEST_F(Win32EveryCall, ListNameTaken) {
    every_call(make_scenario("list name taken", spaced_addresses(3000), "page.lst", false));
}

}  // namespace
