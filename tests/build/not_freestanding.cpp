// Everything the freestanding check of the core must refuse, in one object:
// a C library function beyond the allowed few, the processor check of the
// compiler's run-time library, a soft-float helper, floating-point
// instructions, and a function that platform.h does not declare.
#include <stdio.h>

#include "platform/platform.h"

extern "C" int __addsf3(int, int);  // called by name: its float arguments do not matter here
void helper_of_another_layer(void);

float share_of(int part, int whole) { return (float)part / (float)whole * 100.0f; }

int log_share(int part, int whole) {
    __builtin_cpu_init();
    helper_of_another_layer();
    console_write("allowed: a platform entry point");
    return printf("%d", __addsf3(part, whole)) + __builtin_cpu_supports("sse4.1");
}
