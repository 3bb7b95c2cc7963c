// Shared by the unit tests: a clean run state per test, the process end turned
// into a C++ exception that the test catches, and scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "frame/frame.h"

// Thrown by the exit hook instead of ending the process.
struct ProgramExit {
    int status;
};

inline void throw_program_exit(int status) { throw ProgramExit{status}; }

// Zeroes the run state, resets the platform and fills the catalogue; the
// process end becomes a ProgramExit.
inline void reset_run_state() {
    std::memset(&run, 0, sizeof run);
    platform_reset();
    platform_set_exit_hook(throw_program_exit);
    fill_message_catalogue();
}

// Runs body and returns the exit status it ended with, or -1 when it returned.
template <typename Body>
int exit_status_of(Body body) {
    try {
        body();
    } catch (const ProgramExit& e) {
        return e.status;
    }
    return -1;
}

// A fresh scratch folder under the system's temporary folder, removed at the end.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        char name[] = "/tmp/reprodisk-test-XXXXXX";
        path = mkdtemp(name);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::string str() const { return path.string(); }
};
