// Module fixtures for the file writer's tests: decoded module streams written
// by hand (so that damaged and hostile records can be made), packed into a
// volume set with the container writer, and a module run over the real frame,
// volume set and stream up to the end of extract_module.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/files.h"
#include "pack/pack.h"
#include "stream/stream.h"
#include "test_support.h"

namespace files_test {

namespace fs = std::filesystem;
using pack::Bytes;

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A FileRecord header exactly as the module stream holds it.
inline Bytes record_header(const std::string& name, int32_t size, uint8_t attributes = 0x20,
                           uint16_t date = 0x2A43, uint16_t time = 0x20A3) {
    Bytes out;
    out.push_back(static_cast<uint8_t>(13 + name.size() + 1));
    out.push_back(attributes);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(uint32_t(size) >> shift));
    out.push_back(static_cast<uint8_t>(date));
    out.push_back(static_cast<uint8_t>(date >> 8));
    out.push_back(static_cast<uint8_t>(time));
    out.push_back(static_cast<uint8_t>(time >> 8));
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    return out;
}

inline void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A whole file entry: header and contents.
inline Bytes file_entry(const std::string& name, const Bytes& contents, uint8_t attributes = 0x20,
                        uint16_t date = 0x2A43, uint16_t time = 0x20A3) {
    Bytes out = record_header(name, int32_t(contents.size()), attributes, date, time);
    append(out, contents);
    return out;
}

// RunMode 2 and a module header (flag 0 unless given).
inline Bytes module_start(const Bytes& header = {0, 0}) {
    Bytes out{RUN_MODE_MODULE};
    append(out, header);
    return out;
}

inline Bytes pattern_bytes(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : out) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return out;
}

inline Bytes read_host_file(const fs::path& path) {
    Bytes out(fs::file_size(path));
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file) {
        size_t got = std::fread(out.data(), 1, out.size(), file);
        out.resize(got);
        std::fclose(file);
    }
    return out;
}

// Writes the decoded stream as program_exe and its companions (volumes of at
// most max_volume_size bytes; 0 = one volume).
inline void pack_module(const Bytes& stream, const fs::path& program_exe, uint64_t max_volume_size = 0) {
    std::string error;
    pack::VolumeSetPlan plan;
    plan.stub = bytes_of("MZ test program stub");
    plan.message_section = pack::make_message_section({}, &error);
    plan.data_section = pack::make_data_section(0x5A3C, stream);
    plan.stamp = 0x12345678;
    plan.max_volume_size = max_volume_size;
    std::vector<Bytes> volumes;
    ASSERT_TRUE(pack::make_volumes(plan, &volumes, &error)) << error;
    std::vector<std::string> written;
    ASSERT_TRUE(pack::write_volume_set(program_exe.string(), volumes, &written, &error)) << error;
}

// Runs a module program as the run sequence does, from set-up to the end of
// extract_module (check_module when check is set): returns the exit status
// (-1 when the writer returned) and what was printed. An empty target leaves
// the target to the program drive.
inline int run_module(const std::string& program, const std::string& target, std::string* printed,
                      bool check = false) {
    ::testing::internal::CaptureStdout();
    int status = exit_status_of([&] {
        begin_run(program.c_str());
        if (target.empty()) {
            run.target_drive = run.program_drive;
        } else {
            std::string argument0 = program, argument1 = target;
            char* argv[] = {argument0.data(), argument1.data()};
            parse_command_line(2, argv);
        }
        set_up_run();
        uint8_t mode = 0;
        if (read_stream(&mode, 1) != 1 || mode != RUN_MODE_MODULE) stop_run("not a module\n");
        if (add_data_buffers() != 0) stop_run(run.message_buffer);
        if (check)
            check_module();
        else
            extract_module();
    });
    *printed = ::testing::internal::GetCapturedStdout();
    return status;
}

// A catalogue text formatted with its arguments.
template <typename... Args>
std::string formatted(MessageId id, Args... args) {
    char text[1024];
    text_format(text, sizeof text, msg(id), args...);
    return text;
}

// Every entry below root, relative, with its size (-1 for a folder).
inline std::map<std::string, long> tree_of(const fs::path& root) {
    std::map<std::string, long> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = entry.path().lexically_relative(root).string();
        tree[name] = entry.is_directory() ? -1 : long(entry.file_size());
    }
    return tree;
}

}  // namespace files_test
