// Linux: work on the second core. One thread, started the first time work is
// handed over, takes one piece of work at a time. The program hands work
// over every few dozen microseconds while it writes, so each side first
// waits for the other by watching a flag for up to 50 microseconds, and only then
// sleeps on the condition, to be woken by the other: waking a sleeping core
// costs more than the wait it saves. The thread takes no signal: an
// interrupt reaches the program's own thread, as before. Where no thread can
// be started, the work runs at once.
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>

#include "platform/platform_internal.h"

namespace {

enum { WORK_STACK_SIZE = 256 * 1024 };  // the work decodes into buffers it is given
const long WATCH_NANOSECONDS = 50000;  // the thread watching for work before sleeping
enum { ROUNDS_BETWEEN_CLOCKS = 64 };

pthread_mutex_t work_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t work_changed = PTHREAD_COND_INITIALIZER;
bool thread_started;
bool thread_refused;  // no thread could be started: work runs at once

std::atomic<PlatformOperation> waiting{nullptr};  // handed over, not yet taken
void* waiting_context;                            // written before waiting is set
std::atomic<bool> running{false};                 // handed over and not yet ended
std::atomic<bool> thread_sleeping{false};
std::atomic<bool> program_sleeping{false};

inline void pause_a_moment(void) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

long nanoseconds_since(const struct timespec& start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec);
}

// Watches until ready() holds, for WATCH_NANOSECONDS at most; then sleeps on
// the condition with *sleeping set, so that the other side knows to wake it.
template <typename Ready>
void wait_until(Ready ready, std::atomic<bool>* sleeping, long watch_nanoseconds) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int round = 1; watch_nanoseconds > 0; ++round) {
        if (ready()) return;
        pause_a_moment();
        if (round % ROUNDS_BETWEEN_CLOCKS == 0 && nanoseconds_since(start) > watch_nanoseconds) break;
    }
    pthread_mutex_lock(&work_lock);
    sleeping->store(true);
    while (!ready()) pthread_cond_wait(&work_changed, &work_lock);
    sleeping->store(false);
    pthread_mutex_unlock(&work_lock);
}

// Wakes the other side when it sleeps (the flag is read after the change it
// waits for was made, and it sets the flag before it looks the last time).
void wake(const std::atomic<bool>* sleeping) {
    if (!sleeping->load()) return;
    pthread_mutex_lock(&work_lock);
    pthread_cond_broadcast(&work_changed);
    pthread_mutex_unlock(&work_lock);
}

void* work_thread(void*) {
    for (;;) {
        wait_until([] { return waiting.load() != nullptr; }, &thread_sleeping, WATCH_NANOSECONDS);
        PlatformOperation operation = waiting.exchange(nullptr);
        operation(waiting_context);
        running.store(false);
        wake(&program_sleeping);
    }
    return nullptr;
}

bool start_thread(void) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, WORK_STACK_SIZE);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);  // the thread starts with every signal blocked
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, work_thread, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    return started;
}

}  // namespace

void platform_start_work(PlatformOperation operation, void* context) {
    platform_finish_work();
    if (!thread_started && !thread_refused) {
        thread_started = start_thread();
        thread_refused = !thread_started;
    }
    if (thread_refused) {
        operation(context);
        return;
    }
    waiting_context = context;
    running.store(true);
    waiting.store(operation);
    wake(&thread_sleeping);
}

void platform_finish_work(void) {
    if (!thread_started || !running.load()) return;
    wait_until([] { return !running.load(); }, &program_sleeping, 0);
}
