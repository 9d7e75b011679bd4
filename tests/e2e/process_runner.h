// Runs a program in a child process and collects what it writes to standard output.
#ifndef ZANPIKU_PROCESS_RUNNER_H
#define ZANPIKU_PROCESS_RUNNER_H

#include <map>
#include <string>
#include <vector>

struct run_result {
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error, byte for byte
    int status;       // exit status, or -1 when it did not exit normally
};

struct run_options {
    std::string cwd;                       // empty: the test's own folder
    std::vector<std::string> env;          // NAME=value pairs added to the environment
    bool close_stdout_reader = false;      // standard output is a pipe nobody reads
    bool as_nobody = false;                // when run as root, run as the user nobody instead
};

// Runs argv[0] with argv in its own session, with no controlling terminal and no input.
run_result run_command(const std::vector<std::string>& argv, const run_options& options = {});

// Files in a folder and the folders below it, by their path from it ('/' between folders), with
// their bytes (folders and links marked, links not followed; files over `large` bytes by their
// size and time of change).
std::map<std::string, std::string> snapshot(const std::string& dir, long long large = 64LL << 20);

std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);
// Fills a small file system with files of `left` bytes until one no longer fits: less than that
// is left free then.
void fill_but(const std::string& dir, std::size_t left);
// A new, empty temporary folder.
std::string make_temp_dir();
// Removes a folder and all below it, unmounting first any file system mounted there.
void remove_tree(const std::string& path);
// Mounts a tmpfs of the given size (such as "256k") at dir (root only); false when the machine
// does not allow it. remove_tree unmounts it, however the test ended.
bool mount_tmpfs(const std::string& dir, const std::string& size);
// Makes the file system mounted at dir read-only.
bool remount_read_only(const std::string& dir);
// True when the named locale is installed.
bool have_locale(const char* name);

// A child process that opens the FIFO at path for writing, and so waits there for a reader.
int start_waiting_writer(const std::string& path);
// True when that writer still waits (nobody opened the FIFO for reading); it is ended either way.
bool writer_still_waits(int writer);
// Starts watching every open of the file at path (inotify); opened_since tells whether anyone
// opened it since, and stops watching.
int watch_opens(const std::string& path);
bool opened_since(int watch);

#endif
