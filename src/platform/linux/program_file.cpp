// The program file on Linux: the running executable is /proc/self/exe.
#include <limits.h>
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
