// A whole volume set given as bytes: up to three volume files beside the
// program, validated, named and read by the real program from end to end.
//
// Input: one settings byte, then for every volume file but the last a 16-bit
// length and its bytes; the last file takes the rest.
//   bits 0-1  number of volume files, 1 to 3
//   bit  2    seal: recompute CRC1 and CRC2 of every file whose trailer leaves
//             room for a header, so that inputs get past the CRC pass
//   bits 3-4  program name: SETUP, DISKIMG5, DISKIMG8 (too high a digit for
//             more than two volumes), SETUPXYZ (eight letters, refused)
//   bit  5    the program runs from drive A: (a missing companion is asked for)
//   bit  6    "/debug"
//   bit  7    the operator's answers run out after the first question
#include "fuzz_support.h"
#include "volumes/volumes.h"

namespace {

using namespace fuzz;

struct ProgramName {
    const char* base;
    char first_digit;  // digit of volume 2, or 0 for base + 1, 2, ...
};

const ProgramName PROGRAM_NAMES[] = {
    {"SETUP", 0},
    {"DISKIMG5", '6'},
    {"DISKIMG8", '9'},
    {"SETUPXYZ", 0},
};

std::string companion_name(const ProgramName& name, size_t index) {
    if (index == 0) return std::string(name.base) + ".EXE";
    if (name.first_digit == 0) return std::string(name.base) + std::to_string(index) + ".DAT";
    std::string stem(name.base, 7);
    return stem + char(name.first_digit + index - 1) + ".DAT";
}

uint32_t load_u32(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void store_u32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) bytes[at + i] = uint8_t(value >> (8 * i));
}

// Recomputes both CRCs where the trailer's sizes leave room for the header.
void seal_volume(Bytes& volume) {
    const uint64_t size = volume.size();
    if (size < 22) return;
    uint64_t message = load_u32(volume, size - 12);
    uint64_t data = load_u32(volume, size - 8);
    if (message + data + 22 > size) return;
    uint32_t header = uint32_t(size - 22 - data - message);
    store_u32(volume, header, crc32_update(volume.data(), header, 0));
    store_u32(volume, size - 4, crc32_update(volume.data(), uint32_t(size - 4), 0));
}

// The volume files stay as they were, the log is the only new file beside
// them, and the target drive holds nothing but the target folder.
void check_nothing_outside(const fs::path& program_folder, const std::set<std::string>& before,
                           const fs::path& target_drive) {
    for (const std::string& name : entries_of(program_folder)) {
        if (before.count(name)) continue;
        if (name.size() > 4 && name.substr(name.size() - 4) == ".LOG") continue;
        fail_check("new entry beside the program:", name);
    }
    for (const std::string& name : entries_of(target_drive))
        if (name != "OUT") fail_check("new entry beside the target:", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input(data, size);
    const uint8_t settings = input.byte();
    const size_t file_count = (settings & 3) % 3 + 1;
    const bool seal = settings & 0x04;
    const ProgramName& name = PROGRAM_NAMES[(settings >> 3) & 3];
    const bool from_floppy = settings & 0x20;
    const bool debug = settings & 0x40;
    const bool few_answers = settings & 0x80;

    std::vector<Bytes> volumes;
    for (size_t k = 0; k + 1 < file_count; k++) volumes.push_back(input.take(input.u16()));
    volumes.push_back(input.rest());
    if (seal)
        for (Bytes& volume : volumes) seal_volume(volume);

    begin_input(few_answers ? "y\n" : yes_answers());
    const fs::path program_folder = scratch_root() / "PROG";
    const fs::path target_folder = scratch_root() / "HD";
    fs::create_directory(program_folder);
    fs::create_directory(target_folder);
    for (size_t k = 0; k < volumes.size(); k++) write_file(program_folder / companion_name(name, k), volumes[k]);
    const std::set<std::string> before = entries_of(program_folder);

    const char program_drive = from_floppy ? 'A' : 'D';
    platform_mount(program_drive, program_folder.c_str());
    platform_mount('C', target_folder.c_str());
    platform_set_current("C:\\");
    // Files that a decoded module writes are bounded, whatever its sizes say.
    platform_add_fault("diskfull:4194304");

    std::vector<std::string> arguments = {std::string(1, program_drive) + ":\\" + companion_name(name, 0),
                                          "C:\\OUT"};
    if (debug) arguments.push_back("/debug");
    int status = run_program_with(arguments);
    if (status != 0 && status != 1) fail_check("exit status", std::to_string(status));
    end_input();
    check_nothing_outside(program_folder, before, target_folder);
    return 0;
}
