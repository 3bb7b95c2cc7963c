// Shared by the unit tests: a clean run state per test, the end of a run
// caught as a status, and scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <filesystem>
#include <string>

#include "frame/frame.h"
#include "program/program.h"

// A test that cannot run here is skipped, and CTest shows it so; under CI
// (CI=true) it fails instead, so that no test can quietly stop running there.
inline bool running_under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}
#define SKIP_UNLESS_CI(reason)                                      \
    do {                                                            \
        if (running_under_ci()) FAIL() << "cannot run: " << reason; \
        GTEST_SKIP() << reason;                                     \
    } while (0)

// Zeroes the run state, resets the platform and fills the catalogue.
inline void reset_run_state() {
    std::memset(&run, 0, sizeof run);
    platform_reset();
    fill_message_catalogue();
}

// Runs body and returns the exit status it ended with, or -1 when it
// returned. The end of the run comes back by a long jump over body's frames:
// body only calls into the program and keeps nothing with a destructor.
template <typename Body>
int exit_status_of(Body body) {
    return platform_run_stoppable([](void* context) { (*static_cast<Body*>(context))(); }, &body);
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

// UTF-8 text as code page 932 bytes, converted by the C library, so that tests
// state the operator texts readably and check the program's bytes against an
// independent conversion.
inline std::string to_cp932(const std::string& utf8) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    std::string out(utf8.size() * 2 + 8, '\0');
    char* in_pos = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* out_pos = out.data();
    size_t out_left = out.size();
    size_t result = iconv(converter, &in_pos, &in_left, &out_pos, &out_left);
    iconv_close(converter);
    EXPECT_NE(result, (size_t)-1) << "not convertible to code page 932: " << utf8;
    out.resize(out.size() - out_left);
    return out;
}
