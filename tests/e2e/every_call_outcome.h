// What a conversion whose system call failed may end in, checked the same way for both back
// ends: each file converted whole or reported with one failure line and leaving no list, the
// counts and the exit status telling which, nothing else in the folder changed.
#ifndef ZANPIKU_EVERY_CALL_OUTCOME_H
#define ZANPIKU_EVERY_CALL_OUTCOME_H

#include <map>
#include <string>

// A folder's files by name, with their bytes (or a stand-in for a large source).
typedef std::map<std::string, std::string> folder_files;

struct every_call_scenario {
    const char* what;
    std::string source;       // the first file's (page.txt) bytes
    const char* taken;        // a list name already taken by someone else's file, or none
    bool no_unnamed_files;    // the folder cannot hold unnamed files (POSIX only)
    std::string list;         // page.txt's list, by the model
};

// Makes a scenario; the list comes from the model.
every_call_scenario make_scenario(const char* what, std::string source, const char* taken, bool no_unnamed_files);
// A gzip stream of text (two members, the second a tar archive of two files): the list is the
// model's of the texts, one after another.
every_call_scenario gzip_scenario(const char* what, const std::string& first_text, const std::string& second_text);
// A zip archive: the first text deflated, the second stored, and the second again in a zip
// inside it (read in order, its sizes after its data).
every_call_scenario zip_scenario(const char* what, const std::string& first_text, const std::string& second_text);

// Addresses all through, one every `spacing` bytes or so.
std::string spaced_addresses(std::size_t bytes, std::size_t spacing = 40);

// The second file of every run, and its list.
const char* const good_name = "good.txt";
const char* const good_source = "mms://fine ";

struct outcome_rules {
    bool must_succeed;           // the failed call is one the program recovers from
    bool temporary_may_stay;     // removing a temporary file failed: the next run clears it
    bool next_name_may_be_used;  // a name probe failed: the name counts as blocked
};

// What a run's failures are traced with: the scenario, the number of the call and its name (when
// one failed), and how it failed.
std::string call_trace(const every_call_scenario& s, long fail_at, const char* call_name, const char* how);

// Checks one run of the program on dir/page.txt and dir/good.txt. `shown_dir` is the folder as
// the program echoes it, `sep` its separator; `out` is standard output with LF line ends.
void check_every_call_outcome(const every_call_scenario& s, const std::string& shown_dir, char sep,
                              const folder_files& before, folder_files after, const std::string& out, int status,
                              outcome_rules rules);

#endif
