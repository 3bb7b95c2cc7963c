// The image stream: header, geometry check against the diskette in the drive,
// the track loop with its sector addresses, retry and verify. The decoded
// stream is packed by the container writer and the real program writes it
// onto a virtual floppy image in the scratch folder.
//
// After every input the floppy image has kept its size and nothing else has
// appeared beside the program.
//
// Input: one settings byte, then the image stream behind the RunMode byte.
//   bits 0-2  the diskette in the drive: 160 KB, 360 KB, 720 KB, 1.2 MB,
//             1.44 MB, 1.25 MB (1,024-byte sectors), 2.88 MB, or a medium
//             sized by the geometry the stream carries
//   bit  3    the diskette's boot sector carries the stream's geometry (so
//             that odd geometries get past the check)
//   bit  4    "/n": no verify
//   bit  5    the target is B: on a machine with one diskette drive
//   bit  6    the first write of track 0.0 fails with 06h (diskette changed)
//   bit  7    the read-back of track 0.1 comes back with a byte changed
#include "fuzz_support.h"

namespace {

using namespace fuzz;

struct Format {
    uint16_t bytes_per_sector, total_sectors, sectors_per_track, heads;
    uint8_t media, sectors_per_cluster;
    uint16_t root_entries, sectors_per_fat;
};

const Format FORMATS[] = {
    {512, 320, 8, 1, 0xFE, 1, 64, 1},     {512, 720, 9, 2, 0xFD, 2, 112, 2},
    {512, 1440, 9, 2, 0xF9, 2, 112, 3},   {512, 2400, 15, 2, 0xF9, 1, 224, 7},
    {512, 2880, 18, 2, 0xF0, 1, 224, 9},  {1024, 1232, 8, 2, 0xFE, 1, 192, 2},
    {512, 5760, 36, 2, 0xF0, 2, 240, 9},
};

// Bytes 3 to 19 of the stream behind the RunMode byte: the GeometryRecord.
enum { GEOMETRY_AT = 3, GEOMETRY_SIZE = 17, BPB_AT = 11, SERIAL_AT = 39 };
const uint64_t LARGEST_MEDIUM = 2949120;

void put_u16(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

uint16_t load_u16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

Bytes boot_sector_of(const Format& format) {
    Bytes boot(512, 0);
    boot[0] = 0xEB;
    boot[1] = 0x3C;
    boot[2] = 0x90;
    put_u16(boot, 11, format.bytes_per_sector);
    boot[13] = format.sectors_per_cluster;
    put_u16(boot, 14, 1);
    boot[16] = 2;
    put_u16(boot, 17, format.root_entries);
    put_u16(boot, 19, format.total_sectors);
    boot[21] = format.media;
    put_u16(boot, 22, format.sectors_per_fat);
    put_u16(boot, 24, format.sectors_per_track);
    put_u16(boot, 26, format.heads);
    boot[38] = 0x29;
    const uint8_t serial[4] = {0x78, 0x56, 0x34, 0x12};
    std::memcpy(&boot[SERIAL_AT], serial, 4);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    return boot;
}

// The medium: a formatted diskette of the chosen format, or one sized by the
// stream's own geometry. Sparse, so that large media cost nothing.
uint64_t make_floppy(const fs::path& path, int choice, bool stream_geometry, const Bytes& stream) {
    const bool has_geometry = stream.size() >= GEOMETRY_AT + GEOMETRY_SIZE;
    Format format = FORMATS[choice < 7 ? choice : 4];
    uint64_t size = uint64_t(format.bytes_per_sector) * format.total_sectors;
    Bytes boot = boot_sector_of(format);
    if ((stream_geometry || choice == 7) && has_geometry)
        std::memcpy(&boot[BPB_AT], &stream[GEOMETRY_AT], GEOMETRY_SIZE);
    if (choice == 7 && has_geometry) {
        size = uint64_t(load_u16(&stream[GEOMETRY_AT])) * load_u16(&stream[GEOMETRY_AT + 8]);
        if (size < boot.size()) size = boot.size();
        if (size > LARGEST_MEDIUM) size = LARGEST_MEDIUM;
    }
    write_file(path, boot);
    fs::resize_file(path, size);
    return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input(data, size);
    const uint8_t settings = input.byte();
    const Bytes image_stream = input.rest();

    Bytes stream = {1};
    stream.insert(stream.end(), image_stream.begin(), image_stream.end());
    std::vector<Bytes> volumes = make_set({}, pack::make_data_section(0x0F0F, stream));
    if (volumes.empty()) fail_check("the container writer refused the set", "");

    begin_input(yes_answers(40));
    const fs::path floppy = scratch_root() / "FLOPPY.IMG";
    put_set(scratch_root(), volumes);
    const uint64_t floppy_size = make_floppy(floppy, settings & 7, settings & 0x08, image_stream);
    platform_mount('C', scratch_root().c_str());
    platform_set_current("C:\\");
    platform_set_floppy(0, floppy.c_str());
    std::string target = "A:";
    if (settings & 0x20) {
        platform_set_floppy_drives(1);
        target = "B:";
    }
    if (settings & 0x40) platform_add_fault("write:0.0:06");
    if (settings & 0x80) platform_add_fault("verify:0.1");

    std::vector<std::string> arguments = {"C:\\SETUP.EXE", target};
    if (settings & 0x10) arguments.push_back("/n");
    int status = run_program_with(arguments);
    end_input();
    if (status != 0 && status != 1) fail_check("exit status", std::to_string(status));

    if (fs::file_size(floppy) != floppy_size) fail_check("the floppy image changed size", "");
    for (const std::string& name : entries_of(scratch_root()))
        if (name != "FLOPPY.IMG" && name != "SETUP.EXE") fail_check("new entry:", name);
    return 0;
}
