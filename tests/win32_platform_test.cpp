// The Win32 back end under Wine: long forms, probes and exclusive creation.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "file_conversion.h"
#include "platform.h"
#include "win32_calls.h"

namespace {

// Exercises the back end on real files in one shared temporary folder, first its path and file
// calls one by one, then whole conversions with faults injected. For the faults, a test copies
// real_sys_calls into sys_calls and swaps in four fakes, which count calls and fail the chosen
// one. The counters and list_handle are globals shared by the fakes, so the counters are zeroed
// before each conversion and the real table is put back after it.
std::string temp_folder() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    std::string dir = std::string(base) + "zanpiku-win32-test";
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

// The ASSERT needs a function returning void, and on failure it leaves only this helper, not the
// calling test.
void write_file_bytes(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD put = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(h);
}

TEST(Win32Platform, LongFormReplacesShortAliases) {
    std::string dir = temp_folder();
    std::string long_path = dir + "\\a rather long file name.html";
    write_file_bytes(long_path, "x");
    char short_path[MAX_PATH];
    ASSERT_GT(GetShortPathNameA(long_path.c_str(), short_path, MAX_PATH), 0u);
    char buf[MAX_PATH];
    ASSERT_TRUE(long_form(short_path, buf, sizeof buf));
    char expected[MAX_PATH];
    // The expected text also comes from the system, because the temporary folder's own path may
    // hold short aliases that long_form expands.
    GetLongPathNameA(long_path.c_str(), expected, MAX_PATH);
    EXPECT_STREQ(expected, buf) << "short form " << short_path;
    DeleteFileA(long_path.c_str());
}

TEST(Win32Platform, LongFormOfWhatDoesNotExist) {
    char buf[MAX_PATH];
    ASSERT_TRUE(long_form("C:\\no such folder\\*.txt", buf, sizeof buf));
    EXPECT_STREQ("C:\\no such folder\\*.txt", buf);
    // 3 + 270 = 273 characters cannot fit the 260 bytes of buf, so long_form has to refuse.
    std::string too_long = "C:\\" + std::string(270, 'a');
    EXPECT_FALSE(long_form(too_long.c_str(), buf, sizeof buf));
}

TEST(Win32Platform, FilesProbesAndCreation) {
    std::string dir = temp_folder();
    std::string file = dir + "\\probe.lst";
    write_file_bytes(file, "keep me");
    EXPECT_TRUE(name_taken(file.c_str()));
    EXPECT_FALSE(name_taken(dir.c_str())) << "a folder is no file";
    EXPECT_FALSE(name_taken((dir + "\\missing.lst").c_str()));
    EXPECT_EQ(no_file, create_list(file.c_str())) << "an existing file is never replaced";
    EXPECT_EQ(no_file, open_source(dir.c_str())) << "a folder does not open as a source";
    os_file f = open_source(file.c_str());
    ASSERT_NE(no_file, f);
    char buf[16];
    // All 7 bytes of "keep me" are still there after the refused create_list; the next read gives
    // 0 for end of file.
    EXPECT_EQ(7, read_file(f, buf, sizeof buf));
    EXPECT_EQ(0, read_file(f, buf, sizeof buf));
    EXPECT_TRUE(close_file(f));
    std::string made = dir + "\\made.lst";
    os_file m = create_list(made.c_str());
    ASSERT_NE(no_file, m);
    EXPECT_TRUE(write_file(m, "ab\r\n", 4));
    EXPECT_TRUE(close_file(m));
    EXPECT_TRUE(remove_file(made.c_str()));
    EXPECT_TRUE(remove_file(file.c_str()));
}

// Faults through the Win32 seam: each conversion fails, and leaves no list file behind.
int fault_read = 0, fault_write = 0, fault_close = 0, reads = 0, writes = 0, closes = 0;
// Set by fake_create, so that write and close faults hit the list and not other handles.
HANDLE list_handle = INVALID_HANDLE_VALUE;

HANDLE WINAPI fake_create(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how,
                          DWORD flags, HANDLE templ) {
    HANDLE h = real_sys_calls.create_file(path, access, share, sa, how, flags, templ);
    // CREATE_NEW is what tells the list from the source here.
    if (how == CREATE_NEW) list_handle = h;
    return h;
}
BOOL WINAPI fake_read(HANDLE h, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED o) {
    // Counting starts at 1, so a fault number of 0 never matches and means no fault.
    if (++reads == fault_read) {
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    return real_sys_calls.read_file(h, buf, n, got, o);
}
BOOL WINAPI fake_write(HANDLE h, LPCVOID buf, DWORD n, LPDWORD put, LPOVERLAPPED o) {
    if (h == list_handle && ++writes == fault_write) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return real_sys_calls.write_file(h, buf, n, put, o);
}
BOOL WINAPI fake_close(HANDLE h) {
    // The handle is really closed before failure is reported; otherwise it would stay open and
    // could block removal of the list.
    BOOL ok = real_sys_calls.close_handle(h);
    if (h == list_handle && ++closes == fault_close) return FALSE;
    return ok;
}

struct win32_fault_case {
    int read, write, close;
};

TEST(Win32Platform, InjectedFaultsFailTheConversionAndLeaveNoList) {
    std::string dir = temp_folder();
    std::string source = dir + "\\faulty.txt";
    std::string big;
    while (big.size() < (600u << 10)) big += "ftp://x/" + std::to_string(big.size()) + " ";
    write_file_bytes(source, big);
    // Each case fails one call: the first or second read, the first or second list write, or the
    // list's close.
    const win32_fault_case cases[] = {{1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 0, 1}};
    for (const win32_fault_case& c : cases) {
        fault_read = c.read;
        fault_write = c.write;
        fault_close = c.close;
        reads = writes = closes = 0;
        sys_calls = real_sys_calls;
        sys_calls.create_file = fake_create;
        sys_calls.read_file = fake_read;
        sys_calls.write_file = fake_write;
        sys_calls.close_handle = fake_close;
        char buf[MAX_PATH];
        // convert_file changes the buffer, so each run starts from a fresh copy of the source
        // path.
        std::strcpy(buf, source.c_str());
        EXPECT_EQ(1, convert_file(buf, sizeof buf)) << c.read << c.write << c.close;
        // Restored before name_taken, so that the probe runs on the real calls.
        sys_calls = real_sys_calls;
        EXPECT_FALSE(name_taken((dir + "\\faulty.lst").c_str())) << "a partial list was left";
    }
    char buf[MAX_PATH];
    std::strcpy(buf, source.c_str());
    EXPECT_EQ(0, convert_file(buf, sizeof buf)) << "without faults it converts";
    // After success buf holds the path of the list, which is why it and the source are removed
    // separately.
    EXPECT_TRUE(remove_file(buf));
    EXPECT_TRUE(remove_file(source.c_str()));
}

}  // namespace
