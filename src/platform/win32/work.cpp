// Windows: a work runs at once, where it is handed over, and has ended when
// the program goes on. (A thread of its own, as on Linux, would do the same
// work beside the program; stream_read_apart would then have to read at the
// stream's position without touching the layer's window.)
#include "platform/platform.h"

void platform_start_work(PlatformOperation operation, void* context) { operation(context); }

void platform_finish_work(void) {}

bool platform_work_ended(void) { return true; }
