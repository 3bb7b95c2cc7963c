// The diskette access layer over the virtual floppy drives: the one-drive
// rule, the change-line retries of the read path, the end-of-track byte of the
// parameter table, and the statuses of missing or unformatted media.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "diskette/diskette.h"
#include "test_support.h"

namespace {

// TRACK_1440 is one track of a 1.44 MB diskette: 18 sectors of 512 bytes, 9,216 bytes.
const size_t SECTOR = 512, TRACK_1440 = 18 * SECTOR;

// A 1.44 MB image whose every sector is filled with its own number (low byte).
std::string make_numbered_image(const ScratchDir& dir, const char* name) {
    // 2,880 sectors are 80 cylinders times 2 heads times 18 sectors. Only the low byte of the
    // number is written, so sector 256 also reads as 0, but every sector these tests read is below
    // 256.
    std::vector<uint8_t> image(2880 * SECTOR);
    for (size_t lba = 0; lba < 2880; lba++) std::memset(&image[lba * SECTOR], (int)(lba & 0xFF), SECTOR);
    std::string path = dir.str() + "/" + name;
    // The temporary stream is flushed and closed at the end of the statement, so the image is
    // whole on disk before platform_set_floppy opens it.
    std::ofstream(path, std::ios::binary).write((const char*)image.data(), (std::streamsize)image.size());
    return path;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DisketteAccess : public ::testing::Test {
protected:
    void SetUp() override { reset_run_state(); }
    ScratchDir dir;
};

}  // namespace

TEST_F(DisketteAccess, ReadsSectorsByCylinderHeadAndSector) {
    ASSERT_EQ(platform_set_floppy(0, make_numbered_image(dir, "a.img").c_str()), 0);
    // The 0xEE fill shows where read_sectors stopped writing.
    std::vector<uint8_t> buffer(TRACK_1440, 0xEE);
    // Cylinder 1, head 1, sector 3: sector (1 * 2 + 1) * 18 + 2 = 56.
    EXPECT_EQ(read_sectors(0, SectorAddress{1, 1, 3}, 2, buffer.data()), 0);
    EXPECT_EQ(buffer[0], 56);
    EXPECT_EQ(buffer[SECTOR], 57);
    EXPECT_EQ(buffer[2 * SECTOR], 0xEE) << "two sectors read, no more";
}

TEST_F(DisketteAccess, OneDriveMachineSendsDriveBToUnitZero) {
    ASSERT_EQ(platform_set_floppy(0, make_numbered_image(dir, "a.img").c_str()), 0);
    uint8_t sector[SECTOR];
    // With two drives, unit 1 has no image and the read fails. After
    // platform_set_floppy_drives(1), drive 1 reads unit 0, where sector 2 is sector number 1.
    EXPECT_NE(read_sectors(1, SectorAddress{0, 0, 2}, 1, sector), 0) << "two drives: B is empty";
    ASSERT_EQ(platform_set_floppy_drives(1), 0);
    EXPECT_EQ(read_sectors(1, SectorAddress{0, 0, 2}, 1, sector), 0);
    EXPECT_EQ(sector[0], 1);

    std::vector<uint8_t> track(TRACK_1440, 0xA5);
    EXPECT_EQ(write_track(1, SectorAddress{2, 0, 1}, 18, track.data()), 0);
    std::vector<uint8_t> image = read_file(dir.str() + "/a.img");
    // Cylinder 2, head 0, sector 1 is sector (2 * 2 + 0) * 18 = 72, which starts at byte 72 * 512
    // = 2 * 2 * TRACK_1440.
    EXPECT_EQ(image[2 * 2 * TRACK_1440], 0xA5) << "the write landed on unit 0";
}

TEST_F(DisketteAccess, ReadAfterADiskettePromptRetriesTheChangeLine) {
    ASSERT_EQ(platform_set_floppy(0, make_numbered_image(dir, "a.img").c_str()), 0);
    // After this prompt the read below must still return the data, so the read path retries past
    // the change line.
    bios_diskette_prompted(0);
    uint8_t sector[SECTOR];
    EXPECT_EQ(read_sectors(0, SectorAddress{0, 0, 4}, 1, sector), 0);
    EXPECT_EQ(sector[0], 3);
}

TEST_F(DisketteAccess, WriteAfterADiskettePromptReturnsTheChangeLineAndWritesNothing) {
    std::string path = make_numbered_image(dir, "a.img");
    ASSERT_EQ(platform_set_floppy(0, path.c_str()), 0);
    bios_diskette_prompted(0);
    std::vector<uint8_t> track(TRACK_1440, 0xA5);
    EXPECT_EQ(write_track(0, SectorAddress{0, 1, 1}, 18, track.data()), 0x06);
    // Byte TRACK_1440 starts cylinder 0, head 1, sector 1, which is sector 18, so it still holds
    // 18.
    EXPECT_EQ(read_file(path)[TRACK_1440], 18) << "untouched";
    EXPECT_EQ(write_track(0, SectorAddress{0, 1, 1}, 18, track.data()), 0) << "change seen once";
    EXPECT_EQ(read_file(path)[TRACK_1440], 0xA5);
}

TEST_F(DisketteAccess, WriteSetsEndOfTrackInTheParameterTableAndLeavesIt) {
    ASSERT_EQ(platform_set_floppy(0, make_numbered_image(dir, "a.img").c_str()), 0);
    std::vector<uint8_t> track(TRACK_1440, 0);
    EXPECT_EQ(write_track(0, SectorAddress{0, 0, 1}, 18, track.data()), 0);
    // Byte 4 of the parameter table is the end-of-track sector; an 18-sector track write sets it
    // to 18.
    EXPECT_EQ(bios_diskette_parameter_table()[4], 18);
    uint8_t sector[SECTOR];
    EXPECT_EQ(read_sectors(0, SectorAddress{0, 0, 1}, 1, sector), 0);
    EXPECT_EQ(bios_diskette_parameter_table()[4], 18) << "a read does not change it";
    // The status of write_sectors is in its high byte; a 9-sector write sets end of track to 9.
    EXPECT_EQ((write_sectors(0, 0, 0, 1, 9, track.data()) >> 8), 0);
    EXPECT_EQ(bios_diskette_parameter_table()[4], 9);
}

TEST_F(DisketteAccess, MissingAndUnformattedMediaFail) {
    uint8_t sector[SECTOR];
    EXPECT_EQ(read_sectors(0, SectorAddress{0, 0, 1}, 1, sector), 0x80) << "no medium";
    std::string empty = dir.str() + "/empty.img";
    // Opening for writing and closing at once leaves a zero-length image with no sectors.
    std::fclose(std::fopen(empty.c_str(), "wb"));
    ASSERT_EQ(platform_set_floppy(0, empty.c_str()), 0);
    EXPECT_EQ(read_sectors(0, SectorAddress{0, 0, 1}, 1, sector), 0x02) << "unformatted";
    std::vector<uint8_t> track(TRACK_1440, 0);
    EXPECT_NE(write_track(0, SectorAddress{0, 0, 1}, 18, track.data()), 0);
}
