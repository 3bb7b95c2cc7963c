// The program's process on Linux: its file (the running executable is
// /proc/self/exe) and the signal set-up it starts with.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform_internal.h"

int host_program_file(const char* program, char* out, size_t size) {
    char real[PATH_MAX];
    if (realpath(program != nullptr ? program : "/proc/self/exe", real) == nullptr) return -1;
    if (strlen(real) >= size) return -1;
    text_copy(out, size, real);
    return 0;
}

void host_process_start(void) {
    // A write past the file-size limit (ulimit -f) then fails with EFBIG, and
    // the run stops with its I/O error instead of dying of SIGXFSZ.
    signal(SIGXFSZ, SIG_IGN);
}

void host_arguments(int*, char***) {
    // The host passes the arguments as they are, in UTF-8 as it names its files.
}
