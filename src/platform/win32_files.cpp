// File handling on Windows, by UTF-16 names: long forms, sources, name probes, list files that
// get their name only when whole, reading and writing.
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "platform.h"
#include "win32_calls.h"
#include "win32_text.h"

namespace {
bool system_random_bytes(void* buf, ULONG n) {
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buf), n, BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}
}  // namespace

const win32_calls real_sys_calls = {CreateFileW,   ReadFile,      WriteFile,
                                    CloseHandle,   DeleteFileW,   GetLongPathNameW,
                                    SetFileInformationByHandle,   Sleep,
                                    GetFileType,   GetFileSizeEx, GetFileAttributesW,
                                    CreateThread,  system_random_bytes, GetFileInformationByHandleEx,
                                    GetSecurityInfo, GetCurrentDirectoryW, DeviceIoControl};
win32_calls sys_calls = real_sys_calls;

namespace {

// Every open lets other processes go on reading and writing the file.
const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE as_handle(os_file f) { return reinterpret_cast<HANDLE>(f); }

os_file as_file(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? no_file : reinterpret_cast<os_file>(h);
}

// Opens an existing file for reading by its \\?\ path (flags: FILE_FLAG_OPEN_REPARSE_POINT, for a
// link itself; FILE_FLAG_BACKUP_SEMANTICS, for a folder). Without the latter a folder does not
// open as a file. A source that turns out to be a named pipe lets its server only identify the
// user, never act as the user. No one can rename or delete the file while it is open (no
// FILE_SHARE_DELETE).
HANDLE open_for_reading(const std::wstring& path, DWORD flags = 0) {
    return sys_calls.create_file(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION | flags,
                                 nullptr);
}

// The user running the program, from its token, read once; nullptr where it cannot be read.
PSID running_user() {
    static const std::string user = [] {
        std::string token_user;
        HANDLE token = nullptr;
        // The process's own token: nothing another user can plant. Made directly: without it no
        // link is the user's, so only the administrators' and the system's are followed.
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return token_user;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        token_user.resize(size);
        if (size == 0 || !GetTokenInformation(token, TokenUser, &token_user[0], size, &size)) token_user.clear();
        CloseHandle(token);
        return token_user;
    }();
    return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
}

// Whether a symbolic link, open as itself, may be followed: it is the user's own, or the
// administrators' or the system's (who may make links anywhere). Another user's link, planted in
// a folder both may write in, could lead to a file only this user may read.
bool trusted_link(HANDLE link) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    if (sys_calls.get_security_info(link, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                    nullptr, &security) != ERROR_SUCCESS)
        return false;
    const PSID user = running_user();
    const bool trusted = owner != nullptr && IsValidSid(owner) &&
                         ((user != nullptr && EqualSid(owner, user)) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                          IsWellKnownSid(owner, WinLocalSystemSid));
    LocalFree(security);
    return trusted;
}

// A number no one can guess, for temporary names (the system's generator; where it fails, the
// clock mixed with the process's addresses).
unsigned long long unguessable_number() {
    unsigned long long r = 0;
    if (!sys_calls.random_bytes(&r, sizeof r)) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        r = (static_cast<unsigned long long>(now.QuadPart) ^ reinterpret_cast<unsigned long long>(&now)) *
            0x9E3779B97F4A7C15ull;
    }
    return r % 1000000000000000000ull;
}

// Marks a file to be removed by the system when its last handle closes, however the process
// ends, or takes the mark away.
bool mark_for_removal(HANDLE h, bool remove) {
    FILE_DISPOSITION_INFO info;
    info.DeleteFile = remove ? TRUE : FALSE;
    return sys_calls.set_file_information(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// Held while a list file is without its mark for removal: from taking the mark away to the
// rename that names it, or to the mark put back when the rename fails.
SRWLOCK naming_lock = SRWLOCK_INIT;

// Asks the system to call wait_for_naming before it ends the process for a console event; once.
void watch_for_ending_events() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    // Without it the run still ends as before, only not waiting for a naming under way.
    SetConsoleCtrlHandler(wait_for_naming, TRUE);
}

// The folder part of a path, with its last separator (or the drive's colon); "" when it has none.
std::string folder_of(const char* path) {
    std::size_t cut = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i)
        if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':')) cut = i + 1;
    return std::string(path, cut);
}

}  // namespace

BOOL WINAPI wait_for_naming(DWORD) {
    // The lock is kept: no naming begins after this, and the process ends with the list either
    // named or still marked for removal.
    AcquireSRWLockExclusive(&naming_lock);
    return FALSE;
}

