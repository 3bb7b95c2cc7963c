// Shared by the unit tests: a clean run state per test, the end of a run
// caught as a status, and scratch folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <iconv.h>
#endif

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

// A path as UTF-8 with "/" between its names, as the platform takes host
// paths and the tests compare them on every host; and a path from UTF-8.
inline std::string utf8_of(const std::filesystem::path& path) {
    std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}
inline std::filesystem::path path_of(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A text file of the system (the debug log) as Linux writes it: Windows
// ends each line with "\r\n", and a "\n" there without its "\r" is a fault.
inline std::string with_linux_line_ends(const std::string& text) {
#ifdef _WIN32
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ADD_FAILURE() << "a line end without its carriage return: " << text;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
#else
    return text;
#endif
}

// The running executable.
inline std::filesystem::path own_executable() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length));
#else
    return std::filesystem::canonical("/proc/self/exe");
#endif
}

// A fresh scratch folder under the system's temporary folder, removed at the end.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
#ifdef _WIN32
        static unsigned made;
        for (;;) {
            path = std::filesystem::temp_directory_path() /
                   ("reprodisk-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made));
            std::error_code exists;
            if (std::filesystem::create_directory(path, exists)) break;
        }
#else
        char name[] = "/tmp/reprodisk-test-XXXXXX";
        path = mkdtemp(name);
#endif
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    std::string str() const { return utf8_of(path); }
};

// UTF-8 text as code page 932 bytes, converted by the C library, so that tests
// state the operator texts readably and check the program's bytes against an
// independent conversion.
#ifdef _WIN32
// On Windows through the system's own tables.
inline std::string to_cp932(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), wide.data(), (int)wide.size());
    std::string out(utf8.size() * 2 + 8, '\0');
    BOOL defaulted = FALSE;
    int bytes = units <= 0 ? 0
                           : WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), units, out.data(),
                                                 (int)out.size(), nullptr, &defaulted);
    EXPECT_TRUE((units > 0 || utf8.empty()) && !defaulted) << "not convertible to code page 932: " << utf8;
    out.resize(bytes > 0 ? (size_t)bytes : 0);
    return out;
}
#else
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
#endif
