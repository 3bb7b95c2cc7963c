// Shared by the tests of the volumes and the data stream: volume files made
// byte by byte (so that every field can be set to what a case needs), a
// program folder mounted as a DOS drive, and the run fields that begin_run
// would set for a program started from there.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "volumes/volumes.h"

namespace volume_test {

using Bytes = std::vector<uint8_t>;

inline void put_u32_at(Bytes& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) out[at + i] = uint8_t(value >> (8 * i));
}

inline void put_u32(Bytes& out, uint32_t value) {
    out.insert(out.end(), 4, 0);
    put_u32_at(out, out.size() - 4, value);
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Fields of one volume file; the CRCs are computed unless a case overrides them.
struct VolumeLayout {
    Bytes prefix;
    uint8_t number = 1;
    uint8_t count = 1;
    uint32_t stamp = 0x12345678;
    Bytes message;
    Bytes data;
};

inline uint32_t header_position(const Bytes& volume) {
    size_t size = volume.size();
    uint32_t m = uint32_t(volume[size - 12] | volume[size - 11] << 8 | volume[size - 10] << 16 |
                          uint32_t(volume[size - 9]) << 24);
    uint32_t d = uint32_t(volume[size - 8] | volume[size - 7] << 8 | volume[size - 6] << 16 |
                          uint32_t(volume[size - 5]) << 24);
    return uint32_t(size - 22 - m - d);
}

// Recomputes CRC1 and CRC2 after a case has changed some bytes on purpose.
inline void seal_volume(Bytes& volume) {
    uint32_t header = header_position(volume);
    put_u32_at(volume, header, crc32_update(volume.data(), header, 0));
    put_u32_at(volume, volume.size() - 4, crc32_update(volume.data(), uint32_t(volume.size() - 4), 0));
}

inline Bytes make_volume(const VolumeLayout& layout) {
    Bytes volume = layout.prefix;
    put_u32(volume, 0);
    volume.push_back(layout.number);
    volume.push_back(layout.count);
    put_u32(volume, layout.stamp);
    volume.insert(volume.end(), layout.message.begin(), layout.message.end());
    volume.insert(volume.end(), layout.data.begin(), layout.data.end());
    put_u32(volume, uint32_t(layout.message.size()));
    put_u32(volume, uint32_t(layout.data.size()));
    put_u32(volume, 0);
    seal_volume(volume);
    return volume;
}

inline void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program folder mounted as drive letter, with the run fields that
// begin_run sets for the program NAME.EXE started from its root.
struct ProgramFolder {
    ScratchDir dir;
    char letter;
    std::string name;

    explicit ProgramFolder(char drive_letter = 'C', const std::string& program = "SETUP")
        : letter(drive_letter), name(program) {
        reset_run_state();
        EXPECT_EQ(platform_mount(letter, dir.str().c_str()), 0);
        std::string dos_path = std::string(1, letter) + ":\\" + name + ".EXE";
        text_copy(run.program_path, sizeof run.program_path, dos_path.c_str());
        text_copy(run.program_name, sizeof run.program_name, name.c_str());
        run.program_drive = uint8_t(letter - 'A');
        if (run.program_drive < 2) run.drive_contents[run.program_drive] = '0';
    }

    std::string host(const std::string& file) const { return dir.str() + "/" + file; }
    std::string dos(const std::string& file) const { return std::string(1, letter) + ":\\" + file; }
    void put(const std::string& file, const Bytes& bytes) const { write_file(host(file), bytes); }

    // Volume 1 as NAME.EXE and the companions NAME1.DAT, NAME2.DAT, ...
    void put_set(const std::vector<Bytes>& volumes) const {
        for (size_t k = 0; k < volumes.size(); k++)
            put(k == 0 ? name + ".EXE" : name + std::to_string(k) + ".DAT", volumes[k]);
    }
};

// The data sections of a set spread over volumes of the given data shares.
inline std::vector<Bytes> make_set(const Bytes& message, const Bytes& data, const std::vector<size_t>& shares,
                                   uint32_t stamp = 0x12345678) {
    std::vector<Bytes> volumes;
    size_t offset = 0;
    for (size_t k = 0; k < shares.size(); k++) {
        VolumeLayout layout;
        if (k == 0) layout.prefix = bytes_of("MZ-stub-of-the-program");
        layout.number = uint8_t(k + 1);
        layout.count = uint8_t(shares.size());
        layout.stamp = stamp;
        if (k == 0) layout.message = message;
        layout.data.assign(data.begin() + long(offset), data.begin() + long(offset + shares[k]));
        offset += shares[k];
        volumes.push_back(make_volume(layout));
    }
    return volumes;
}

// Runs body with standard output captured; returns the status it ended with
// (-1 when it returned) and what it printed.
struct Captured {
    int status;
    std::string output;
};

template <typename Body>
Captured capture(Body body) {
    testing::internal::CaptureStdout();
    int status = exit_status_of(body);
    return {status, testing::internal::GetCapturedStdout()};
}

}  // namespace volume_test
