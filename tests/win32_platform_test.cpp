// The Win32 back end under Wine: long forms, probes and exclusive creation.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform.h"

namespace {

std::string temp_folder() {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    std::string dir = std::string(base) + "zanpiku-win32-test";
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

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
    GetLongPathNameA(long_path.c_str(), expected, MAX_PATH);
    EXPECT_STREQ(expected, buf) << "short form " << short_path;
    DeleteFileA(long_path.c_str());
}

TEST(Win32Platform, LongFormOfWhatDoesNotExist) {
    char buf[MAX_PATH];
    ASSERT_TRUE(long_form("C:\\no such folder\\*.txt", buf, sizeof buf));
    EXPECT_STREQ("C:\\no such folder\\*.txt", buf);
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

}  // namespace
