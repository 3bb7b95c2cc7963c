// reprodisk: the host entry. The platform takes its host options out of the
// command line; the run gets the DOS command line with the program's DOS path
// as argument 0.
#include "frame/frame.h"
#include "program/program.h"

int main(int argc, char** argv) {
    int dos_argc = 0;
    char** dos_argv = nullptr;
    platform_start(argc, argv, &dos_argc, &dos_argv);
    run_program(dos_argc, dos_argv);
}
