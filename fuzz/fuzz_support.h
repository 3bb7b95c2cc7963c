// Shared by the fuzz harnesses: a scratch folder per process that each input
// gets empty, a clean run state and platform per input, the process end turned
// into a C++ exception, console output sent to /dev/null, and a small reader
// that takes the harness's own settings from the front of the input.
//
// Every harness drives the real code through the platform layer: the volume
// files it makes are real files in the scratch folder, mounted as a DOS drive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "program/program.h"
#include "pack/pack.h"

namespace fuzz {

namespace fs = std::filesystem;
using pack::Bytes;

// Runs body; returns the status the program ended with, or -1 when it
// returned. A stop comes back by a long jump over body's frames: body and
// what it calls of the harness keep nothing with a destructor.
template <typename Body>
int run_guarded(Body body) {
    return platform_run_stoppable([](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

// A fault the harness found in what the program did (not a crash of its own):
// reported on standard error and turned into a crash that libFuzzer records.
[[noreturn]] inline void fail_check(const char* what, const std::string& detail) {
    std::fprintf(stderr, "reprodisk fuzz check failed: %s %s\n", what, detail.c_str());
    std::abort();
}

inline fs::path& scratch_root_storage() {
    static fs::path root;
    return root;
}

inline void remove_scratch_root() {
    std::error_code ignored;
    if (!scratch_root_storage().empty()) fs::remove_all(scratch_root_storage(), ignored);
}

// The process's scratch folder, in memory where the machine has /dev/shm.
inline const fs::path& scratch_root() {
    fs::path& root = scratch_root_storage();
    if (root.empty()) {
        std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = base + "/reprodisk-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) fail_check("cannot make", pattern);
        root = name.data();
        std::atexit(remove_scratch_root);
    }
    return root;
}

// Empties the scratch folder, read-only entries included.
inline void empty_scratch() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(scratch_root(), ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::directory_iterator(scratch_root())) fs::remove_all(entry.path(), ignored);
}

// Console output goes to /dev/null unless REPRODISK_FUZZ_VERBOSE is set (for
// replaying one input by hand).
inline void quiet_console() {
    if (std::getenv("REPRODISK_FUZZ_VERBOSE") == nullptr) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) fail_check("cannot open", "/dev/null");
    }
}

// Every target starts with the console quiet; each harness is its own program,
// so this one definition serves all of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quiet_console();
    return 0;
}

// The operator's answers: yes to every question, Enter at every prompt.
inline std::string yes_answers(int lines = 64) {
    std::string answers;
    for (int i = 0; i < lines; i++) answers += "y\n";
    return answers;
}

// A fresh run for one input: the run state zeroed, the platform back to its
// defaults (every block lent returned, every stream closed), the exit hook,
// the catalogue, the answers, and the scratch folder empty.
inline void begin_input(const std::string& answers) {
    std::memset(&run, 0, sizeof run);
    platform_reset();
    fill_message_catalogue();
    console_use_input(answers.c_str());
    empty_scratch();
}

// Leaves nothing behind the input: blocks, streams and the answers.
inline void end_input() {
    platform_reset();
    std::memset(&run, 0, sizeof run);
}

inline void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) fail_check("cannot write", path.string());
}

// Names directly inside folder.
inline std::set<std::string> entries_of(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename());
    return names;
}

// Runs the whole program over a DOS command line.
inline int run_program_with(const std::vector<std::string>& arguments) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return run_guarded([&] { run_program(int(copies.size()), argv.data()); });
}

// Takes the harness's settings from the front of the input; past the end it
// gives zeros, so every input is usable.
struct InputReader {
    const uint8_t* data;
    size_t size;
    size_t position = 0;

    InputReader(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}

    uint8_t byte() { return position < size ? data[position++] : 0; }
    uint16_t u16() {
        uint16_t low = byte();
        return uint16_t(low | byte() << 8);
    }
    size_t left() const { return size - position; }
    Bytes take(size_t count) {
        if (count > left()) count = left();
        Bytes out(data + position, data + position + count);
        position += count;
        return out;
    }
    Bytes rest() { return take(left()); }
};

// Volume files of one set, sealed by the container writer: volume 1 carries
// the stub and the message section, the data section is spread over volumes
// of at most max_volume_size bytes (0: one volume).
inline std::vector<Bytes> make_set(const Bytes& message_section, const Bytes& data_section,
                                   uint64_t max_volume_size = 0) {
    pack::VolumeSetPlan plan;
    const char stub[] = "MZ reprodisk fuzz stub";
    plan.stub.assign(stub, stub + sizeof stub - 1);
    plan.message_section = message_section;
    plan.data_section = data_section;
    plan.stamp = 0x2F1A0C00;
    plan.max_volume_size = max_volume_size;
    std::vector<Bytes> volumes;
    std::string error;
    if (!pack::make_volumes(plan, &volumes, &error)) return {};
    return volumes;
}

// Volume file names of the program SETUP: SETUP.EXE, SETUP1.DAT, ...
inline std::string volume_file_name(size_t index) {
    return index == 0 ? "SETUP.EXE" : "SETUP" + std::to_string(index) + ".DAT";
}

inline void put_set(const fs::path& folder, const std::vector<Bytes>& volumes) {
    for (size_t k = 0; k < volumes.size(); k++) write_file(folder / volume_file_name(k), volumes[k]);
}

}  // namespace fuzz
