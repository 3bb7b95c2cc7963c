// The decoded streams the writer builds: a diskette image in track order, and
// a folder as a module of file records.
#include <chrono>
#include <ctime>
#include <functional>
#include <fstream>

#include "pack/pack.h"
#include "test_support.h"

namespace {

using pack::Bytes;

// Tests the two decoded streams: image_stream_from_image, which turns a diskette image into a
// header and sector records in track order, and module_stream_from_folder, which turns a folder
// into file records. make_image writes a Geometry into the boot sector fields and stamps each
// sector with its LBA at offset 100, so the track-order test can walk every cylinder, head and
// sector record and check which sector it carries. records_of parses a module stream so the folder
// tests can check the order, DOS dates and times, attributes and code page 932 names. The other
// tests cover refused images, names and files, and the 241-byte name limit.
struct Geometry {
    uint16_t bytes_per_sector, total_sectors, sectors_per_track, heads;
};

// An image whose boot sector carries the geometry and whose every sector
// starts with its own LBA, so that track order can be checked.
Bytes make_image(Geometry g, size_t size_override = 0) {
    // A nonzero size_override gives an image whose size disagrees with its geometry.
    size_t size = size_override ? size_override : size_t(g.bytes_per_sector) * g.total_sectors;
    Bytes image(size, 0);
    // Only sectors that fit wholly within the image are stamped, with the low 16 bits of their
    // LBA.
    for (size_t lba = 0; (lba + 1) * g.bytes_per_sector <= size; lba++) {
        image[lba * g.bytes_per_sector + 100] = static_cast<uint8_t>(lba);
        image[lba * g.bytes_per_sector + 101] = static_cast<uint8_t>(lba >> 8);
    }
    auto put16 = [&](size_t at, uint16_t v) {
        image[at] = static_cast<uint8_t>(v);
        image[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // Offsets 11, 19, 24 and 26 hold the bytes per sector, total sectors, sectors per track and
    // heads, as in a DOS boot sector.
    put16(11, g.bytes_per_sector);
    image[13] = 1;
    put16(19, g.total_sectors);
    image[21] = 0xF0;
    put16(24, g.sectors_per_track);
    put16(26, g.heads);
    return image;
}

TEST(PackImageStream, SectorsFollowInTrackOrder) {
    const Geometry cases[] = {
        {512, 2880, 18, 2},   // 1.44 MB
        {512, 320, 8, 1},     // 160 KB
        {1024, 1232, 8, 2},   // 1.25 MB of 1,024-byte sectors
        {512, 2890, 18, 2},   // an incomplete last cylinder, not carried
    };
    for (const Geometry& g : cases) {
        Bytes image = make_image(g);
        Bytes stream;
        std::string error;
        ASSERT_TRUE(pack::image_stream_from_image(image, &stream, &error)) << error;
        // Integer division drops an incomplete last cylinder: 2,890 / 18 / 2 gives 80 cylinders,
        // and the 10 extra sectors are not carried.
        unsigned cylinders = g.total_sectors / g.sectors_per_track / g.heads;
        size_t records = size_t(cylinders) * g.heads * g.sectors_per_track;
        // A 22-byte header, then per sector a 3-byte address and its data. For 1.44 MB that is 22
        // + 2,880 × 515 = 1,483,222 bytes.
        ASSERT_EQ(stream.size(), 1 + 2 + 1 + 17 + 1 + records * (3 + g.bytes_per_sector));
        // The image stream leads with 1; the module stream leads with 2.
        EXPECT_EQ(stream[0], 1);
        // Bytes 4 to 20 copy the 17 boot sector bytes from offset 11 to 27.
        EXPECT_EQ(Bytes(stream.begin() + 4, stream.begin() + 21), Bytes(image.begin() + 11, image.begin() + 28));
        EXPECT_EQ(stream[21], 0) << "no skipped table";
        // Records run cylinder by cylinder, then head, then sector, with sectors counted from 1.
        size_t at = 22;
        for (unsigned c = 0; c < cylinders; c++)
            for (unsigned h = 0; h < g.heads; h++)
                for (unsigned s = 1; s <= g.sectors_per_track; s++) {
                    // For example, at 18 sectors and 2 heads, cylinder 1, head 0, sector 1 is LBA
                    // 36.
                    size_t lba = (c * g.heads + h) * g.sectors_per_track + s - 1;
                    ASSERT_EQ(stream[at], c);
                    ASSERT_EQ(stream[at + 1], h);
                    ASSERT_EQ(stream[at + 2], s);
                    // Only 16 bits of the LBA are compared, since only two bytes were stamped.
                    ASSERT_EQ(stream[at + 3 + 100] | stream[at + 3 + 101] << 8, int(lba & 0xFFFF));
                    at += 3 + g.bytes_per_sector;
                }
    }
}

TEST(PackImageStream, ImagesWithoutSoundGeometryAreRefused) {
    struct Case {
        const char* what;
        Bytes image;
        const char* reason;
    };
    // A 2.88 MB track is 36 × 512 = 18,432 bytes. 2,048 sectors of 8 per track on 1 head make 256
    // cylinders. 17 sectors make no whole cylinder of 18. The short image is one sector below the
    // 1,474,560 bytes its geometry describes. 128-byte sectors keep the 64-sector track at 8,192
    // bytes, so only the sector count is at fault.
    const Case cases[] = {
        {"shorter than a boot sector", Bytes(100, 0), "smaller than a boot sector"},
        {"no geometry at all", Bytes(1474560, 0), "no DOS boot sector: a raw boot image"},
        {"2.88 MB track over 16,384 bytes", make_image({512, 5760, 36, 2}), "tracks of at most 16,384 bytes"},
        {"odd sector size", make_image({500, 2880, 18, 2}), "no DOS boot sector"},
        {"256 cylinders", make_image({512, 256 * 8, 8, 1}), "1 to 255 whole cylinders"},
        {"less than a cylinder", make_image({512, 17, 18, 1}), "1 to 255 whole cylinders"},
        {"size disagrees", make_image({512, 2880, 18, 2}, 1474560 - 512), "describes 1474560 bytes"},
        {"three heads", make_image({512, 2880, 18, 3}), "real diskette drives, which have at most 2 heads"},
        {"64 sectors per track", make_image({128, 64 * 2 * 40, 64, 2}), "and 63 sectors per track"},
    };
    for (const Case& c : cases) {
        Bytes stream;
        std::string error;
        EXPECT_FALSE(pack::image_stream_from_image(c.image, &stream, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

class PackModuleStream : public ::testing::Test {
public:
    void SetUp() override { reset_run_state(); }
    // Creates any missing parent folders, then writes the contents in binary mode.
    void write(const std::string& relative, const std::string& contents) {
        std::filesystem::path path = scratch.path / path_of(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
    ScratchDir scratch;
};

struct Record {
    uint8_t attributes;
    int32_t size;
    uint16_t date, time;
    std::string name, contents;
};

// After a 3-byte header, each record has a length byte that counts everything after it up to and
// including the name's NUL. Then come the attributes at +1, a 32-bit size at +2, the date at +6,
// the time at +8 and the name at +14, followed by size bytes of contents. For example, a.txt has
// length 13 + 5 + 1 = 19.
std::vector<Record> records_of(const Bytes& stream) {
    std::vector<Record> records;
    EXPECT_EQ(stream[0], 2);
    EXPECT_EQ(stream[1] | stream[2], 0) << "header flag 0";
    size_t at = 3;
    while (at < stream.size()) {
        size_t length = stream[at];
        Record r;
        r.attributes = stream[at + 1];
        // The top byte is widened to uint32_t before the shift into bit 31.
        r.size = int32_t(stream[at + 2] | stream[at + 3] << 8 | stream[at + 4] << 16 | uint32_t(stream[at + 5]) << 24);
        r.date = static_cast<uint16_t>(stream[at + 6] | stream[at + 7] << 8);
        r.time = static_cast<uint16_t>(stream[at + 8] | stream[at + 9] << 8);
        EXPECT_EQ(stream[at + 1 + length - 1], 0) << "the name's NUL is counted";
        r.name.assign(reinterpret_cast<const char*>(&stream[at + 14]));
        EXPECT_EQ(length, 13 + r.name.size() + 1);
        at += 1 + length;
        r.contents.assign(stream.begin() + at, stream.begin() + at + r.size);
        at += r.size;
        records.push_back(r);
    }
    return records;
}

TEST_F(PackModuleStream, FilesBecomeRecordsSortedByDosName) {
    write("b.txt", "bee");
    write("SUB/deeper/x.bin", std::string("\0\1\2", 3));
    write("a.txt", "");
    write("日本語.TXT", "japanese");
    // An empty folder gives no record, which is why four records are expected.
    std::filesystem::create_directories(scratch.path / "empty");
    namespace fs = std::filesystem;
    // Removing every write permission should make b.txt carry the read-only attribute.
    fs::permissions(scratch.path / "b.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    struct tm local = {};
    local.tm_year = 2001 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 13;
    local.tm_min = 14;
    local.tm_sec = 15;
    // tm_mon 2 is March, and a tm_isdst of -1 lets mktime decide on daylight time for 2001-03-04
    // 13:14:15.
    local.tm_isdst = -1;
    fs::last_write_time(scratch.path / "a.txt",
                        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(mktime(&local))));

    Bytes stream;
    std::string error;
    ASSERT_TRUE(pack::module_stream_from_folder(scratch.str(), &stream, &error)) << error;
    std::vector<Record> records = records_of(stream);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].name, "a.txt");
    // DOS date: (21 << 9) | (3 << 5) | 4 = 10,852.
    EXPECT_EQ(records[0].date, ((2001 - 1980) << 9) | (3 << 5) | 4);
    // DOS time keeps seconds halved, so 15 seconds is stored as 7: (13 << 11) | (14 << 5) | 7 =
    // 27,079.
    EXPECT_EQ(records[0].time, (13 << 11) | (14 << 5) | 7);
    EXPECT_EQ(records[0].size, 0);
    EXPECT_EQ(records[1].name, "b.txt");
    EXPECT_EQ(records[1].contents, "bee");
    EXPECT_EQ(records[1].attributes & DOS_ATTR_READ_ONLY, DOS_ATTR_READ_ONLY);
    EXPECT_EQ(records[0].attributes & DOS_ATTR_READ_ONLY, 0);
    // Folder separators become backslashes. SUB after b.txt shows the order is not plain byte
    // order of the names.
    EXPECT_EQ(records[2].name, "SUB\\deeper\\x.bin");
    EXPECT_EQ(records[2].contents, std::string("\0\1\2", 3));
    // The non-ASCII part of the name is stored as code page 932 bytes, and ".TXT" stays as it is.
    EXPECT_EQ(records[3].name, "\x93\xfa\x96\x7b\x8c\xea.TXT");
    EXPECT_EQ(records[3].contents, "japanese");
}

TEST_F(PackModuleStream, NamesAndFilesAModuleCannotHoldAreRefused) {
    struct Case {
        const char* what;
        std::function<void(PackModuleStream*)> prepare;
    };
    const Case cases[] = {
#ifndef _WIN32
        // Names that a Windows folder cannot hold in the first place, and a
        // link, which the C++ library makes on Linux only.
        {"a character DOS forbids", [](PackModuleStream* t) { t->write("what?.txt", "x"); }},
        {"a backslash in a host name", [](PackModuleStream* t) { t->write("a\\b.txt", "x"); }},
        {"two names DOS takes for one",
         [](PackModuleStream* t) {
             t->write("readme.txt", "x");
             t->write("README.TXT", "y");
         }},
        {"a symbolic link",
         [](PackModuleStream* t) {
             t->write("real.txt", "x");
             std::filesystem::create_symlink("real.txt", t->scratch.path / "link.txt");
         }},
#endif
        {"a character code page 932 lacks", [](PackModuleStream* t) { t->write("\xF0\x9F\x98\x80.txt", "x"); }},
        {"a name over 241 bytes",
         [](PackModuleStream* t) { t->write(std::string(120, 'd') + "/" + std::string(121, 'f'), "x"); }},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty folder holding just its one bad entry.
        std::filesystem::remove_all(scratch.path);
        std::filesystem::create_directories(scratch.path);
        c.prepare(this);
        Bytes stream;
        std::string error;
        EXPECT_FALSE(pack::module_stream_from_folder(scratch.str(), &stream, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST_F(PackModuleStream, ANameOfExactly241BytesFits) {
    write(std::string(120, 'd') + "/" + std::string(120, 'f'), "x");
    Bytes stream;
    std::string error;
    ASSERT_TRUE(pack::module_stream_from_folder(scratch.str(), &stream, &error)) << error;
    // 120 + 1 + 120 = 241 name bytes give a length byte of 13 + 241 + 1 = 255, the most one byte
    // holds.
    EXPECT_EQ(stream[3], 255);
}

}  // namespace
