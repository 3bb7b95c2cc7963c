// The virtual floppy drives: geometry from the medium's size or its boot
// sector, the BIOS status codes, and the injected faults.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "diskette/diskette.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// An image of size bytes whose sector n (counting from 0) is filled with n & 0xFF.
void make_image(const fs::path& path, size_t size, size_t bytes_per_sector = 512) {
    // Each byte gets the index of its sector cut to eight bits. With 512-byte sectors, byte 1,000
    // lies in sector 1 and holds 1, and byte 131,072 lies in sector 256 and holds 0 again. A read
    // can therefore tell its sector only by these low eight bits.
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = (char)((i / bytes_per_sector) & 0xFF);
    // The temporary ofstream is destroyed at the end of this statement, which closes the file, so
    // the image is complete on disk before any test mounts it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)size);
}

class PlatformFloppy : public ::testing::Test {
protected:
    ScratchDir scratch;
    // Every test starts from reset_run_state, and makes its images in a scratch folder of its own.
    void SetUp() override { reset_run_state(); }
    std::string image(const char* name, size_t size, size_t bytes_per_sector = 512) {
        fs::path path = scratch.path / name;
        make_image(path, size, bytes_per_sector);
        return path.string();
    }
};

// One standard image size with the cylinders, heads and sectors per track the drive should take
// from it. bytes_per_sector is also the unit make_image numbers the sectors by.
struct GeometryCase {
    size_t size;
    uint8_t cylinders, heads, sectors;
    uint16_t bytes_per_sector;
};

TEST_F(PlatformFloppy, GeometryFollowsTheStandardSizes) {
    // Each size is the product of its geometry. 1,474,560 = 80 × 2 × 18 × 512, and 1,261,568 = 77
    // × 2 × 8 × 1024, the one case with 1024-byte sectors.
    const GeometryCase cases[] = {
        {163840, 40, 1, 8, 512},   {184320, 40, 1, 9, 512},   {327680, 40, 2, 8, 512},
        {368640, 40, 2, 9, 512},   {737280, 80, 2, 9, 512},   {1228800, 80, 2, 15, 512},
        {1261568, 77, 2, 8, 1024}, {1474560, 80, 2, 18, 512}, {2949120, 80, 2, 36, 512},
    };
    // Large enough for 36 sectors of 1024 bytes, more than any single-sector read below needs.
    std::vector<uint8_t> buffer(36 * 1024);
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.size);
        // A new file each: the image in the drive is held against other writers.
        std::string name = "disk" + std::to_string(c.size) + ".img";
        std::string path = image(name.c_str(), c.size, c.bytes_per_sector);
        ASSERT_EQ(platform_set_floppy(0, utf8_of(path).c_str()), 0);
        // Byte 4 of the table is the end-of-track sector that reads are checked against, so it is
        // set to each case's sectors per track before the last sector of a track is read.
        bios_diskette_parameter_table()[4] = c.sectors;
        // Cylinders and heads count from 0 and sectors from 1, so the last cylinder and head are
        // the counts minus one, while c.sectors itself is the last sector.
        uint8_t last_c = (uint8_t)(c.cylinders - 1), last_h = (uint8_t)(c.heads - 1);
        ASSERT_EQ(bios_disk_read(0, last_c, last_h, c.sectors, 1, buffer.data()), 0);
        // The last sector of the medium.
        size_t last_sector = c.size / c.bytes_per_sector - 1;
        EXPECT_EQ(buffer[0], (uint8_t)(last_sector & 0xFF));
        // The last byte checks that all bytes_per_sector bytes came from the same sector, which
        // matters for the 1024-byte case.
        EXPECT_EQ(buffer[c.bytes_per_sector - 1], (uint8_t)(last_sector & 0xFF));
        // Each of these three reads goes one past the medium in a single coordinate: cylinder,
        // head or sector. Each is refused with 04h.
        EXPECT_EQ(bios_disk_read(0, c.cylinders, 0, 1, 1, buffer.data()), 0x04);
        EXPECT_EQ(bios_disk_read(0, 0, c.heads, 1, 1, buffer.data()), 0x04);
        EXPECT_EQ(bios_disk_read(0, 0, 0, (uint8_t)(c.sectors + 1), 1, buffer.data()), 0x04);
    }
}

