// The process around the commands: interrupts that leave no temporary file
// behind, a file-size limit that is an I/O error rather than a signal, and an
// address space kept small enough for ordinary limits (ulimit -v).
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "pack/pack.h"
#include "tool.h"

namespace tool {

namespace {

// Room for the coder threads' stacks: they call no deep recursion and keep
// no large arrays on the stack.
const size_t HELPER_THREAD_STACK = 256 * 1024;

void end_on_interrupt(int signal) {
    pack::remove_temporary_files();
    _exit(128 + signal);
}

}  // namespace

void prepare_process() {
    // Every thread allocates from the one heap: an arena of its own would
    // reserve 64 MiB of address space per thread, and the coder threads'
    // allocations are few and small.
    mallopt(M_ARENA_MAX, 1);
    // A thread's stack is reserved whole; the default follows ulimit -s
    // (often 8 MiB), far more than a coder thread takes.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setstacksize(&attributes, HELPER_THREAD_STACK);
        pthread_setattr_default_np(&attributes);
        pthread_attr_destroy(&attributes);
    }
    // A write past the file-size limit then fails with EFBIG, and the
    // command says which file could not be written.
    signal(SIGXFSZ, SIG_IGN);

    struct sigaction action = {};
    action.sa_handler = end_on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int interrupt : pack::INTERRUPT_SIGNALS) sigaddset(&action.sa_mask, interrupt);
    for (int interrupt : pack::INTERRUPT_SIGNALS) {
        struct sigaction previous;
        // An interrupt ignored by whoever started the tool stays ignored.
        if (sigaction(interrupt, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(interrupt, &action, nullptr);
    }
}

}  // namespace tool
