// Temporary files that must not outlive an interrupted process: the volumes
// of a set being written and an image being extracted lie under hidden or
// partial names until they are complete. The paths are kept in fixed slots
// that an interrupt can walk without taking a lock or any memory.
#include "pack/pack.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include "host.h"

namespace pack {

namespace {

const size_t SLOT_COUNT = 16;  // ten volumes, an image, and room to spare
const size_t SLOT_PATH_SIZE = 4096;

struct Slot {
    volatile sig_atomic_t in_use;  // set only once path is complete
    char path[SLOT_PATH_SIZE];
};

Slot slots[SLOT_COUNT];
std::mutex slots_mutex;  // between the threads that remember and forget

}  // namespace

bool remember_temporary_file(const std::string& path) {
    if (path.size() >= SLOT_PATH_SIZE) return false;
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
        if (slot.in_use) host::remove_file_on_interrupt(slot.path);
}

InterruptsHeld::InterruptsHeld() { host::hold_interrupts(); }

InterruptsHeld::~InterruptsHeld() { host::release_interrupts(); }

}  // namespace pack
