// The program's entry point: sets up the platform and runs the conversions.
#include "platform.h"
#include "program_driver.h"

int main(int argc, char** argv) {
    platform_start(argc, argv);
    int status = run_program(argc, argv);
    platform_finish();
    return status;
}
