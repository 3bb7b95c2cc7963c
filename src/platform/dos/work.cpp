// DOS has one processor for one program: a work runs at once, where it is
// handed over, and has ended when the program goes on.
#include "platform/platform.h"

void platform_start_work(PlatformOperation operation, void* context) { operation(context); }

void platform_finish_work(void) {}

bool platform_work_ended(void) { return true; }
