// A temporary folder for each test, and runs of the built program that check no earlier file
// changed. ZANPIKU_RUNNER in the environment (such as "valgrind -q") is put before the program.
#ifndef ZANPIKU_PROGRAM_FIXTURE_H
#define ZANPIKU_PROGRAM_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "process_runner.h"
#include "transcript.h"

const std::string program = ZANPIKU_EXE;

// The program's command: the runner's words, if any, then the program.
inline std::vector<std::string> program_command() {
    std::vector<std::string> argv;
    if (const char* runner = std::getenv("ZANPIKU_RUNNER")) {
        std::istringstream words(runner);
        for (std::string w; words >> w;) argv.push_back(w);
    }
    argv.push_back(program);
    return argv;
}

// A copy of the program in a folder of its own that every user can reach: a run as another
// user must not depend on where the checkout lives (a private home or a 0700 folder).
inline std::string program_everyone_can_run() {
    static const std::string copy = [] {
        std::string folder = make_temp_dir();
        chmod(folder.c_str(), 0755);
        std::string to = folder + "/" + program.substr(program.rfind('/') + 1);
        write_bytes(to, read_bytes(program));
        chmod(to.c_str(), 0755);
        static std::string removed_at_exit = folder;
        std::atexit([] { remove_tree(removed_at_exit); });
        return to;
    }();
    return copy;
}

// Runs the program on the arguments and checks that every file in dir that was there before
// is still there, unchanged, that the new files are list files, and that nothing went to
// standard error.
inline run_result run_program_in(const std::string& dir, const std::vector<std::string>& args,
                                 const char* locale = "C.UTF-8", run_options options = {}) {
    std::map<std::string, std::string> before = snapshot(dir);
    std::vector<std::string> argv = program_command();
    if (options.as_nobody && geteuid() == 0) argv.back() = program_everyone_can_run();
    argv.insert(argv.end(), args.begin(), args.end());
    options.env.push_back(std::string("LC_ALL=") + locale);
    run_result r = run_command(argv, options);
    expect_only_new_lists(before, snapshot(dir));
    EXPECT_EQ("", r.err) << "nothing goes to standard error";
    return r;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    run_result run(const std::vector<std::string>& args, const char* locale = "C.UTF-8",
                   run_options options = {}) {
        return run_program_in(dir, args, locale, options);
    }

    std::string dir;
};

#endif