TEST_F(PlatformFloppy, OtherSizesTakeASoundBootSectorOrAnswerNotReady) {
    // 42 cylinders, 2 heads, 10 sectors of 512 bytes, and a little tail.
    std::string path = image("odd.img", 42 * 2 * 10 * 512 + 100);
    {
        // Opening for both in and out keeps the existing bytes, so only the 17 bytes from offset
        // 11 change. A plain ofstream would truncate the numbered image.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        const unsigned char bpb[] = {0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0xE0, 0x00,
                                     0x48, 0x03, 0xF9, 0x03, 0x00, 0x0A, 0x00, 0x02, 0x00};
        f.seekp(11);
        f.write(reinterpret_cast<const char*>(bpb), sizeof bpb);  // 840 sectors
    }
    ASSERT_EQ(platform_set_floppy(0, utf8_of(path).c_str()), 0);
    uint8_t buffer[512];
    // 42 × 2 × 10 × 512 + 100 = 430,180 bytes matches no standard size, so the geometry can come
    // only from the boot sector. Its last sector is number 839, which holds 839 & 0xFF = 71.
    EXPECT_EQ(bios_disk_read(0, 41, 1, 10, 1, buffer), 0);
    EXPECT_EQ(buffer[0], (uint8_t)((42 * 2 * 10 - 1) & 0xFF));
    // The 100-byte tail exists in the file, but cylinder 42 lies past the 840 sectors of the boot
    // sector's geometry.
    EXPECT_EQ(bios_disk_read(0, 42, 0, 1, 1, buffer), 0x04);

    // 5,000 bytes is no standard size and holds no sound boot sector. Mounting still returns 0,
    // but the drive then answers 80h (not ready) to reset and read.
    std::string noise = image("noise.img", 5000);
    ASSERT_EQ(platform_set_floppy(1, noise.c_str()), 0);
    EXPECT_EQ(bios_disk_reset(1), 0x80);
    EXPECT_EQ(bios_disk_read(1, 0, 0, 1, 1, buffer), 0x80);
}

// The drive is a medium for every geometry the program's writer takes: at
// the writer's bounds, and where the boot sector describes another format
// than the standard size of the image, the medium is the boot sector's.
TEST_F(PlatformFloppy, EveryGeometryTheWriterTakesIsTheBootSectors) {
    struct Case {
        uint16_t bytes_per_sector, sectors_per_track, heads, cylinders;
    };
    // Every total stays within 16 bits, as the two record bytes that hold it require. For example,
    // 128 × 2 × 255 = 65,280 sectors. The last case, 9 × 2 × 80 sectors of 1024 bytes, has the
    // 1,474,560-byte size of an 80/2/18 image of 512-byte sectors.
    const Case cases[] = {
        {128, 1, 1, 1},     {128, 128, 2, 255}, {1024, 16, 1, 255}, {512, 32, 2, 255},
        {128, 1, 255, 255}, {256, 64, 4, 255},  {1024, 9, 2, 80},  // 1,474,560 bytes
    };
    for (const Case& c : cases) {
        uint32_t total = uint32_t(c.sectors_per_track) * c.heads * c.cylinders;
        SCOPED_TRACE(std::to_string(c.bytes_per_sector) + " x " + std::to_string(total));
        // The record starts zeroed, and only four fields are filled in, each low byte first: the
        // sector size at bytes 0–1, the total sectors at 8–9, the sectors per track at 13 and the
        // heads at 15.
        GeometryRecord record{};
        record.bytes[0] = uint8_t(c.bytes_per_sector);
        record.bytes[1] = uint8_t(c.bytes_per_sector >> 8);
        record.bytes[8] = uint8_t(total);
        record.bytes[9] = uint8_t(total >> 8);
        record.bytes[13] = uint8_t(c.sectors_per_track);
        record.bytes[15] = uint8_t(c.heads);
        ASSERT_EQ(geometry_fits_writer(&record), 1);

        // The same file name is used on every pass, so the old image is removed first. The drive
        // is emptied at the end of each pass.
        fs::path path = scratch.path / "bounds.img";
        fs::remove(path);
        // Eleven zero bytes give the record its offset 11, because the in-out stream below needs
        // an existing file to open.
        std::ofstream(path, std::ios::binary).write(std::string(11, '\0').data(), 11);
        {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(11);
            f.write(reinterpret_cast<const char*>(record.bytes), sizeof record.bytes);
        }
        // The file grows with zero bytes up to total × bytes_per_sector. The check of the byte
        // before the last track relies on those zeros.
        fs::resize_file(path, uint64_t(total) * c.bytes_per_sector);
        ASSERT_EQ(platform_set_floppy(0, utf8_of(path).c_str()), 0);
        bios_diskette_parameter_table()[4] = uint8_t(c.sectors_per_track);

        std::vector<uint8_t> track(size_t(c.sectors_per_track) * c.bytes_per_sector, 0x5A);
        uint8_t last_c = uint8_t(c.cylinders - 1), last_h = uint8_t(c.heads - 1);
        // A successful write returns the number of sectors it moved, here the whole track.
        ASSERT_EQ(bios_disk_write(0, last_c, last_h, 1, uint8_t(c.sectors_per_track), track.data()),
                  c.sectors_per_track);
        // The last track is the end of the medium.
        uint64_t last_track_at = uint64_t(total - c.sectors_per_track) * c.bytes_per_sector;
        std::ifstream in(path, std::ios::binary);
        if (last_track_at > 0) {
            in.seekg(std::streamoff(last_track_at - 1));
            // A zero just before the track shows that the write started exactly at the last track,
            // not earlier.
            EXPECT_EQ(in.get(), 0);
        }
        in.seekg(std::streamoff(last_track_at));
        EXPECT_EQ(in.get(), 0x5A);
        // The size is unchanged: the write stayed inside the medium and did not extend the file.
        EXPECT_EQ(fs::file_size(path), uint64_t(total) * c.bytes_per_sector);
        EXPECT_EQ(bios_disk_read(0, uint8_t(c.cylinders), 0, 1, 1, track.data()), 0x04);
        // Passing nullptr empties the drive, so the file can be removed and made again on the next
        // pass.
        ASSERT_EQ(platform_set_floppy(0, nullptr), 0);
    }
}

