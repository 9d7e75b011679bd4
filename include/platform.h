// The operating-system layer: every call the program makes to the system goes through these names.
#ifndef ZANPIKU_PLATFORM_H
#define ZANPIKU_PLATFORM_H

#include <cstddef>
#include <cstdint>

#include "path_rules.h"

// An open file: a descriptor on POSIX, a HANDLE on Windows; no_file when nothing is open.
typedef std::intptr_t os_file;
const os_file no_file = -1;


// Start-up: reads the lead-byte set, opens the console input, sets up standard output.
// On Windows it also replaces argc/argv with its own split of the command line.
void platform_start(int& argc, char**& argv);
// The end of a run: flushes standard output and closes the console input.
void platform_finish();

// The lead-byte set read at start-up (none before platform_start).
const lead_byte_set& system_lead_bytes();
// Size of the path buffer: 260 on Windows, PATH_MAX on POSIX.
std::size_t path_buffer_size();
// The separator that merge_path inserts: '\\' on Windows, '/' on POSIX.
char path_separator();

// Writes the long form of arg into buf (size bytes); false when it does not fit.
bool long_form(const char* arg, char* buf, std::size_t size);

// Opens an existing regular file for reading; no_file when that fails.
os_file open_source(const char* path);
// True when the name is taken: it opens for reading and is not a folder.
bool name_taken(const char* path);
// Creates a new, empty file; never opens, empties or replaces one that exists.
os_file create_list(const char* path);
// Reads up to n bytes: the count read, 0 at the end of the file, -1 on an error.
long long read_file(os_file f, void* buf, std::size_t n);
// Writes all n bytes; false on any error or short write.
bool write_file(os_file f, const void* buf, std::size_t n);
// Closes the file; false when the close reports an error.
bool close_file(os_file f);
// Removes a file that this run created.
bool remove_file(const char* path);

// Standard output. out_text takes one of the program's fixed code-page-932 texts and writes it
// in the console's encoding; out_bytes writes bytes unchanged (paths, digits). Errors are ignored.
void out_text(const char* cp932);
void out_bytes(const char* bytes, std::size_t n);

// Waits for a key press that counts on the console; returns at once when there is no console.
void wait_for_key();

#endif
