// Volume files as the writer lays them out, held against the program's own
// validation, and the names of the companions.
#include <fstream>

#include "pack/pack.h"
#include "test_support.h"
#include "volumes/volumes.h"

namespace {

using pack::Bytes;

// Tests make_volumes and write_volume_set. A volume is the stub, a 4-byte CRC1 over the stub, a
// volume number, a count, a 4-byte stamp, the messages, the data, then the message size, data size
// and final CRC in the last 12 bytes. layout_of reads that framing back from the end. The tests
// check a single volume, data spread over size-limited companions, refused plans, companion
// naming, and finally run validate_volume on a written set through a mounted drive.
uint32_t u32_at(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Data byte i is the low 8 bits of i × 7, so a byte out of place shows up. The messages are one
// 10-byte PROLOG record with its NUL.
pack::VolumeSetPlan sample_plan(size_t data_size, uint64_t max_volume_size) {
    pack::VolumeSetPlan plan;
    plan.stub = Bytes(1000, 0x7F);
    plan.message_section = Bytes{'P', 'R', 'O', 'L', 'O', 'G', ' ', 'x', '\n', 0};
    plan.data_section.resize(data_size);
    for (size_t i = 0; i < data_size; i++) plan.data_section[i] = static_cast<uint8_t>(i * 7);
    plan.stamp = 1700000000;
    plan.max_volume_size = max_volume_size;
    return plan;
}

// The layout read back from the end of a volume, as the program finds it.
struct Layout {
    // header is the size of the stub in front of the framing, 0 for a companion.
    size_t header, message_size, data_size;
};

Layout layout_of(const Bytes& volume) {
    size_t s = volume.size();
    size_t m = u32_at(volume, s - 12), d = u32_at(volume, s - 8);
    // 22 bytes of framing: 10 before the messages and 12 at the end. A single volume of 1,000 + 22
    // + 10 + 5,000 = 6,032 bytes gives a header of 1,000.
    return {s - 22 - d - m, m, d};
}

TEST(PackVolumes, OneVolumeHoldsStubSectionsAndBothCrcs) {
    pack::VolumeSetPlan plan = sample_plan(5000, 0);
    std::vector<Bytes> volumes;
    std::string error;
    ASSERT_TRUE(pack::make_volumes(plan, &volumes, &error)) << error;
    ASSERT_EQ(volumes.size(), 1u);
    const Bytes& v = volumes[0];
    Layout layout = layout_of(v);
    EXPECT_EQ(layout.header, 1000u);
    EXPECT_EQ(layout.message_size, 10u);
    EXPECT_EQ(layout.data_size, 5000u);
    // CRC1 sits right after the stub and covers only the stub.
    EXPECT_EQ(u32_at(v, 1000), crc32_update(v.data(), 1000, 0));
    // Volume number 1 of a count of 1, then the stamp at offset 1,006.
    EXPECT_EQ(v[1004], 1);
    EXPECT_EQ(v[1005], 1);
    EXPECT_EQ(u32_at(v, 1006), 1700000000u);
    // The last four bytes hold the CRC of everything before them.
    EXPECT_EQ(u32_at(v, v.size() - 4), crc32_update(v.data(), static_cast<uint32_t>(v.size() - 4), 0));
}

TEST(PackVolumes, DataIsSpreadOverCompanionsOfAtMostTheGivenSize) {
    pack::VolumeSetPlan plan = sample_plan(12000, 3000);
    std::vector<Bytes> volumes;
    std::string error;
    ASSERT_TRUE(pack::make_volumes(plan, &volumes, &error)) << error;
    // Volume 1: 3,000 - 1,000 stub - 22 - 10 messages = 1,968 data bytes;
    // each companion 2,978; the rest in a fifth volume.
    ASSERT_EQ(volumes.size(), 5u);
    Bytes joined;
    for (size_t k = 0; k < volumes.size(); k++) {
        const Bytes& v = volumes[k];
        EXPECT_LE(v.size(), 3000u);
        Layout layout = layout_of(v);
        EXPECT_EQ(layout.header, k == 0 ? 1000u : 0u);
        EXPECT_EQ(layout.message_size, k == 0 ? 10u : 0u);
        // The volume number counts from 1 and sits at header + 4, with the count at header + 5.
        EXPECT_EQ(v[layout.header + 4], k + 1);
        EXPECT_EQ(v[layout.header + 5], 5);
        if (k > 0) {
            EXPECT_EQ(u32_at(v, 0), 0u) << "an empty prefix has CRC1 0";
        }
        // Data starts after the 10 bytes of CRC1, number, count and stamp, and after the messages.
        size_t data_start = layout.header + 10 + layout.message_size;
        joined.insert(joined.end(), v.begin() + data_start, v.begin() + data_start + layout.data_size);
    }
    // 1,968 + 3 × 2,978 = 10,902, which leaves 1,098 bytes for the fifth volume; the first volume
    // is filled to the limit exactly.
    EXPECT_EQ(volumes[0].size(), 3000u);
    EXPECT_EQ(joined, plan.data_section);
}

TEST(PackVolumes, SetsTheProgramCannotReadAreRefused) {
    struct Case {
        const char* what;
        size_t data_size, message_size;
        uint64_t max_volume_size;
    };
    const Case cases[] = {
        {"more than ten volumes", 100000, 10, 10000},
        {"a volume too small for the stub", 100, 10, 1020},
        {"messages over 9,216 bytes in a set of several volumes", 20000, 9217, 15000},
    };
    // At a 10,000-byte limit, 8,968 + 9 × 9,978 = 98,770 is under 100,000, so an eleventh volume
    // would be needed. 1,000 + 22 + 10 = 1,032 exceeds 1,020. 9,217 is one over 9,216.
    for (const Case& c : cases) {
        pack::VolumeSetPlan plan = sample_plan(c.data_size, c.max_volume_size);
        plan.message_section.assign(c.message_size, 'a');
        std::vector<Bytes> volumes;
        std::string error;
        EXPECT_FALSE(pack::make_volumes(plan, &volumes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // Large messages are fine when everything lies in one volume.
    pack::VolumeSetPlan plan = sample_plan(100, 0);
    plan.message_section.assign(20000, 'a');
    std::vector<Bytes> volumes;
    std::string error;
    EXPECT_TRUE(pack::make_volumes(plan, &volumes, &error)) << error;
}

class PackVolumeSetFiles : public ::testing::Test {
protected:
    void SetUp() override { reset_run_state(); }
    ScratchDir scratch;
};

TEST_F(PackVolumeSetFiles, CompanionsAreNamedByTheProgramsRule) {
    struct Case {
        const char* out;
        size_t count;
        std::vector<std::string> files;
    };
    // Companions get the upper-cased base name with a number and .DAT. A base ending in a digit
    // counts on from that digit, and the output name itself is kept as given.
    const Case cases[] = {
        {"setup.exe", 3, {"setup.exe", "SETUP1.DAT", "SETUP2.DAT"}},
        {"DISKIMG5.EXE", 3, {"DISKIMG5.EXE", "DISKIMG6.DAT", "DISKIMG7.DAT"}},
        {"inst", 2, {"inst", "INST1.DAT"}},
        {"ONE.EXE", 1, {"ONE.EXE"}},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> volumes(c.count, Bytes{1, 2, 3});
        std::vector<std::string> written;
        std::string error;
        ASSERT_TRUE(pack::write_volume_set(scratch.str() + "/" + c.out, volumes, &written, &error))
            << c.out << ": " << error;
        ASSERT_EQ(written.size(), c.count);
        for (size_t k = 0; k < c.count; k++) {
            EXPECT_EQ(written[k], scratch.str() + "/" + c.files[k]);
            EXPECT_TRUE(std::filesystem::exists(written[k])) << written[k];
        }
    }
}

TEST_F(PackVolumeSetFiles, NamesThatCannotCarryTheCountAreRefused) {
    struct Case {
        const char* out;
        size_t count;
    };
    // DISKIMG5 would need a two-digit number for six volumes, NINECHARS has nine characters, and
    // SETUP.EXE is asked for eleven volumes.
    const Case cases[] = {{"DISKIMG5.EXE", 6}, {"DISKIMGA.EXE", 1}, {"NINECHARS.EXE", 1}, {"SETUP.EXE", 11}};
    for (const Case& c : cases) {
        std::vector<Bytes> volumes(c.count, Bytes{1});
        std::vector<std::string> written;
        std::string error;
        EXPECT_FALSE(pack::write_volume_set(scratch.str() + "/" + c.out, volumes, &written, &error)) << c.out;
        EXPECT_FALSE(error.empty());
        // A refusal happens before any file is written.
        EXPECT_TRUE(std::filesystem::is_empty(scratch.path)) << "nothing written for " << c.out;
    }
}

TEST_F(PackVolumeSetFiles, EveryVolumePassesTheProgramsValidation) {
    // At 16,984 bytes, the first volume takes 15,952 data bytes and each companion 16,962, so
    // 40,000 bytes need three volumes.
    pack::VolumeSetPlan plan = sample_plan(40000, 16384 + 600);
    std::vector<Bytes> volumes;
    std::string error;
    ASSERT_TRUE(pack::make_volumes(plan, &volumes, &error)) << error;
    ASSERT_EQ(volumes.size(), 3u);
    std::vector<std::string> written;
    ASSERT_TRUE(pack::write_volume_set(scratch.str() + "/SET.EXE", volumes, &written, &error)) << error;

    ASSERT_EQ(platform_mount('D', scratch.str().c_str()), 0);
    // A static 16 KiB buffer serves as the run's I/O buffer while the volumes are checked.
    static uint8_t io_buffer[16384];
    run.io_buffer = io_buffer;
    run.program_drive = 3;  // D:, a drive that never prompts
    const char* paths[] = {"D:\\SET.EXE", "D:\\SET1.DAT", "D:\\SET2.DAT"};
    for (uint8_t k = 1; k <= 3; k++) {
        run.current_volume = k;
        run.volume_codes[k - 1] = '0';
        // validate_volume returning 0 counts as a pass, and each pass must also leave the set's
        // count and stamp in the run state.
        EXPECT_EQ(validate_volume(paths[k - 1]), 0) << paths[k - 1] << ": " << run.message_buffer;
        EXPECT_EQ(run.volume_count, 3);
        EXPECT_EQ(run.set_stamp, 1700000000u);
    }
}

}  // namespace
