// A temporary folder for each test, and runs of the built program that check no earlier file
// changed. ZANPIKU_RUNNER in the environment (such as "valgrind -q") is put before the program.
#ifndef ZANPIKU_PROGRAM_FIXTURE_H
#define ZANPIKU_PROGRAM_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "process_runner.h"
#include "transcript.h"

const std::string program = ZANPIKU_EXE;

class Program : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // The program's command: the runner's words, if any, then the program.
    static std::vector<std::string> command() {
        std::vector<std::string> argv;
        if (const char* runner = std::getenv("ZANPIKU_RUNNER")) {
            std::istringstream words(runner);
            for (std::string w; words >> w;) argv.push_back(w);
        }
        argv.push_back(program);
        return argv;
    }

    // Runs the program on the arguments and checks that every file that was there before
    // is still there, unchanged; the new files may only be list files.
    run_result run(const std::vector<std::string>& args, const char* locale = "C.UTF-8",
                   run_options options = {}) {
        std::map<std::string, std::string> before = snapshot(dir);
        std::vector<std::string> argv = command();
        argv.insert(argv.end(), args.begin(), args.end());
        options.env.push_back(std::string("LC_ALL=") + locale);
        run_result r = run_command(argv, options);
        expect_only_new_lists(before, snapshot(dir));
        EXPECT_EQ("", r.err) << "nothing goes to standard error";
        return r;
    }

    std::string dir;
};

#endif
