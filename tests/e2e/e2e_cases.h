// One table of end-to-end cases, run against both programs: the native one and the Windows one
// under Wine. A case names its files before the run, the arguments, what each argument shows
// on the console, and the list files the run makes; the transcript is built from those.
#ifndef ZANPIKU_E2E_CASES_H
#define ZANPIKU_E2E_CASES_H

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "process_runner.h"
#include "transcript.h"

// A file in the test's folder, by its name there (UTF-8, '/' between folders); a name that
// ends in '/' is a folder.
struct file_entry {
    std::string name;
    std::string bytes;
};

// One argument, by its name in the test's folder, the name its failure line gives (empty when
// it converts), and that line's words.
struct argument {
    std::string name;
    std::string fails_naming;
    std::string words = open_failed_utf8;
};
inline argument converts(const std::string& name) { return {name, ""}; }
inline argument fails(const std::string& name, const std::string& naming = "") {
    return {name, naming.empty() ? name : naming};
}
// Reading it fails part way (a damaged container among others): the line names the source.
inline argument read_fails(const std::string& name) { return {name, name, read_failed_utf8}; }

struct e2e_case {
    std::string name;
    std::vector<file_entry> before;
    std::vector<argument> args;
    std::vector<file_entry> made;  // the new files: every one, with its bytes
};
inline void PrintTo(const e2e_case& c, std::ostream* os) { *os << c.name; }
inline std::string e2e_case_name(const ::testing::TestParamInfo<e2e_case>& param_info) {
    return param_info.param.name;
}

const std::vector<e2e_case>& e2e_cases();

// How one program is run: the full path it is given for a name in the folder, the console
// bytes for a UTF-8 text, and the run itself (which checks that no earlier file changed).
struct program_runner {
    std::function<std::string(const std::string& dir, const std::string& name)> path;
    std::function<std::string(const std::string& utf8)> console;
    std::function<run_result(const std::string& dir, const std::vector<std::string>& args)> run;
};

// The UTF-8 transcript of a run over these arguments, with paths as the runner writes them.
std::string expected_transcript(const e2e_case& c, const std::string& dir, const program_runner& runner);

// Lays out the case's files in dir, runs it and checks the transcript, exit status and new files.
void check_case(const e2e_case& c, const program_runner& runner);

// A link at page.lst to a file outside the folder: the file it leads to is never opened (inotify
// sees every open of it), and the list takes the next name.
void check_link_in_the_way(const program_runner& runner);

#endif
