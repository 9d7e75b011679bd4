// Whole files for the Win32 tests, by their UTF-8 names in the back end's own path form (so that
// paths longer than MAX_PATH work), written and read straight through the system, never through
// the program's table of calls that the tests make fail.
#ifndef ZANPIKU_WIN32_TEST_FILES_H
#define ZANPIKU_WIN32_TEST_FILES_H

#include <string>

// Writes bytes to a new or emptied file; false when any step fails.
bool put_file(const std::string& path, const std::string& bytes);
// The whole file, or "<missing>" when it cannot be opened.
std::string file_bytes(const std::string& path);

#endif
