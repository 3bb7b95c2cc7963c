// What the processor offers beyond the instructions every x86 has, asked of
// the processor itself through the compiler's run-time library.
#include "platform/platform.h"

bool platform_has_carryless_multiply(void) {
#if defined(__x86_64__) || defined(__i386__)
    static int answer = -1;
    if (answer < 0) {
        __builtin_cpu_init();
        answer = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") ? 1 : 0;
    }
    return answer == 1;
#else
    return false;
#endif
}
