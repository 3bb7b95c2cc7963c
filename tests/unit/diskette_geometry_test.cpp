// The geometry of an image against the target's: which fields must agree, and
// which formats the writer takes at all.
#include <cstring>

#include "diskette/diskette.h"
#include "test_support.h"

namespace {

// One diskette format's fields as record_of lays them into a GeometryRecord: bytes_per_sector at
// offset 0, then offsets 2, 3, 5, 6, 8, 10, 11, 13 and 15. Each 16-bit field takes two bytes and
// each 8-bit field takes one.
struct Format {
    const char* name;
    uint16_t bytes_per_sector;
    uint8_t sectors_per_cluster;
    uint16_t reserved;
    uint8_t fats;
    uint16_t root_entries;
    uint16_t total_sectors;
    uint8_t media;
    uint16_t sectors_per_fat;
    uint16_t sectors_per_track;
    uint16_t heads;
};

// All five formats differ in total_sectors, so each pair differs in at least one compared field.
// FLOPPY_2880 needs a track of 36 × 512 = 18,432 bytes and is the one format the writer is
// expected to refuse.
const Format FLOPPY_1440 = {"1.44 MB", 512, 1, 1, 2, 224, 2880, 0xF0, 9, 18, 2};
const Format FLOPPY_720 = {"720 KB", 512, 2, 1, 2, 112, 1440, 0xF9, 3, 9, 2};
const Format FLOPPY_360 = {"360 KB", 512, 2, 1, 2, 112, 720, 0xFD, 2, 9, 2};
const Format FLOPPY_1232 = {"1.25 MB", 1024, 1, 1, 2, 192, 1232, 0xFE, 2, 8, 2};
const Format FLOPPY_2880 = {"2.88 MB", 512, 2, 1, 2, 240, 5760, 0xF0, 9, 36, 2};

// Stores the low byte first, so 2880 (0x0B40) puts 0x40 at offset and 0x0B at offset + 1.
void put_word(GeometryRecord* g, int offset, uint16_t value) {
    g->bytes[offset] = (uint8_t)(value & 0xFF);
    g->bytes[offset + 1] = (uint8_t)(value >> 8);
}

// The record is zeroed first, so bytes no field sets are equal in any two records built from the
// same format, and a later byte-by-byte comparison sees only the fields.
GeometryRecord record_of(const Format& f) {
    GeometryRecord g;
    std::memset(&g, 0, sizeof g);
    put_word(&g, 0, f.bytes_per_sector);
    g.bytes[2] = f.sectors_per_cluster;
    put_word(&g, 3, f.reserved);
    g.bytes[5] = f.fats;
    put_word(&g, 6, f.root_entries);
    put_word(&g, 8, f.total_sectors);
    g.bytes[10] = f.media;
    put_word(&g, 11, f.sectors_per_fat);
    put_word(&g, 13, f.sectors_per_track);
    put_word(&g, 15, f.heads);
    return g;
}

}  // namespace

TEST(DisketteGeometry, AccessorsReadLittleEndianFields) {
    GeometryRecord g = record_of(FLOPPY_1440);
    EXPECT_EQ(geometry_bytes_per_sector(&g), 512);
    EXPECT_EQ(geometry_total_sectors(&g), 2880);
    EXPECT_EQ(geometry_sectors_per_track(&g), 18);
    EXPECT_EQ(geometry_heads(&g), 2);
    // 5760 is 0x1680, so an accessor that read only the low byte would give 128 instead.
    GeometryRecord big = record_of(FLOPPY_2880);
    EXPECT_EQ(geometry_total_sectors(&big), 5760);  // high byte counts
}

TEST(DisketteGeometry, EqualFormatsMatchWhateverTheirReservedSectors) {
    GeometryRecord image = record_of(FLOPPY_1440);
    GeometryRecord disk = image;
    EXPECT_EQ(geometry_matches(&disk, &image), 1);
    // Gives the disk four reserved sectors where the image has one, and the two still match.
    put_word(&disk, 3, 4);
    EXPECT_EQ(geometry_matches(&disk, &image), 1);
}

TEST(DisketteGeometry, EveryComparedFieldMustAgreeInEachOfItsBytes) {
    GeometryRecord image = record_of(FLOPPY_1440);
    // Offsets of the record whose byte is compared: all but the reserved sectors (3, 4).
    for (int offset = 0; offset < 17; offset++) {
        if (offset == 3 || offset == 4) continue;
        GeometryRecord disk = image;
        // Flipping the lowest bit of one byte at a time checks the low and the high byte of every
        // 16-bit field separately.
        disk.bytes[offset] ^= 0x01;
        EXPECT_EQ(geometry_matches(&disk, &image), 0) << "offset " << offset;
    }
}