namespace {

// Whether Win32 would read a name of the path as another: one that ends in a dot or a blank
// (cut off), or a device's name ("con", "nul.txt", "com1.html"). For such a path only its
// \\?\ form names that very file.
bool rewritten_by_win32(const std::wstring& path) {
    static const wchar_t* const devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", nullptr};
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find_first_of(L"\\/", at);
        if (end == std::wstring::npos) end = path.size();
        std::wstring name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == L"." || name == L"..") continue;
        if (name.back() == L'.' || name.back() == L' ') return true;
        std::wstring stem = name.substr(0, name.find(L'.'));
        while (!stem.empty() && stem.back() == L' ') stem.pop_back();
        for (wchar_t& c : stem)
            if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        for (const wchar_t* const* d = devices; *d != nullptr; ++d)
            if (stem == *d) return true;
        if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
            stem[3] >= L'1' && stem[3] <= L'9')
            return true;
    }
    return false;
}

}  // namespace

// Windows sources and lists are reached by their full paths (see the note in the documents).
bool open_conversion_folder(const char*) { return true; }
void close_conversion_folder() {}

bool long_form(const char* arg, char* buf, std::size_t size) {
    std::wstring given = to_wide(arg);
    std::string result = arg;
    // A path as given is asked for its long form; one that is too long for that, in the form
    // that begins \\?\ there. A path Win32 would rewrite is taken as given: GetLongPathNameW
    // could not be trusted with it.
    const bool long_path = given.size() >= MAX_PATH - 12 && given.compare(0, 4, L"\\\\?\\") != 0;
    if (!rewritten_by_win32(given)) {
        std::wstring wide = long_path ? system_path(arg) : given;
        std::wstring out(32768, L'\0');
        DWORD n = sys_calls.get_long_path_name(wide.c_str(), &out[0], static_cast<DWORD>(out.size()));
        if (n > 0 && n < out.size()) {
            out.resize(n);
            // The \\?\ form was only the way to reach a long path; the user sees the path as given.
            if (long_path && out.compare(0, 4, L"\\\\?\\") == 0)
                out = out.compare(4, 4, L"UNC\\") == 0 ? L"\\\\" + out.substr(8) : out.substr(4);
            result = to_utf8(out);
        }
    }
    // No long form to be had (a missing file, a wildcard): the argument as given, if it fits.
    if (result.size() + 1 > size) return false;
    std::memcpy(buf, result.c_str(), result.size() + 1);
    return true;
}

namespace {

// Reparse points that hold a file's data elsewhere (a cloud file's placeholder, a deduplicated or
// compressed file, one moved to slower storage): the system's own open has its bytes. Only these
// are opened as the system opens them; links and junctions are judged; any other kind fails.
bool data_reparse_tag(DWORD tag) {
    return (tag & 0xFFFF0FFFUL) == static_cast<DWORD>(IO_REPARSE_TAG_CLOUD) || tag == static_cast<DWORD>(IO_REPARSE_TAG_DEDUP) ||
           tag == static_cast<DWORD>(IO_REPARSE_TAG_WOF) || tag == static_cast<DWORD>(IO_REPARSE_TAG_HSM) ||
           tag == static_cast<DWORD>(IO_REPARSE_TAG_HSM2) || tag == static_cast<DWORD>(IO_REPARSE_TAG_SIS);
}

bool link_reparse_tag(DWORD tag) {
    return tag == static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK) || tag == static_cast<DWORD>(IO_REPARSE_TAG_MOUNT_POINT);
}

// The most hops of links one source may take, as the system allows.
const int most_link_hops = 63;

bool starts_with(const std::wstring& s, const wchar_t* prefix) { return s.compare(0, std::wcslen(prefix), prefix) == 0; }