TEST_F(PlatformFloppy, StatusCodesOfTheDrive) {
    uint8_t buffer[18 * 512] = {};
    // In the BIOS equipment word, bit 0 marks diskette drives and bits 6–7 hold the drive count
    // minus one. 0x41 means two drives.
    EXPECT_EQ(bios_equipment_list() & 0xC1, 0x41);
    // Reset and read return the status itself. Write returns it in the high byte, with the sector
    // count in the low byte, so 80h comes back as 0x8000.
    EXPECT_EQ(bios_disk_reset(0), 0x80);  // no medium
    EXPECT_EQ(bios_disk_read(0, 0, 0, 1, 1, buffer), 0x80);
    EXPECT_EQ(bios_disk_write(0, 0, 0, 1, 1, buffer), 0x8000);
    // Three mounts are refused with −1: a missing file, a folder, and unit 2.
    EXPECT_EQ(platform_set_floppy(0, utf8_of(scratch.path / "none.img").c_str()), -1);
    EXPECT_EQ(platform_set_floppy(0, scratch.str().c_str()), -1);  // a folder
    EXPECT_EQ(platform_set_floppy(2, "/dev/null"), -1);

    std::string disk = image("disk.img", 1474560);
    ASSERT_EQ(platform_set_floppy(0, disk.c_str()), 0);
    EXPECT_EQ(bios_disk_reset(0), 0);

    // The door was opened: the next call of any kind answers 06h, once.
    bios_diskette_prompted(0);
    // The 06h comes back once. The read that follows it succeeds.
    EXPECT_EQ(bios_disk_read(0, 0, 0, 1, 1, buffer), 0x06);
    EXPECT_EQ(bios_disk_read(0, 0, 0, 1, 1, buffer), 0);
    bios_diskette_prompted(0);
    EXPECT_EQ(bios_disk_write(0, 0, 0, 1, 1, buffer), 0x0600);
    // The write above consumed the change status, so this reset reports 0.
    EXPECT_EQ(bios_disk_reset(0), 0);
    bios_diskette_prompted(0);
    // Unit 1 has no medium and answers 80h, and resetting it leaves the change pending on unit 0.
    EXPECT_EQ(bios_disk_reset(1), 0x80);  // the other unit is not touched
    EXPECT_EQ(bios_disk_reset(0), 0x06);

    // The end-of-track byte limits a transfer as the table stands.
    uint8_t* table = bios_diskette_parameter_table();
    // This is 18, the sectors per track of the 1,474,560-byte image mounted above.
    EXPECT_EQ(table[4], 18);
    table[4] = 9;
    EXPECT_EQ(bios_disk_read(0, 0, 0, 10, 1, buffer), 0x04);
    // Six sectors from sector 5 would end at sector 10, past the end-of-track value 9. The whole
    // write is refused with 04h in the high byte.
    EXPECT_EQ(bios_disk_write(0, 0, 0, 5, 6, buffer), 0x0400);
    // Sectors 1 to 9 just reach the limit, so all nine are written and the count 9 is returned.
    EXPECT_EQ(bios_disk_write(0, 0, 0, 1, 9, buffer), 9);
    EXPECT_EQ(bios_disk_read(0, 0, 0, 0, 1, buffer), 0x04);  // sectors count from 1

    // Written sectors land at ((c * heads + h) * spt + s - 1) * 512.
    table[4] = 18;
    std::vector<uint8_t> track(18 * 512, 0xA5);
    ASSERT_EQ(bios_disk_write(0, 3, 1, 1, 18, track.data()), 18);
    std::ifstream in(disk, std::ios::binary);
    // Cylinder 3, head 1 is track 7, which starts at 7 × 18 × 512 = 64,512. The byte before it
    // ends sector 125, still numbered 125, and the next byte is the first one written.
    in.seekg((3 * 2 + 1) * 18 * 512 - 1);
    EXPECT_EQ((uint8_t)in.get(), (uint8_t)((3 * 2 + 1) * 18 - 1));
    EXPECT_EQ((uint8_t)in.get(), 0xA5);

    // One drive: the equipment list says so and unit 1 does not exist.
    ASSERT_EQ(platform_set_floppy_drives(1), 0);
    // Bits 6–7 clear means one drive.
    EXPECT_EQ(bios_equipment_list() & 0xC1, 0x01);
    EXPECT_EQ(bios_disk_reset(1), 0x80);
    // A count of 3 is refused.
    EXPECT_EQ(platform_set_floppy_drives(3), -1);
}

