// Runs the program's whole run in this process, as main would, capturing standard output: for
// the tests that replace the system calls the program makes.
#ifndef ZANPIKU_IN_PROCESS_RUN_H
#define ZANPIKU_IN_PROCESS_RUN_H

#include <string>
#include <vector>

struct in_process_result {
    std::string out;  // standard output, byte for byte
    int status;       // what the run returned
};

// Runs the program on the arguments (argument 0 is added).
in_process_result run_in_process(std::vector<std::string> args);

#endif
