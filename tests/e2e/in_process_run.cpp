// The program's run in this process, standard output captured in a file.
#include "in_process_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "posix_calls.h"
#include "process_runner.h"
#include "program_driver.h"

in_process_result run_in_process(std::vector<std::string> args) {
    args.insert(args.begin(), "zanpiku");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // One process is one run: what the last run learnt of folders, and the patience it spent, go.
    forget_run_state();
    std::fflush(stdout);
    int saved = dup(1);
    std::string dir = make_temp_dir();
    int capture = open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(capture, 1);
    close(capture);
    int status = run_program(static_cast<int>(argv.size() - 1), argv.data());
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    in_process_result r{read_bytes(dir + "/stdout"), status};
    remove_tree(dir);
    return r;
}
