// Temporary files that must not outlive an interrupted process: the volumes
// of a set being written and an image being extracted lie under hidden or
// partial names until they are complete. The paths are kept in fixed slots
// that a signal handler can walk with nothing but unlink.
#include "pack/pack.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <mutex>

namespace pack {

namespace {

const size_t SLOT_COUNT = 16;  // ten volumes, an image, and room to spare

struct Slot {
    volatile sig_atomic_t in_use;  // set only once path is complete
    char path[PATH_MAX];
};

Slot slots[SLOT_COUNT];
std::mutex slots_mutex;  // between the threads that remember and forget

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : INTERRUPT_SIGNALS) sigaddset(&set, signal);
    return set;
}

}  // namespace

bool remember_temporary_file(const std::string& path) {
    if (path.size() >= PATH_MAX) return false;
    std::lock_guard<std::mutex> lock(slots_mutex);
    for (Slot& slot : slots) {
        if (slot.in_use) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.in_use = 1;
        return true;
    }
    return false;
}

void forget_temporary_file(const std::string& path) {
    std::lock_guard<std::mutex> lock(slots_mutex);
    for (Slot& slot : slots)
        if (slot.in_use && path == slot.path) slot.in_use = 0;
}

void remove_temporary_files() {
    for (Slot& slot : slots)
        if (slot.in_use) unlink(slot.path);
}

InterruptsHeld::InterruptsHeld() {
    sigset_t set = interrupt_signals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace pack
