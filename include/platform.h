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
// Size of the path buffer: PATH_MAX on POSIX; on Windows room for the longest path it allows.
std::size_t path_buffer_size();
// The separator that merge_path inserts: '\\' on Windows, '/' on POSIX.
char path_separator();
// Whether an argument asks for the usage text: "--help", and on Windows "/?" too.
bool asks_for_help(const char* arg);

// Writes the long form of arg into buf (size bytes); false when it does not fit.
bool long_form(const char* arg, char* buf, std::size_t size);

// Opens the folder of a source at the start of its conversion, once: the source is opened, and
// its lists looked for, made and named, in the folder the path named then, whatever happens to
// the path meanwhile (on POSIX through the folder's descriptor). False when it cannot be opened
// (the source cannot be reached then either). close_conversion_folder ends the conversion.
bool open_conversion_folder(const char* source_path);
void close_conversion_folder();

// Opens an existing regular file for reading, without ever waiting for another process (a lease
// or a FIFO; a lease is tried again for a few seconds at most); on POSIX a symbolic link owned
// by another user than the one running the program (root's excepted) is not followed. no_file
// when that fails. size is then its size as it was opened (-1 when the system does not say).
os_file open_source(const char* path, long long& size);
// What stands at a name: nothing at all (free); something this process may read that is not a
// folder (taken); or something else, a folder, a dangling link, a file that may not be read
// (blocked). Nothing at the name is ever opened; a free name costs one look, without following
// links.
enum name_state { name_is_free, name_is_taken, name_is_blocked };
name_state probe_name(const char* path);
// Creates a new, empty list file in the folder of path that has no name yet: it appears under a
// name only through name_list, and a run that ends in any way before that, even killed, leaves
// nothing behind. no_file when the folder cannot take a file. It is never more open than the
// source it is made from: on POSIX it has the source's read and write bits less the umask, its
// group where the user may give it (else group bits no wider than the source's for others) and
// its access ACL, and is readable by its owner alone where that cannot be given.
os_file create_list(const char* path, os_file source);
// Gives a list file made by create_list the name path, atomically, never replacing anything.
enum naming_result { list_named, list_name_taken, list_name_failed };
naming_result name_list(os_file f, const char* path);
// Closes a list file made by create_list; one that never got its name is gone afterwards.
// False when the close reports an error.
bool close_list(os_file f);
// Reads up to n bytes: the count read, 0 at the end of the file, -1 on an error.
long long read_file(os_file f, void* buf, std::size_t n);
// Reads up to n bytes from offset on, leaving the file's position alone; as read_file otherwise.
long long read_file_at(os_file f, void* buf, std::size_t n, long long offset);
// Writes all n bytes; false on any error or short write.
bool write_file(os_file f, const void* buf, std::size_t n);
// Closes the file; false when the close reports an error.
bool close_file(os_file f);
// Removes a file that this run created.
bool remove_file(const char* path);

// Standard output. out_text takes one of the program's fixed code-page-932 texts and writes it
// in the console's encoding; out_path writes a path as the system names it; out_bytes writes
// ASCII (blanks, digits). Errors are ignored.
void out_text(const char* cp932);
void out_path(const char* path);
void out_bytes(const char* bytes, std::size_t n);

// The progress line: whether standard output is a console (a terminal), where it may show;
// a clock in milliseconds that never goes back; the size of an open file (-1 when unknown).
bool output_is_console();
long long clock_ms();
long long file_size(os_file f);
// Shows a code-page-932 text as the line under the cursor, in place of the one shown before;
// erase_progress takes it away and leaves the cursor at the start of that line.
void show_progress(const char* cp932);
void erase_progress();

// Threads, for scanning one large file on several processors. processor_count: how many this
// run may use (at least 1). start_thread runs fn(arg) in a new thread (nullptr when none can be
// started); on POSIX it starts with every signal held, so that the signals that end a run reach
// the first thread. join_thread waits for it to end and frees it.
struct os_thread_data;
typedef os_thread_data* os_thread;
int processor_count();
os_thread start_thread(void (*fn)(void*), void* arg);
void join_thread(os_thread t);
// A lock with one condition to wait on (nullptr when none can be made). sync_wait is called
// with the lock held; it lets the lock go while it waits, and holds it again on return.
struct os_sync_data;
typedef os_sync_data* os_sync;
os_sync create_sync();
void destroy_sync(os_sync s);
void sync_lock(os_sync s);
void sync_unlock(os_sync s);
void sync_wait(os_sync s);
void sync_wake_all(os_sync s);

// Waits for a key press that counts on the console; returns at once when there is no console.
void wait_for_key();

#endif
