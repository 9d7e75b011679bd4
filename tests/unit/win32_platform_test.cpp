// The Win32 back end under Wine: long forms, names in any script, probes, list files that get
// their name only when whole, and faults through its system-call table.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "file_conversion.h"
#include "platform.h"
#include "win32_calls.h"
#include "win32_test_files.h"
#include "win32_text.h"

namespace {

// A folder of its own under the temporary folder, by its UTF-8 name.
std::string temp_folder(const std::string& name = "zanpiku-win32-test") {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::string dir = to_utf8(base) + name;
    CreateDirectoryW(to_wide(dir).c_str(), nullptr);
    return dir;
}

// The files in a folder, by name.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(to_wide(dir + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = to_utf8(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

TEST(Win32Platform, LongFormReplacesShortAliases) {
    std::string dir = temp_folder();
    // A name the ANSI code page cannot spell: its short alias leads back to the true name.
    std::string long_path = dir + "\\a rather long caf\xC3\xA9 name.html";
    ASSERT_TRUE(put_file(long_path, "x"));
    wchar_t short_path[MAX_PATH];
    ASSERT_GT(GetShortPathNameW(to_wide(long_path).c_str(), short_path, MAX_PATH), 0u);
    char buf[MAX_PATH * 3];
    ASSERT_TRUE(long_form(to_utf8(short_path).c_str(), buf, sizeof buf));
    wchar_t expected[MAX_PATH];
    GetLongPathNameW(to_wide(long_path).c_str(), expected, MAX_PATH);
    EXPECT_EQ(to_utf8(expected), buf) << "short form " << to_utf8(short_path);
    DeleteFileW(to_wide(long_path).c_str());
}

TEST(Win32Platform, LongFormOfWhatDoesNotExist) {
    char buf[MAX_PATH];
    ASSERT_TRUE(long_form("C:\\no such folder\\*.txt", buf, sizeof buf));
    EXPECT_STREQ("C:\\no such folder\\*.txt", buf);
    std::string too_long = "C:\\" + std::string(270, 'a');
    EXPECT_FALSE(long_form(too_long.c_str(), buf, sizeof buf)) << "it does not fit a buffer of 260";
}

TEST(Win32Platform, FilesAndProbesByTheirTrueNames) {
    std::string dir = temp_folder();
    // café beside cafe: the names differ only in a character that the ANSI code page lacks.
    std::string cafe = dir + "\\cafe.lst", cafe_accent = dir + "\\caf\xC3\xA9.lst";
    ASSERT_TRUE(put_file(cafe, "plain"));
    EXPECT_EQ(name_is_taken, probe_name(cafe.c_str()));
    EXPECT_EQ(name_is_free, probe_name(cafe_accent.c_str())) << "café.lst is not cafe.lst";
    EXPECT_EQ(name_is_blocked, probe_name(dir.c_str())) << "a folder stands at its name, and is no file";
    long long size = -1;
    EXPECT_EQ(no_file, open_source(dir.c_str(), size)) << "a folder does not open as a source";
    os_file f = open_source(cafe.c_str(), size);
    ASSERT_NE(no_file, f);
    EXPECT_EQ(5, size) << "the size as it was opened";
    char buf[16];
    EXPECT_EQ(5, read_file(f, buf, sizeof buf));
    EXPECT_EQ(0, read_file(f, buf, sizeof buf));
    EXPECT_TRUE(close_file(f));
    EXPECT_TRUE(remove_file(cafe.c_str()));
}

TEST(Win32Platform, ListFileHasNoNameUntilItIsNamed) {
    std::string dir = temp_folder("zanpiku-win32-naming");
    std::string list = dir + "\\\xED\x95\x9C.lst";  // 한.lst
    os_file f = create_list(list.c_str(), no_file);
    ASSERT_NE(no_file, f);
    EXPECT_TRUE(write_file(f, "ab\r\n", 4));
    EXPECT_EQ(name_is_free, probe_name(list.c_str()));
    ASSERT_TRUE(put_file(dir + "\\taken.lst", "keep"));
    EXPECT_EQ(list_name_taken, name_list(f, (dir + "\\taken.lst").c_str())) << "nothing is ever replaced";
    EXPECT_EQ("keep", file_bytes(dir + "\\taken.lst"));
    EXPECT_EQ(list_named, name_list(f, list.c_str()));
    EXPECT_TRUE(close_list(f));
    EXPECT_EQ("ab\r\n", file_bytes(list));
    EXPECT_EQ((std::vector<std::string>{"taken.lst", "\xED\x95\x9C.lst"}), names_in(dir)) << "no temporary file";

    // A list that is never named leaves nothing behind.
    f = create_list((dir + "\\never.lst").c_str(), no_file);
    ASSERT_NE(no_file, f);
    EXPECT_TRUE(write_file(f, "x", 1));
    EXPECT_TRUE(close_list(f));
    EXPECT_EQ((std::vector<std::string>{"taken.lst", "\xED\x95\x9C.lst"}), names_in(dir));
    remove_file(list.c_str());
    remove_file((dir + "\\taken.lst").c_str());
}

// A neighbour who plants the temporary names a run would have tried (this process's number, 0 to
// 99, as they were before they held a random part) blocks nothing: the list is made, named and
// leaves no name of its own behind; the planted files stay.
TEST(Win32Platform, PlantedTemporaryNamesDoNotBlockAList) {
    std::string dir = temp_folder("zanpiku-win32-planted");
    std::vector<std::string> planted;
    for (int n = 0; n < 100; ++n) {
        planted.push_back(".zanpiku-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n) + ".tmp");
        ASSERT_TRUE(put_file(dir + "\\" + planted.back(), "planted"));
    }
    std::string list = dir + "\\page.lst";
    os_file f = create_list(list.c_str(), no_file);
    ASSERT_NE(no_file, f) << "the planted names blocked the list";
    EXPECT_TRUE(write_file(f, "x\r\n", 3));
    EXPECT_EQ(list_named, name_list(f, list.c_str()));
    EXPECT_TRUE(close_list(f));
    EXPECT_EQ("x\r\n", file_bytes(list));
    std::vector<std::string> expected = planted;
    expected.push_back("page.lst");
    std::vector<std::string> found = names_in(dir);
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, found);
    for (const std::string& name : found) remove_file((dir + "\\" + name).c_str());
}

// A source is opened so that, were it a named pipe, its server could only identify the user,
// never act as the user.
DWORD source_open_flags = 0;
HANDLE WINAPI recording_source_open(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how,
                               DWORD flags, HANDLE model) {
    if (how == OPEN_EXISTING) source_open_flags = flags;
    return real_sys_calls.create_file(name, access, share, sa, how, flags, model);
}
TEST(Win32Platform, SourcesAreOpenedForIdentificationOnly) {
    std::string dir = temp_folder("zanpiku-win32-sqos");
    ASSERT_TRUE(put_file(dir + "\\page.txt", "ftp://x "));
    sys_calls.create_file = recording_source_open;
    long long size = -1;
    os_file f = open_source((dir + "\\page.txt").c_str(), size);
    sys_calls = real_sys_calls;
    ASSERT_NE(no_file, f);
    close_file(f);
    EXPECT_EQ(static_cast<DWORD>(SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION),
              source_open_flags & (SECURITY_SQOS_PRESENT | SECURITY_CONTEXT_TRACKING | SECURITY_EFFECTIVE_ONLY | 0x000F0000))
        << std::hex << source_open_flags;
    remove_file((dir + "\\page.txt").c_str());
}

// A source that is a symbolic link or junction is followed only when the user running the
// program, the administrators or the system own it, and so is every link on its way; a file that
// keeps its data elsewhere is opened as the system opens it; any other reparse point fails.
// Wine shows a link as its target, so what the system says of a name opened as itself (a
// reparse point, its owner, where it leads) is faked through the call table, by name.
struct faked_name {
    std::wstring name;     // the last part of the path it is faked for
    DWORD tag;             // its reparse tag
    std::wstring owner;    // its owner as SDDL ("BA", or a SID); "" where it cannot be read
    std::wstring target;   // where it leads, as its reparse data says (a \??\ path)
};
struct link_fake {
    std::vector<faked_name> names;
    std::vector<std::pair<HANDLE, std::wstring>> handles;  // what each handle open was opened as
    int opens = 0;           // opens of existing files
    int owner_asked = 0;
    DWORD first_flags = 0;   // the flags of the first open
};
link_fake fake_link;
const faked_name* faked(const std::wstring& path) {
    for (const faked_name& f : fake_link.names)
        if (path.size() > f.name.size() && path.compare(path.size() - f.name.size(), f.name.size(), f.name) == 0 &&
            path[path.size() - f.name.size() - 1] == L'\\')
            return &f;
    return nullptr;
}
// Handles are used again once closed: the latest open under a handle is the one it stands for.
const faked_name* faked(HANDLE h) {
    for (auto opened = fake_link.handles.rbegin(); opened != fake_link.handles.rend(); ++opened)
        if (opened->first == h) return faked(opened->second);
    return nullptr;
}
HANDLE WINAPI counting_open(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how, DWORD flags,
                            HANDLE model) {
    if (how == OPEN_EXISTING && fake_link.opens++ == 0) fake_link.first_flags = flags;
    HANDLE h = real_sys_calls.create_file(name, access, share, sa, how, flags, model);
    // Only a name opened as itself shows what it is: opened through, it is its target's.
    if (h != INVALID_HANDLE_VALUE && (flags & FILE_FLAG_OPEN_REPARSE_POINT)) fake_link.handles.push_back({h, name});
    return h;
}
BOOL WINAPI reparse_information(HANDLE h, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD size) {
    BOOL ok = real_sys_calls.get_file_information(h, what, info, size);
    const faked_name* f = faked(h);
    if (ok && what == FileAttributeTagInfo && f != nullptr) {
        FILE_ATTRIBUTE_TAG_INFO* tag = static_cast<FILE_ATTRIBUTE_TAG_INFO*>(info);
        tag->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        tag->ReparseTag = f->tag;
    }
    return ok;
}
DWORD WINAPI faked_attributes(LPCWSTR name) {
    const DWORD attributes = real_sys_calls.get_file_attributes(name);
    return attributes != INVALID_FILE_ATTRIBUTES && faked(std::wstring(name)) != nullptr ? attributes | FILE_ATTRIBUTE_REPARSE_POINT
                                                                                        : attributes;
}
DWORD WINAPI owner_of_link(HANDLE h, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID* owner, PSID*, PACL*, PACL*,
                           PSECURITY_DESCRIPTOR* security) {
    ++fake_link.owner_asked;
    const faked_name* f = faked(h);
    if (f == nullptr || f->owner.empty()) return ERROR_ACCESS_DENIED;
    const std::wstring sddl = L"O:" + f->owner;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, security, nullptr))
        return ERROR_INVALID_PARAMETER;
    BOOL defaulted = FALSE;
    GetSecurityDescriptorOwner(*security, owner, &defaulted);
    return ERROR_SUCCESS;
}
// The reparse data of a link or junction, as the system lays it out.
BOOL WINAPI reparse_data(HANDLE h, DWORD code, LPVOID, DWORD, LPVOID out, DWORD size, LPDWORD got, LPOVERLAPPED) {
    const faked_name* f = faked(h);
    if (code != FSCTL_GET_REPARSE_POINT || f == nullptr) {
        SetLastError(ERROR_NOT_A_REPARSE_POINT);
        return FALSE;
    }
    std::vector<unsigned char> data(20, 0);
    const bool symbolic = f->tag == static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK);
    if (!symbolic) data.resize(16);
    const USHORT length = static_cast<USHORT>(f->target.size() * 2);
    std::memcpy(&data[0], &f->tag, 4);
    std::memcpy(&data[10], &length, 2);   // the substitute name, at offset 0
    std::memcpy(&data[12], &length, 2);   // the print name after it, empty
    // A target not in the \??\ form is relative to the link's folder (SYMLINK_FLAG_RELATIVE).
    const DWORD relative = f->target.compare(0, 4, L"\\??\\") != 0 ? 1 : 0;
    if (symbolic) std::memcpy(&data[16], &relative, 4);
    const std::size_t names = data.size();
    data.resize(names + length);
    std::memcpy(&data[names], f->target.data(), length);
    if (data.size() > size) return FALSE;
    std::memcpy(out, data.data(), data.size());
    *got = static_cast<DWORD>(data.size());
    return TRUE;
}
std::wstring running_user_sddl() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    char buf[256];
    DWORD size = sizeof buf;
    GetTokenInformation(token, TokenUser, buf, size, &size);
    CloseHandle(token);
    LPWSTR text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text);
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}
TEST(Win32Platform, EveryHopOfALinkChainPassesTheRule) {
    const std::string dir = temp_folder("zanpiku-win32-links");
    const std::wstring at = L"\\??\\" + to_wide(dir) + L"\\";
    const std::string secret = "http://alice:S3cretPw@intranet.example/admin ";
    ASSERT_TRUE(put_file(dir + "\\notes.txt", "the link's own bytes, never read"));
    ASSERT_TRUE(put_file(dir + "\\creds.txt", secret));
    ASSERT_TRUE(put_file(dir + "\\team.txt", "a link on the way"));
    CreateDirectoryW(to_wide(dir + "\\team").c_str(), nullptr);
    CreateDirectoryW(to_wide(dir + "\\docs").c_str(), nullptr);
    ASSERT_TRUE(put_file(dir + "\\docs\\creds.txt", secret));
    const std::wstring me = running_user_sddl(), other = L"S-1-5-21-1004336348-1177238915-682003330-1010";
    const DWORD symlink = IO_REPARSE_TAG_SYMLINK, junction = IO_REPARSE_TAG_MOUNT_POINT;
    struct link_case {
        const char* what;
        std::vector<faked_name> names;
        bool opens;
        int open_calls;
        int owner_asked;
    };
    const link_case cases[] = {
        {"a plain file, opened once", {}, true, 1, 0},
        {"another user's link", {{L"notes.txt", symlink, other, at + L"creds.txt"}}, false, 1, 1},
        {"the user's own link", {{L"notes.txt", symlink, me, at + L"creds.txt"}}, true, 2, 1},
        {"the administrators' link", {{L"notes.txt", symlink, L"BA", at + L"creds.txt"}}, true, 2, 1},
        {"the system's link", {{L"notes.txt", symlink, L"SY", at + L"creds.txt"}}, true, 2, 1},
        {"a link whose owner cannot be read", {{L"notes.txt", symlink, L"", at + L"creds.txt"}}, false, 1, 1},
        {"a relative link of the user's", {{L"notes.txt", symlink, me, L"docs\\creds.txt"}}, true, 2, 1},
        {"a cloud file's placeholder, whoever owns it", {{L"notes.txt", 0x9000101AUL, other, L""}}, true, 2, 0},
        {"a reparse point of an unknown kind", {{L"notes.txt", 0x8000001BUL, me, at + L"creds.txt"}}, false, 1, 0},
        {"the user's link to another user's link",
         {{L"notes.txt", symlink, me, at + L"team.txt"}, {L"team.txt", symlink, other, at + L"creds.txt"}}, false, 2, 2},
        {"the user's link to the user's link",
         {{L"notes.txt", symlink, me, at + L"team.txt"}, {L"team.txt", symlink, me, at + L"creds.txt"}}, true, 3, 2},
        {"through another user's folder link",
         {{L"notes.txt", symlink, me, at + L"team\\creds.txt"}, {L"team", junction, other, at + L"docs"}}, false, 2, 2},
        {"through the user's own junction",
         {{L"notes.txt", symlink, me, at + L"team\\creds.txt"}, {L"team", junction, me, at + L"docs"}}, true, 3, 2},
        {"a loop", {{L"notes.txt", symlink, me, at + L"team.txt"}, {L"team.txt", symlink, me, at + L"notes.txt"}}, false, 64, 64},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_link = link_fake();
        fake_link.names = c.names;
        sys_calls = real_sys_calls;
        sys_calls.create_file = counting_open;
        sys_calls.get_file_information = reparse_information;
        sys_calls.get_security_info = owner_of_link;
        sys_calls.get_file_attributes = faked_attributes;
        sys_calls.device_io_control = reparse_data;
        long long size = -1;
        os_file f = open_source((dir + "\\notes.txt").c_str(), size);
        sys_calls = real_sys_calls;
        EXPECT_EQ(c.opens, f != no_file);
        EXPECT_EQ(c.open_calls, fake_link.opens);
        EXPECT_EQ(c.owner_asked, fake_link.owner_asked);
        // The name itself is opened first as itself: a link is never followed by that open.
        EXPECT_TRUE(fake_link.first_flags & FILE_FLAG_OPEN_REPARSE_POINT) << std::hex << fake_link.first_flags;
        if (f != no_file) {
            char buf[64];
            const long long n = read_file(f, buf, sizeof buf);
            EXPECT_EQ(c.names.empty() || c.names[0].tag != symlink ? std::string("the link's own bytes, never read")
                                                                  : secret,
                      std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
            close_file(f);
        }
    }
    for (const char* name : {"\\notes.txt", "\\creds.txt", "\\team.txt", "\\docs\\creds.txt"})
        remove_file((dir + name).c_str());
    RemoveDirectoryW(to_wide(dir + "\\team").c_str());
    RemoveDirectoryW(to_wide(dir + "\\docs").c_str());
}

TEST(Win32Platform, PathsLongerThanTheOldLimit) {
    std::string dir = temp_folder("zanpiku-win32-long");
    std::string deep = dir;
    for (int i = 0; i < 3; ++i) {
        deep += "\\" + std::string(100, 'd');
        ASSERT_TRUE(CreateDirectoryW(system_path(deep).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    std::string source = deep + "\\page.html";
    ASSERT_GT(source.size(), 300u);
    ASSERT_TRUE(put_file(source, "ftp://deep "));
    std::vector<char> buf(path_buffer_size());
    ASSERT_TRUE(long_form(source.c_str(), buf.data(), buf.size()));
    EXPECT_EQ(source, buf.data()) << "the long form is the path as given, without \\\\?\\";
    EXPECT_EQ(0, convert_file(buf.data(), buf.size()));
    EXPECT_EQ(deep + "\\page.lst", buf.data());
    EXPECT_EQ("ftp://deep\r\n", file_bytes(deep + "\\page.lst"));
    remove_file((deep + "\\page.lst").c_str());
    remove_file(source.c_str());
}

// Faults through the Win32 seam: each conversion fails, and leaves no list file behind.
int fault_read = 0, fault_write = 0, fault_close = 0, fault_rename = 0, reads = 0, writes = 0, closes = 0;
HANDLE list_handle = INVALID_HANDLE_VALUE;

HANDLE WINAPI fake_create(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how,
                          DWORD flags, HANDLE templ) {
    HANDLE h = real_sys_calls.create_file(path, access, share, sa, how, flags, templ);
    if (how == CREATE_NEW) list_handle = h;
    return h;
}
BOOL WINAPI fake_read(HANDLE h, LPVOID buf, DWORD n, LPDWORD got, LPOVERLAPPED o) {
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
    BOOL ok = real_sys_calls.close_handle(h);
    if (h == list_handle && ++closes == fault_close) return FALSE;
    return ok;
}
int rename_failures_left = -1;  // with fault_rename: how many renames fail; -1 for every one
DWORD slept = 0;
int renames = 0;
// Whether the list file is marked for removal, as the program last set it; the waits without.
bool marked = false;
int unmarked_waits = 0;
VOID WINAPI fake_sleep(DWORD ms) {
    slept += ms;
    if (!marked) ++unmarked_waits;
}
BOOL WINAPI fake_set_information(HANDLE h, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD n) {
    if (what == FileRenameInfo) ++renames;
    if (what == FileRenameInfo && fault_rename != 0 && rename_failures_left != 0) {
        if (rename_failures_left > 0) --rename_failures_left;
        SetLastError(static_cast<DWORD>(fault_rename));
        return FALSE;
    }
    BOOL ok = real_sys_calls.set_file_information(h, what, info, n);
    if (ok && what == FileDispositionInfo) marked = static_cast<FILE_DISPOSITION_INFO*>(info)->DeleteFile != FALSE;
    return ok;
}

struct win32_fault_case {
    int read, write, close, rename;
};

TEST(Win32Platform, InjectedFaultsFailTheConversionAndLeaveNoList) {
    std::string dir = temp_folder("zanpiku-win32-faults");
    std::string source = dir + "\\faulty.txt";
    std::string big;
    while (big.size() < (600u << 10)) big += "ftp://x/" + std::to_string(big.size()) + " ";
    ASSERT_TRUE(put_file(source, big));
    const win32_fault_case cases[] = {{1, 0, 0, 0},
                                      {2, 0, 0, 0},
                                      {0, 1, 0, 0},
                                      {0, 2, 0, 0},
                                      {0, 0, 1, 0},
                                      {0, 0, 0, ERROR_ACCESS_DENIED},
                                      {0, 0, 0, ERROR_ALREADY_EXISTS}};
    for (const win32_fault_case& c : cases) {
        fault_read = c.read;
        fault_write = c.write;
        fault_close = c.close;
        fault_rename = c.rename;
        reads = writes = closes = 0;
        sys_calls = real_sys_calls;
        sys_calls.create_file = fake_create;
        sys_calls.read_file = fake_read;
        sys_calls.write_file = fake_write;
        sys_calls.close_handle = fake_close;
        sys_calls.set_file_information = fake_set_information;
        sys_calls.sleep = fake_sleep;
        std::vector<char> buf(path_buffer_size());
        std::strcpy(buf.data(), source.c_str());
        EXPECT_EQ(1, convert_file(buf.data(), buf.size())) << c.read << c.write << c.close << c.rename;
        sys_calls = real_sys_calls;
        EXPECT_EQ(std::vector<std::string>{"faulty.txt"}, names_in(dir)) << "a list or temporary file was left";
    }
    std::vector<char> buf(path_buffer_size());
    std::strcpy(buf.data(), source.c_str());
    EXPECT_EQ(0, convert_file(buf.data(), buf.size())) << "without faults it converts";
    EXPECT_TRUE(remove_file(buf.data()));
    EXPECT_TRUE(remove_file(source.c_str()));
}

// A scanner or sync client holding the new file for a moment: the rename is tried again with a
// growing wait, about two seconds in all, for access denied and sharing violations only.
TEST(Win32Platform, NamingIsRetriedWhileTheFileIsHeld) {
    std::string dir = temp_folder("zanpiku-win32-retry");
    std::string source = dir + "\\held.txt";
    ASSERT_TRUE(put_file(source, "ftp://held "));
    struct retry_case {
        DWORD error;
        int failures;       // renames that fail before one goes through; -1 for all
        bool converts;
        int renames;        // renames tried in all (-1: more than five)
        bool waits_about_two_seconds;
    };
    const retry_case cases[] = {
        {ERROR_SHARING_VIOLATION, 2, true, 3, false},
        {ERROR_ACCESS_DENIED, 2, true, 3, false},
        {ERROR_SHARING_VIOLATION, -1, false, -1, true},
        {ERROR_ACCESS_DENIED, -1, false, -1, true},
        {ERROR_WRITE_PROTECT, -1, false, 1, false},
    };
    for (const retry_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + " " + std::to_string(c.failures));
        fault_read = fault_write = fault_close = 0;
        fault_rename = static_cast<int>(c.error);
        rename_failures_left = c.failures;
        slept = 0;
        renames = 0;
        marked = false;
        unmarked_waits = 0;
        sys_calls = real_sys_calls;
        sys_calls.set_file_information = fake_set_information;
        sys_calls.sleep = fake_sleep;
        std::vector<char> buf(path_buffer_size());
        std::strcpy(buf.data(), source.c_str());
        EXPECT_EQ(c.converts ? 0 : 1, convert_file(buf.data(), buf.size()));
        sys_calls = real_sys_calls;
        EXPECT_EQ(0, unmarked_waits) << "a run ended during such a wait would leave the file behind";
        if (c.renames > 0) EXPECT_EQ(c.renames, renames);
        else EXPECT_GT(renames, 5);
        if (c.waits_about_two_seconds) {
            EXPECT_GE(slept, 2000u);
            EXPECT_LE(slept, 3000u);
        } else {
            EXPECT_LT(slept, 100u);
        }
        if (c.converts) {
            EXPECT_EQ("ftp://held\r\n", file_bytes(dir + "\\held.lst"));
            remove_file((dir + "\\held.lst").c_str());
        }
        EXPECT_EQ(std::vector<std::string>{"held.txt"}, names_in(dir)) << "a list or temporary file was left";
    }
    fault_rename = 0;
    rename_failures_left = -1;
    remove_file(source.c_str());
}

// Ctrl+C, Ctrl+Break or the console closing: the system calls the program's handler in a thread
// of its own, then ends the process. Here a thread does the same at a chosen moment of a run.
enum ending_moment { while_unmarked, while_waiting_to_rename };
ending_moment moment;
bool rename_failed_once = false;
DWORD WINAPI end_as_the_system_does(LPVOID) {
    if (!wait_for_naming(CTRL_C_EVENT)) ExitProcess(STATUS_CONTROL_C_EXIT);
    return 0;
}
void send_ending_event() {
    CloseHandle(CreateThread(nullptr, 0, end_as_the_system_does, nullptr, 0, nullptr));
    Sleep(300);  // time for the handler to be under way
}
BOOL WINAPI ending_set_information(HANDLE h, FILE_INFO_BY_HANDLE_CLASS what, LPVOID info, DWORD n) {
    if (what == FileRenameInfo && moment == while_waiting_to_rename && !rename_failed_once) {
        rename_failed_once = true;
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    BOOL ok = real_sys_calls.set_file_information(h, what, info, n);
    // The mark for removal just taken away, the rename not yet made.
    if (what == FileDispositionInfo && !static_cast<FILE_DISPOSITION_INFO*>(info)->DeleteFile &&
        moment == while_unmarked)
        send_ending_event();
    return ok;
}
VOID WINAPI ending_sleep(DWORD) {
    if (moment == while_waiting_to_rename) send_ending_event();
}

// A run ended at moment `when` of its list's naming: afterwards the folder holds the list, named
// and whole (list_left), or the source alone; never the file under its temporary name. Each
// ending runs in a child process of its own (a death test), which re-runs its test up to it:
// one ending to a test, so that no child goes through another's checks.
void end_run_while_naming(ending_moment when, bool list_left) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = temp_folder("zanpiku-win32-ended");
    std::string source = dir + "\\ended.txt";
    ASSERT_TRUE(put_file(source, "ftp://ended "));
    moment = when;
    EXPECT_EXIT(
        {
            sys_calls.set_file_information = ending_set_information;
            sys_calls.sleep = ending_sleep;
            std::vector<char> buf(path_buffer_size());
            std::strcpy(buf.data(), source.c_str());
            convert_file(buf.data(), buf.size());
            Sleep(10000);  // the handler's thread ends the process before this is over
        },
        ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)), "");
    // Wine removes a file marked for removal as it notices the end of the process.
    std::vector<std::string> expected{"ended.txt"};
    if (list_left) expected = {"ended.lst", "ended.txt"};
    for (int i = 0; i < 50 && names_in(dir) != expected; ++i) Sleep(100);
    EXPECT_EQ(expected, names_in(dir));
    if (list_left) {
        EXPECT_EQ("ftp://ended\r\n", file_bytes(dir + "\\ended.lst"));
    }
    for (const std::string& name : names_in(dir)) remove_file((dir + "\\" + name).c_str());
}

// Between taking the mark for removal away and the rename: the naming ends first.
TEST(Win32Platform, RunEndedWhileItsListIsUnmarkedIsNamedFirst) { end_run_while_naming(while_unmarked, true); }

// While waiting to try the rename again: the file is marked, and goes with the process.
TEST(Win32Platform, RunEndedWhileWaitingToRenameLeavesNothing) {
    end_run_while_naming(while_waiting_to_rename, false);
}

// Names go to the system exactly as Windows gave them, lone surrogates included (WTF-8 inside).
TEST(Win32Platform, EveryUtf16NameComesBackUnchanged) {
    const std::wstring names[] = {L"a\xD800.html", L"\xDC00", L"x\xD800\xD800y", L"\xDBFF\xDFFF",
                                  L"\xD83D\xDE00.txt", L"caf\xE9", L"\x8868\\\x30BD", L"\xDC00\xD800"};
    for (const std::wstring& name : names) EXPECT_TRUE(to_wide(to_utf8(name)) == name);
    EXPECT_EQ("a\xED\xA0\x80.html", to_utf8(L"a\xD800.html"));
    EXPECT_EQ("\xF0\x9F\x98\x80", to_utf8(L"\xD83D\xDE00"));
    EXPECT_TRUE(to_wide("\xFF") == L"\xFFFD") << "a byte that begins no character";
}

std::wstring last_created;
HANDLE WINAPI recording_create(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how,
                               DWORD flags, HANDLE templ) {
    last_created = path;
    return real_sys_calls.create_file(path, access, share, sa, how, flags, templ);
}

TEST(Win32Platform, LoneSurrogateNameOpensThatFileOnly) {
    std::string dir = temp_folder("zanpiku-win32-surrogate");
    // a<U+FFFD>.html exists; a<U+D800>.html does not, and must not open it.
    ASSERT_TRUE(put_file(dir + "\\a\xEF\xBF\xBD.html", "ftp://wrong "));
    sys_calls = real_sys_calls;
    sys_calls.create_file = recording_create;
    std::string lone = dir + "\\a\xED\xA0\x80.html";
    long long size = -1;
    os_file f = open_source(lone.c_str(), size);
    sys_calls = real_sys_calls;
    EXPECT_TRUE(last_created == L"\\\\?\\" + to_wide(dir) + L"\\a\xD800.html");
    EXPECT_EQ(no_file, f) << "the look-alike file was opened";
    if (f != no_file) close_file(f);
    remove_file((dir + "\\a\xEF\xBF\xBD.html").c_str());
}

// \\.\ and //./ paths are in the device namespace: the list is named there, not on a server ".".
TEST(Win32Platform, DeviceNamespacePathsKeepTheirForm) {
    EXPECT_TRUE(nt_path("\\\\.\\C:\\dir\\x.lst") == L"\\??\\C:\\dir\\x.lst");
    EXPECT_TRUE(nt_path("//./C:/dir/x.lst") == L"\\??\\C:\\dir\\x.lst");
    EXPECT_TRUE(nt_path("\\\\server\\share\\x.lst") == L"\\??\\UNC\\server\\share\\x.lst");
    std::string dir = temp_folder("zanpiku-win32-device");
    std::string source = dir + "\\dev.txt";
    ASSERT_TRUE(put_file(source, "mms://device "));
    for (const std::string& prefix : {std::string("\\\\.\\"), std::string("//./")}) {
        SCOPED_TRACE(prefix);
        std::string spelled = prefix + source;
        if (prefix[0] == '/')
            for (char& c : spelled)
                if (c == '\\') c = '/';
        std::vector<char> buf(path_buffer_size());
        std::strcpy(buf.data(), spelled.c_str());
        EXPECT_EQ(0, convert_file(buf.data(), buf.size()));
        EXPECT_EQ("mms://device\r\n", file_bytes(dir + "\\dev.lst"));
        remove_file((dir + "\\dev.lst").c_str());
    }
    remove_file(source.c_str());
}

// Every open, look and rename uses the \\?\ form of the full path, formed without Win32's
// rewriting: a trailing dot or blank stays, a device's name is a file's, "." and ".." go.
TEST(Win32Platform, FullPathsKeepEveryNameAsGiven) {
    const struct {
        const char* given;
        const wchar_t* system;
    } cases[] = {
        {"C:\\web\\x.txt.", L"\\\\?\\C:\\web\\x.txt."},
        {"C:\\web\\y.txt ", L"\\\\?\\C:\\web\\y.txt "},
        {"C:\\web\\con.html", L"\\\\?\\C:\\web\\con.html"},
        {"C:/web/./sub/../nul", L"\\\\?\\C:\\web\\nul"},
        {"C:\\web\\\\double\\...", L"\\\\?\\C:\\web\\double\\..."},
        {"\\\\server\\share\\dir.\\f", L"\\\\?\\UNC\\server\\share\\dir.\\f"},
        {"\\\\?\\C:\\as\\given.", L"\\\\?\\C:\\as\\given."},
        {"C:\\", L"\\\\?\\C:\\"},
        {"\\\\server\\share\\a\\..\\b", L"\\\\?\\UNC\\server\\share\\b"},
        {"\\\\server\\share\\..\\..\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
        {"//server/share/", L"\\\\?\\UNC\\server\\share\\"},
    };
    for (const auto& c : cases) EXPECT_TRUE(system_path(c.given) == c.system) << c.given << " -> " << to_utf8(system_path(c.given));
    // Relative to the current folder, and rooted on its drive.
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::wstring here = cwd;
    if (here.back() == L'\\') here.pop_back();
    EXPECT_TRUE(system_path("a.txt.") == L"\\\\?\\" + here + L"\\a.txt.") << to_utf8(system_path("a.txt."));
    EXPECT_TRUE(system_path("\\top\\aux") == L"\\\\?\\" + here.substr(0, 2) + L"\\top\\aux");
    // Relative to a drive's own current folder, which the system keeps: nothing of the name is lost.
    for (const char* drive_relative : {"Z:page.html", "Z:sub\\..\\page.html"}) {
        DWORD n = GetFullPathNameW(L"Z:", 0, nullptr, nullptr);
        std::wstring folder(n, L'\0');
        folder.resize(GetFullPathNameW(L"Z:", n, &folder[0], nullptr));
        if (folder.back() == L'\\') folder.pop_back();
        EXPECT_TRUE(system_path(drive_relative) == L"\\\\?\\" + folder + L"\\page.html")
            << drive_relative << " -> " << to_utf8(system_path(drive_relative));
    }
}

// Under a current folder on a share, a rooted path is rooted on that share, and a relative one
// lies in that folder (the current folder is faked: Wine has no shares to go to).
DWORD WINAPI share_as_current(DWORD size, LPWSTR buf) {
    const std::wstring cwd = L"\\\\server\\share\\dir";
    if (size < cwd.size() + 1) return static_cast<DWORD>(cwd.size() + 1);
    std::copy(cwd.begin(), cwd.end(), buf);
    buf[cwd.size()] = L'\0';
    return static_cast<DWORD>(cwd.size());
}
TEST(Win32Platform, PathsUnderAShareAsTheCurrentFolder) {
    sys_calls = real_sys_calls;
    sys_calls.get_current_directory = share_as_current;
    const std::wstring rooted = system_path("\\top\\page.html"), relative = system_path("sub\\..\\page.html"),
                       above = system_path("..\\..\\page.html");
    sys_calls = real_sys_calls;
    EXPECT_TRUE(rooted == L"\\\\?\\UNC\\server\\share\\top\\page.html") << to_utf8(rooted);
    EXPECT_TRUE(relative == L"\\\\?\\UNC\\server\\share\\dir\\page.html") << to_utf8(relative);
    EXPECT_TRUE(above == L"\\\\?\\UNC\\server\\share\\page.html") << to_utf8(above);
}

// Windows cuts a trailing blank or dot from the long form GetLongPathNameW gives (Wine keeps it):
// such a name is never asked for its long form, so the file named is the one converted. Other
// names still are asked.
std::vector<std::wstring> long_forms_asked;
DWORD WINAPI cutting_long_path(LPCWSTR from, LPWSTR to, DWORD size) {
    long_forms_asked.push_back(from);
    std::wstring cut = from;
    while (!cut.empty() && (cut.back() == L' ' || cut.back() == L'.')) cut.pop_back();
    if (cut.size() + 1 > size) return static_cast<DWORD>(cut.size() + 1);
    std::copy(cut.begin(), cut.end(), to);
    to[cut.size()] = L'\0';
    return static_cast<DWORD>(cut.size());
}
TEST(Win32Platform, NamesWindowsWouldCutAreNotAskedForTheirLongForm) {
    sys_calls = real_sys_calls;
    sys_calls.get_long_path_name = cutting_long_path;
    long_forms_asked.clear();
    char buf[MAX_PATH * 3];
    const bool blank = long_form("C:\\web\\y.txt ", buf, sizeof buf);
    const std::string blank_form = buf;
    const bool dot = long_form("C:\\web\\x.txt.", buf, sizeof buf);
    const std::string dot_form = buf;
    const bool plain = long_form("C:\\web\\page.html", buf, sizeof buf);
    sys_calls = real_sys_calls;
    ASSERT_TRUE(blank && dot && plain);
    EXPECT_EQ("C:\\web\\y.txt ", blank_form);
    EXPECT_EQ("C:\\web\\x.txt.", dot_form);
    EXPECT_EQ("C:\\web\\page.html", std::string(buf));
    EXPECT_EQ(1u, long_forms_asked.size()) << "only the plain name is asked for its long form";
}

// x.txt. beside x.txt, and con.html: each converts its own bytes, under its own name.
TEST(Win32Platform, NamesWin32WouldRewriteAreTheFilesNamed) {
    std::string dir = temp_folder("zanpiku-win32-exact");
    ASSERT_TRUE(put_file(dir + "\\x.txt", "ftp://plain "));
    ASSERT_TRUE(put_file(dir + "\\x.txt.", "ftp://dotted "));
    ASSERT_TRUE(put_file(dir + "\\con.html", "mms://console "));
    ASSERT_TRUE(put_file(dir + "\\y.txt ", "http://blank "));
    const struct {
        const char* name;
        const char* list;
        const char* bytes;
    } cases[] = {{"x.txt.", "x.txt.lst", "ftp://dotted\r\n"},
                 {"con.html", "con.lst", "mms://console\r\n"},
                 {"y.txt ", "y.lst", "http://blank\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buf(path_buffer_size());
        ASSERT_TRUE(long_form((dir + "\\" + c.name).c_str(), buf.data(), buf.size()));
        EXPECT_EQ(dir + "\\" + c.name, buf.data()) << "the echo is the name as given";
        EXPECT_EQ(0, convert_file(buf.data(), buf.size()));
        EXPECT_EQ(dir + "\\" + c.list, buf.data());
        EXPECT_EQ(c.bytes, file_bytes(dir + "\\" + c.list));
        remove_file((dir + "\\" + c.list).c_str());
    }
    for (const char* name : {"x.txt", "x.txt.", "con.html", "y.txt "}) remove_file((dir + "\\" + name).c_str());
}

// A list's name is looked at without opening anything: its attributes alone.
TEST(Win32Platform, ProbeNeverOpensAName) {
    std::string dir = temp_folder("zanpiku-win32-probe");
    ASSERT_TRUE(put_file(dir + "\\taken.lst", "keep"));
    sys_calls = real_sys_calls;
    sys_calls.create_file = recording_create;
    last_created.clear();
    EXPECT_EQ(name_is_taken, probe_name((dir + "\\taken.lst").c_str()));
    EXPECT_EQ(name_is_free, probe_name((dir + "\\free.lst").c_str()));
    EXPECT_EQ(name_is_blocked, probe_name(dir.c_str()));
    sys_calls = real_sys_calls;
    EXPECT_TRUE(last_created.empty()) << "opened " << to_utf8(last_created);
    remove_file((dir + "\\taken.lst").c_str());
}

// A link or junction at a list's name (Wine shows a link as its target, so its attributes are
// faked here): where it leads is not looked at, and the name is blocked, not taken.
DWORD WINAPI reparse_attributes(LPCWSTR name) {
    DWORD attributes = real_sys_calls.get_file_attributes(name);
    return attributes == INVALID_FILE_ATTRIBUTES ? attributes : attributes | FILE_ATTRIBUTE_REPARSE_POINT;
}
TEST(Win32Platform, ReparsePointAtAListsNameIsBlocked) {
    std::string dir = temp_folder("zanpiku-win32-reparse");
    ASSERT_TRUE(put_file(dir + "\\link.lst", "where a link leads"));
    sys_calls = real_sys_calls;
    sys_calls.get_file_attributes = reparse_attributes;
    const name_state state = probe_name((dir + "\\link.lst").c_str());
    const name_state absent = probe_name((dir + "\\none.lst").c_str());
    sys_calls = real_sys_calls;
    EXPECT_EQ(name_is_blocked, state);
    EXPECT_EQ(name_is_free, absent);
    remove_file((dir + "\\link.lst").c_str());
}

}  // namespace