// A \\?\ path as the user would write it: "C:\x" or "\\server\share\x".
std::wstring plain_path(const std::wstring& path) {
    if (starts_with(path, L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (starts_with(path, L"\\\\?\\")) return path.substr(4);
    return path;
}

// Where the link or junction open as itself at path (a \\?\ path) leads, as a \\?\ path; "" where
// that cannot be read. A relative link leads from its own folder.
std::wstring link_target(HANDLE link, const std::wstring& path) {
    static_assert(MAXIMUM_REPARSE_DATA_BUFFER_SIZE == 16 * 1024, "the reparse data's largest size");
    unsigned char data[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD got = 0;
    if (!sys_calls.device_io_control(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, data, sizeof data, &got, nullptr) ||
        got < 16)
        return L"";
    // The tag (4 bytes), the data's length and a reserved word (2 each), then the substitute
    // name's offset and length and the print name's (2 each), in bytes from where the names
    // begin: after 4 bytes of flags for a symbolic link, at once for a junction.
    DWORD tag = 0, flags = 0;
    USHORT offset = 0, length = 0;
    std::memcpy(&tag, data, 4);
    std::memcpy(&offset, data + 8, 2);
    std::memcpy(&length, data + 10, 2);
    const bool symbolic = tag == static_cast<DWORD>(IO_REPARSE_TAG_SYMLINK);
    const std::size_t names = symbolic ? 20 : 16;
    if (symbolic) std::memcpy(&flags, data + 16, 4);
    if (!link_reparse_tag(tag) || got < names || length % 2 != 0 || names + offset + length > got || length == 0) return L"";
    std::wstring target(length / 2, L'\0');
    std::memcpy(&target[0], data + names + offset, length);
    if (target.find(L'\0') != std::wstring::npos) return L"";
    // SYMLINK_FLAG_RELATIVE: the target is taken from the link's folder.
    if (symbolic && (flags & 1) != 0) {
        std::wstring from = plain_path(path);
        const std::size_t cut = from.find_last_of(L"\\/");
        return system_path(to_utf8(from.substr(0, cut == std::wstring::npos ? 0 : cut + 1) + target));
    }
    if (starts_with(target, L"\\??\\")) return L"\\\\?\\" + target.substr(4);
    return system_path(to_utf8(target));
}

// Where a link or junction open as itself leads, when it may be followed: it is a link or
// junction whose owner passes trusted_link; else "".
std::wstring judged_target(HANDLE h, const std::wstring& path) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!sys_calls.get_file_information(h, FileAttributeTagInfo, &tag, sizeof tag) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !link_reparse_tag(tag.ReparseTag) || !trusted_link(h))
        return L"";
    return link_target(h, path);
}

// Where the folders of a \\?\ path begin: after its drive's root, or its share's.
std::size_t root_length(const std::wstring& path) {
    if (starts_with(path, L"\\\\?\\UNC\\")) {
        std::size_t server = path.find(L'\\', 8);
        std::size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share;
    }
    return path.size() >= 6 && path[5] == L':' ? 6 : 4;
}

// Opens the name at path (a \\?\ path) as itself. A file that is no reparse point is returned
// open, and so is one that keeps its data elsewhere, opened as the system opens it. A link or
// junction that passes trusted_link gives where it leads in next, and itself in link, left open
// for the caller to close once it has gone on (so that it cannot be swapped meanwhile);
// INVALID_HANDLE_VALUE is returned then, and also, with next empty, for anything else.
HANDLE open_name(const std::wstring& path, std::wstring& next, HANDLE& link) {
    next.clear();
    link = INVALID_HANDLE_VALUE;
    HANDLE h = open_for_reading(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return h;
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!sys_calls.get_file_information(h, FileAttributeTagInfo, &tag, sizeof tag)) {
        sys_calls.close_handle(h);
        return INVALID_HANDLE_VALUE;
    }
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return h;
    if (data_reparse_tag(tag.ReparseTag)) {
        sys_calls.close_handle(h);
        return open_for_reading(path);
    }
    next = judged_target(h, path);
    if (next.empty())
        sys_calls.close_handle(h);
    else
        link = h;
    return INVALID_HANDLE_VALUE;
}

// Opens, for reading, the file a trusted link leads to (a \\?\ path), one hop at a time: each
// folder on the way that is a link or junction, and the file if it is one, must pass
// trusted_link and is replaced by its target, at most most_link_hops times in all; a file that
// keeps its data elsewhere is opened as the system opens it; any other reparse point fails. The
// folders are looked at by their attributes before the open: a folder swapped between the look
// and the open is not seen (the file itself is judged open, as itself).
HANDLE open_link_target(std::wstring path, int hops) {
    while (hops <= most_link_hops) {
        bool replaced = false;
        for (std::size_t sep = path.find(L'\\', root_length(path) + 1); sep != std::wstring::npos;
             sep = path.find(L'\\', sep + 1)) {
            const std::wstring folder = path.substr(0, sep);
            const DWORD attributes = sys_calls.get_file_attributes(folder.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) break;
            if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
            HANDLE f = open_for_reading(folder, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
            if (f == INVALID_HANDLE_VALUE) return f;
            const std::wstring target = judged_target(f, folder);
            sys_calls.close_handle(f);
            if (target.empty()) return INVALID_HANDLE_VALUE;
            path = target + path.substr(sep);
            ++hops;
            replaced = true;
            break;
        }
        if (replaced) continue;
        std::wstring next;
        HANDLE link = INVALID_HANDLE_VALUE;
        HANDLE h = open_name(path, next, link);
        if (link != INVALID_HANDLE_VALUE) sys_calls.close_handle(link);
        if (h != INVALID_HANDLE_VALUE || next.empty()) return h;
        path = next;
        ++hops;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

os_file open_source(const char* source, long long& size) {
    // The name itself is opened first: a file as it is, a link or other reparse point as itself.
    // The folders of the path as given are the user's way to it: the system follows them. A
    // trusted link stays open, so cannot be swapped, until its target is.
    std::wstring next;
    HANDLE link = INVALID_HANDLE_VALUE;
    HANDLE h = open_name(system_path(source), next, link);
    if (h == INVALID_HANDLE_VALUE && !next.empty()) h = open_link_target(next, 1);
    if (link != INVALID_HANDLE_VALUE) sys_calls.close_handle(link);
    if (h == INVALID_HANDLE_VALUE) return no_file;
    // Only files on disk: a console, pipe or device would block or never end.
    if (sys_calls.get_file_type(h) != FILE_TYPE_DISK) {
        sys_calls.close_handle(h);
        return no_file;
    }
    size = file_size(as_file(h));
    return as_file(h);
}

// The name is looked at, never opened: what stands there may be a link, a device or a file under
// another process's oplock. Only its attributes are read, which follows no link. Whether it
// could be read is not asked: reading a file's security opens it (with a link, what the link
// leads to), so a file at the name counts as taken whoever may read it.
name_state probe_name(const char* path) {
    const DWORD attributes = sys_calls.get_file_attributes(system_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? name_is_free : name_is_blocked;
    }
    // A folder, or a link or junction (never followed, so where it leads is not known).
    return attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT) ? name_is_blocked : name_is_taken;
}

// The list takes its folder's inherited permissions, as every new file there does.
os_file create_list(const char* path, os_file) {
    std::string folder = folder_of(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process number and a random number: no one can plant the names a run will try.
        std::string temp = folder + ".zanpiku-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(unguessable_number()) + ".tmp";
        HANDLE h = sys_calls.create_file(system_path(temp).c_str(), GENERIC_WRITE | DELETE,
                                         share_all | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return no_file;
        }
        // From here on the system removes it, whatever ends the process, until it is named.
        if (!mark_for_removal(h, true)) {
            sys_calls.close_handle(h);
            sys_calls.delete_file(system_path(temp).c_str());
            return no_file;
        }
        return as_file(h);
    }
    return no_file;
}

naming_result name_list(os_file f, const char* path) {
    HANDLE h = as_handle(f);
    watch_for_ending_events();
    // Everything the rename needs is ready before the file loses its mark for removal, so that
    // it goes without the mark for two calls at most.
    std::wstring target = nt_path(path);
    std::string info(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t), '\0');
    FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(&info[0]);
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.c_str(), rename->FileNameLength);
    // A virus scanner, indexer or sync client that opens the new file for a moment makes the
    // rename fail with access denied or a sharing violation: it is tried again for about two
    // seconds, with a growing wait. Any other error fails at once. The file is marked for removal
    // again before each wait, so that a run ended while it waits leaves nothing behind.
    DWORD error = ERROR_SUCCESS;
    for (DWORD waited = 0, wait = 10;; waited += wait, wait = wait < 250 ? wait * 2 : 500) {
        AcquireSRWLockExclusive(&naming_lock);
        if (!mark_for_removal(h, false)) {
            ReleaseSRWLockExclusive(&naming_lock);
            return list_name_failed;
        }
        bool named = sys_calls.set_file_information(h, FileRenameInfo, rename, static_cast<DWORD>(info.size())) != 0;
        if (!named) {
            error = GetLastError();
            mark_for_removal(h, true);
        }
        ReleaseSRWLockExclusive(&naming_lock);
        if (named) return list_named;
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || waited >= 2000) break;
        sys_calls.sleep(wait);
    }
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? list_name_taken : list_name_failed;
}