TEST_F(PlatformFloppy, EmptyImageIsUnformattedAndReadOnlyImageWriteProtected) {
    uint8_t buffer[512] = {};
    std::string empty = image("empty.img", 0);
    ASSERT_EQ(platform_set_floppy(0, empty.c_str()), 0);
    EXPECT_EQ(bios_disk_reset(0), 0);
    // The empty image is present, so reset gives 0, but every sector is missing and reads answer
    // 02h. Writes give 0x0200.
    EXPECT_EQ(bios_disk_read(0, 0, 0, 1, 1, buffer), 0x02);
    EXPECT_EQ(bios_disk_read(0, 79, 1, 18, 1, buffer), 0x02);
    EXPECT_EQ(bios_disk_write(0, 0, 0, 1, 1, buffer), 0x0200);

    std::string locked = image("locked.img", 737280);
    chmod(locked.c_str(), 0444);  // root could still open it for writing
    // A read-only image still mounts, and it can be read.
    ASSERT_EQ(platform_set_floppy(1, locked.c_str()), 0);
    EXPECT_EQ(bios_disk_read(1, 0, 0, 1, 1, buffer), 0);
    std::vector<uint8_t> track(9 * 512, 0x11);
    bios_diskette_parameter_table()[4] = 9;
    // The write is refused with 03h in the high byte.
    EXPECT_EQ(bios_disk_write(1, 0, 0, 1, 9, track.data()), 0x0300);
    EXPECT_EQ(bios_disk_read(1, 0, 0, 1, 1, buffer), 0);
    // Sector 0 still holds its number, 0, not the 0x11 of the refused track.
    EXPECT_EQ(buffer[0], 0);  // nothing was written
}

TEST_F(PlatformFloppy, WriteFaultFailsTheFirstWritesOfItsTrack) {
    std::string disk = image("disk.img", 737280);
    ASSERT_EQ(platform_set_floppy(0, disk.c_str()), 0);
    // The fault names cylinder 2, head 1. The checks below show that writes to that track fail
    // with status 40h twice and then succeed.
    ASSERT_EQ(platform_add_fault("write:2.1:40:2"), 0);
    bios_diskette_parameter_table()[4] = 9;
    std::vector<uint8_t> track(9 * 512, 0x77);
    EXPECT_EQ(bios_disk_write(0, 2, 0, 1, 9, track.data()), 9);  // another head
    EXPECT_EQ(bios_disk_write(0, 2, 1, 1, 9, track.data()), 0x4000);
    EXPECT_EQ(bios_disk_write(0, 2, 1, 1, 9, track.data()), 0x4000);
    uint8_t sector[512];
    ASSERT_EQ(bios_disk_read(0, 2, 1, 1, 1, sector), 0);
    // Sector 0 of cylinder 2, head 1 is sector (2 × 2 + 1) × 9 = 45, and it still holds its own
    // number, so neither failed write changed the image.
    EXPECT_EQ(sector[0], (uint8_t)(2 * 2 + 1) * 9);  // untouched
    EXPECT_EQ(bios_disk_write(0, 2, 1, 1, 9, track.data()), 9);
    ASSERT_EQ(bios_disk_read(0, 2, 1, 1, 1, sector), 0);
    EXPECT_EQ(sector[0], 0x77);
}