TEST(DisketteGeometry, OtherDisketteFormatsDoNotMatch) {
    GeometryRecord image = record_of(FLOPPY_1440);
    for (const Format* f : {&FLOPPY_720, &FLOPPY_360, &FLOPPY_1232, &FLOPPY_2880}) {
        GeometryRecord disk = record_of(*f);
        EXPECT_EQ(geometry_matches(&disk, &image), 0) << f->name;
    }
    // A blank disk, all zeros, must not match a real image.
    GeometryRecord blank;
    std::memset(&blank, 0, sizeof blank);
    EXPECT_EQ(geometry_matches(&blank, &image), 0);
}

TEST(DisketteGeometry, WriterTakesStandardFormatsThatFitItsTrackBuffer) {
    // FLOPPY_2880 is left out here because its track does not fit; WriterRuleAtItsBounds refuses
    // it below.
    for (const Format* f : {&FLOPPY_1440, &FLOPPY_720, &FLOPPY_360, &FLOPPY_1232}) {
        GeometryRecord g = record_of(*f);
        EXPECT_EQ(geometry_fits_writer(&g), 1) << f->name;
    }
}

// The writer's rule at each of its bounds, on both sides.
TEST(DisketteGeometry, WriterRuleAtItsBounds) {
    struct Case {
        uint16_t bytes_per_sector, total_sectors, sectors_per_track, heads;
        int fits;
        const char* what;
    };
    // Track bytes are bytes_per_sector × sectors_per_track: 128 × 128 = 16,384 fits, but 512 × 33
    // = 16,896 does not. Sector sizes 128, 512 and 1,024 pass, while 64, 500, 768 and 2,048 fail.
    // Heads and cylinders must lie from 1 to 255.
    const Case cases[] = {
        {512, 2880, 18, 2, 1, "1.44 MB"},
        {128, 1, 1, 1, 1, "one cylinder of one 128-byte sector"},
        {64, 1, 1, 1, 0, "64-byte sectors"},
        {0, 2880, 18, 2, 0, "no bytes per sector"},
        {500, 2880, 18, 2, 0, "500-byte sectors"},
        {768, 2880, 18, 2, 0, "768-byte sectors"},
        {1024, 1232, 8, 2, 1, "1,024-byte sectors"},
        {2048, 1232, 8, 2, 0, "2,048-byte sectors"},
        {128, 128 * 255, 128, 1, 1, "a track of 16,384 bytes"},
        {512, 33 * 80 * 2, 33, 2, 0, "a track of 16,896 bytes"},
        {1024, 16 * 255, 16, 1, 1, "sixteen 1,024-byte sectors a track"},
        {1024, 17 * 2, 17, 1, 0, "seventeen 1,024-byte sectors a track"},
        {128, 255 * 2, 255, 1, 0, "255 sectors a track: 32,640 bytes"},
        {512, 2880, 0, 2, 0, "no sectors per track"},
        {512, 2880, 256, 2, 0, "256 sectors per track"},
        {128, 255 * 255, 1, 255, 1, "255 heads, 255 cylinders"},
        {128, 256 * 255, 1, 256, 0, "256 heads"},
        {512, 2880, 18, 0, 0, "no heads"},
        {512, 36 * 255, 18, 2, 1, "255 cylinders"},
        {512, 36 * 256, 18, 2, 0, "256 cylinders"},
        {512, 36 * 256 + 35, 18, 2, 0, "256 cylinders and a part"},
        {512, 36, 18, 2, 1, "one cylinder"},
        {512, 35, 18, 2, 0, "less than one cylinder"},
        {512, 0, 18, 2, 0, "no sectors at all"},
    };
    for (const Case& c : cases) {
        // Each case starts from a valid 1.44 MB record and replaces only the four fields under
        // test, so a refusal comes from those fields alone.
        GeometryRecord g = record_of(FLOPPY_1440);
        put_word(&g, 0, c.bytes_per_sector);
        put_word(&g, 8, c.total_sectors);
        put_word(&g, 13, c.sectors_per_track);
        put_word(&g, 15, c.heads);
        EXPECT_EQ(geometry_fits_writer(&g), c.fits) << c.what;
        if (c.fits) {
            // For example, 2880 / 18 / 2 = 80 cylinders, and 36 × 255 / 18 / 2 = 255.
            EXPECT_EQ(geometry_cylinders(&g), c.total_sectors / c.sectors_per_track / c.heads) << c.what;
        }
    }
    GeometryRecord wide = record_of(FLOPPY_2880);
    EXPECT_EQ(geometry_fits_writer(&wide), 0) << "2.88 MB: 36 x 512 bytes a track";
}