bool close_list(os_file f) { return sys_calls.close_handle(as_handle(f)) != 0; }

namespace {
// How much of n bytes one ReadFile or WriteFile call is asked for: at most 1 GiB, well inside
// what a DWORD counts.
DWORD one_call(std::size_t n) { return n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n); }
}  // namespace

long long read_file(os_file f, void* buf, std::size_t n) {
    DWORD want = one_call(n);
    DWORD got = 0;
    if (!sys_calls.read_file(as_handle(f), buf, want, &got, nullptr)) return -1;
    return got;
}

long long read_file_at(os_file f, void* buf, std::size_t n, long long offset) {
    DWORD want = one_call(n);
    DWORD got = 0;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    if (sys_calls.read_file(as_handle(f), buf, want, &got, &at)) return got;
    // Reading at or past the end is the end of the file, not an error.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool write_file(os_file f, const void* buf, std::size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        DWORD want = one_call(n);
        DWORD put = 0;
        if (!sys_calls.write_file(as_handle(f), p, want, &put, nullptr) || put == 0) return false;
        p += put;
        n -= put;
    }
    return true;
}

long long file_size(os_file f) {
    LARGE_INTEGER size;
    return sys_calls.get_file_size(as_handle(f), &size) ? static_cast<long long>(size.QuadPart) : -1;
}

bool close_file(os_file f) { return sys_calls.close_handle(as_handle(f)) != 0; }

bool remove_file(const char* path) { return sys_calls.delete_file(system_path(path).c_str()) != 0; }