TEST_F(PlatformFloppy, VerifyFaultChangesOneByteOfTheNextReadAfterAWrite) {
    std::string disk = image("disk.img", 737280);
    ASSERT_EQ(platform_set_floppy(0, disk.c_str()), 0);
    ASSERT_EQ(platform_add_fault("verify:1.0"), 0);
    bios_diskette_parameter_table()[4] = 9;
    std::vector<uint8_t> track(9 * 512, 0x33), back(9 * 512);
    // Cylinder 1, head 0 is track 2, covering sectors 18 to 26, so its last byte holds 26.
    ASSERT_EQ(bios_disk_read(0, 1, 0, 1, 9, back.data()), 0);  // not written yet: intact
    EXPECT_EQ(back[9 * 512 - 1], 9 * 2 + 8);
    ASSERT_EQ(bios_disk_write(0, 1, 0, 1, 9, track.data()), 9);
    ASSERT_EQ(bios_disk_read(0, 1, 0, 1, 9, back.data()), 0);
    size_t differing = 0;
    for (size_t i = 0; i < back.size(); ++i) differing += back[i] != track[i];
    // After the write, exactly one byte of the next read differs from what was written.
    EXPECT_EQ(differing, 1u);
    ASSERT_EQ(bios_disk_read(0, 1, 0, 1, 9, back.data()), 0);
    // The second read matches, so the change affected only the bytes returned by that one read,
    // not the file.
    EXPECT_EQ(back, track);  // once only; the image itself is intact
}

TEST_F(PlatformFloppy, SwapFaultInsertsAnotherImageAtTheKthPrompt) {
    std::string first = image("first.img", 368640);
    std::string other = image("other.img", 737280);
    ASSERT_EQ(platform_set_floppy(0, first.c_str()), 0);
    ASSERT_EQ(platform_add_fault(("swap:2:" + other).c_str()), 0);
    uint8_t sector[512];
    bios_diskette_prompted(0);
    EXPECT_EQ(bios_disk_reset(0), 0x06);
    // The first prompt answers 06h but leaves the 360K image in place.
    EXPECT_EQ(bios_disk_read(0, 39, 1, 9, 1, sector), 0);  // still 360K
    bios_diskette_prompted(0);
    EXPECT_EQ(bios_disk_reset(0), 0x06);
    // Cylinder 79 exists only on the 720K image, which the second prompt put in the drive.
    EXPECT_EQ(bios_disk_read(0, 79, 1, 9, 1, sector), 0);  // now 720K
    // 80 × 2 × 9 − 1 = 1,439, whose low byte is 0x9F.
    EXPECT_EQ(sector[0], (uint8_t)((80 * 2 * 9 - 1) & 0xFF));
}

TEST_F(PlatformFloppy, OneDrivePromptsChangeTheOnlyDiskette) {
    std::string first = image("first.img", 368640);
    std::string other = image("other.img", 737280);
    ASSERT_EQ(platform_set_floppy_drives(1), 0);
    ASSERT_EQ(platform_set_floppy(0, first.c_str()), 0);
    ASSERT_EQ(platform_add_fault(("swap:1:" + other).c_str()), 0);
    bios_diskette_prompted(1);  // "insert into drive B:" on a one-drive machine
    // With one drive, the prompt for unit 1 changes the diskette in unit 0. Unit 0 then answers
    // 06h and reads cylinder 79 of the 720K image.
    EXPECT_EQ(bios_disk_reset(0), 0x06);
    uint8_t sector[512];
    EXPECT_EQ(bios_disk_read(0, 79, 1, 9, 1, sector), 0);
}

TEST(PlatformFaults, MalformedFaultsAreRefused) {
    reset_run_state();
    // Each of these is refused: kinds spelt in upper case, missing or extra fields, a cylinder of
    // 256, a write count of 0, a status that is zero, not hexadecimal or three digits long, a swap
    // count of 0, and a swap image that is missing or empty.
    const char* bad[] = {
        "", "write", "write:1.0", "write:1:40", "write:1.0:", "write:1.0:zz", "write:1.0:100",
        "write:1.0:00", "write:256.0:40", "write:1.0:40:0", "write:1.0:40:x", "verify:1",
        "verify:1.0:2", "swap:0:/dev/null", "swap:1:", "swap:x:/tmp", "swap:1:/no/such/image",
        "diskfull:", "bogus:1", "WRITE:1.0:40",
    };
    for (const char* fault : bad) EXPECT_EQ(platform_add_fault(fault), -1) << fault;
    const char* good[] = {"write:0.0:80", "write:79.1:3:5", "write:1.0:c", "verify:79.1",
                          "diskfull:0", "diskfull:100000"};
    for (const char* fault : good) EXPECT_EQ(platform_add_fault(fault), 0) << fault;
}

}  // namespace
