// The program's run: banner, one conversion per argument, the counts and the key wait.
#ifndef ZANPIKU_PROGRAM_DRIVER_H
#define ZANPIKU_PROGRAM_DRIVER_H

// The whole run of the program over its arguments; returns the exit status.
int run_program(int argc, char** argv);

#endif
