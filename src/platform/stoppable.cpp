// The end of a run: the process ends, or, inside a stoppable call, the call
// does. setjmp and longjmp rather than a C++ throw, so that the core, built
// without exceptions, never has one pass through its frames.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include "platform/platform_internal.h"

namespace {

struct StoppableCall {
    jmp_buf resume;
    StoppableCall* outer;
};

StoppableCall* innermost_call = nullptr;
int stop_status;  // a global: locals changed between setjmp and longjmp are lost

}  // namespace

int platform_run_stoppable(PlatformOperation operation, void* context) {
    StoppableCall call;
    call.outer = innermost_call;
    innermost_call = &call;
    int status = -1;
    if (setjmp(call.resume) == 0)
        operation(context);
    else
        status = stop_status;
    innermost_call = call.outer;
    return status;
}

void platform_exit(int status) {
    platform_finish_work();  // a work may be reading a stream still
    stream_close_all();
    fflush(stdout);
    if (innermost_call != nullptr) {
        stop_status = status;
        longjmp(innermost_call->resume, 1);
    }
    exit(status);
}
