// Linux: work on the second core. One thread, started the first time work is
// handed over, takes one piece of work at a time; the program hands it over
// and later waits for its end through one lock and one condition. The thread
// takes no signal: an interrupt reaches the program's own thread, as before.
// Where no thread can be started, the work runs at once.
#include <pthread.h>
#include <signal.h>

#include "platform/platform_internal.h"

namespace {

enum { WORK_STACK_SIZE = 256 * 1024 };  // the work decodes into buffers it is given

pthread_mutex_t work_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t work_changed = PTHREAD_COND_INITIALIZER;
bool thread_started;
bool thread_refused;        // no thread could be started: work runs at once
PlatformOperation waiting;  // handed over, not yet taken; null when none
void* waiting_context;
bool running;               // handed over and not yet ended

void* work_thread(void*) {
    pthread_mutex_lock(&work_lock);
    for (;;) {
        while (waiting == nullptr) pthread_cond_wait(&work_changed, &work_lock);
        PlatformOperation operation = waiting;
        void* context = waiting_context;
        waiting = nullptr;
        pthread_mutex_unlock(&work_lock);
        operation(context);
        pthread_mutex_lock(&work_lock);
        running = false;
        pthread_cond_broadcast(&work_changed);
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
    pthread_mutex_lock(&work_lock);
    waiting = operation;
    waiting_context = context;
    running = true;
    pthread_cond_broadcast(&work_changed);
    pthread_mutex_unlock(&work_lock);
}

bool platform_work_ended(void) {
    if (!thread_started) return true;
    pthread_mutex_lock(&work_lock);
    bool ended = !running;
    pthread_mutex_unlock(&work_lock);
    return ended;
}

void platform_finish_work(void) {
    if (!thread_started) return;
    pthread_mutex_lock(&work_lock);
    while (running) pthread_cond_wait(&work_changed, &work_lock);
    pthread_mutex_unlock(&work_lock);
}
