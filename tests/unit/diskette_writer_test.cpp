// Writing a diskette image from end to end inside the test process, over
// decoded streams that the packer cannot make: damaged headers, sectors out of
// order, streams that end early, geometries the writer must refuse.
#include <cstring>
#include <fstream>
#include <vector>

#include "diskette/diskette.h"
#include "pack/pack.h"
#include "test_support.h"

namespace {

using pack::Bytes;

struct Geometry {
    uint16_t bytes_per_sector, total_sectors, sectors_per_track, heads;
};

const Geometry FLOPPY_360 = {512, 720, 9, 2};
const Geometry FLOPPY_1232 = {1024, 1232, 8, 2};

// A diskette image of the geometry: a boot sector with its parameter block
// and serial number, every other sector filled from its number and a seed.
Bytes make_image(const Geometry& g, uint8_t seed, uint32_t serial) {
    Bytes image(size_t(g.total_sectors) * g.bytes_per_sector);
    for (size_t lba = 1; lba < g.total_sectors; lba++)
        std::memset(&image[lba * g.bytes_per_sector], (int)((lba + seed) & 0xFF), g.bytes_per_sector);
    auto put16 = [&](size_t at, uint16_t v) {
        image[at] = (uint8_t)v;
        image[at + 1] = (uint8_t)(v >> 8);
    };
    image[0] = 0xEB;
    image[1] = 0x3C;
    image[2] = 0x90;
    put16(11, g.bytes_per_sector);
    image[13] = 1;
    put16(14, 1);
    image[16] = 2;
    put16(17, 224);
    put16(19, g.total_sectors);
    image[21] = 0xF0;
    put16(22, 9);
    put16(24, g.sectors_per_track);
    put16(26, g.heads);
    image[38] = 0x29;
    for (int i = 0; i < 4; i++) image[39 + i] = (uint8_t)(serial >> (8 * i));
    image[43] = seed;  // a boot sector byte that differs between source and target
    image[510] = 0x55;
    image[511] = 0xAA;
    return image;
}

Bytes stream_of(const Bytes& image) {
    Bytes stream;
    std::string error;
    EXPECT_TRUE(pack::image_stream_from_image(image, &stream, &error)) << error;
    return stream;
}

// Offset of the first byte of SectorRecord index (0-based) in a stream with
// an empty skipped table.
size_t record_offset(const Geometry& g, size_t index) { return 1 + 21 + index * (3 + g.bytes_per_sector); }

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct RunResult {
    int status;
    std::string output;
};

class DisketteWriter : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string target_path;

    void SetUp() override {
        reset_run_state();
        target_path = dir.str() + "/target.img";
    }

    // Packs the decoded stream as D:\SETUP.EXE, puts target into drive A and
    // runs "SETUP A:" with extra arguments, answering every question with yes.
    RunResult run_writer(const Bytes& decoded, const Bytes& target,
                         std::vector<std::string> extra = {}) {
        std::string error;
        pack::VolumeSetPlan plan;
        plan.stub = Bytes(32, 0x90);
        plan.message_section = pack::make_message_section({}, &error);
        plan.data_section = pack::make_data_section(0x1D2B, decoded);
        plan.stamp = 0x12345678;
        std::vector<Bytes> volumes;
        EXPECT_TRUE(pack::make_volumes(plan, &volumes, &error)) << error;
        write_file(dir.str() + "/SETUP.EXE", volumes.at(0));
        write_file(target_path, target);
        EXPECT_EQ(platform_mount('D', dir.str().c_str()), 0);
        EXPECT_EQ(platform_set_floppy(0, target_path.c_str()), 0);
        // Continue, copy notice, Enter for the new diskette, erase warning.
        console_use_input("y\ny\n\ny\n");

        std::vector<std::string> args = {"D:\\SETUP.EXE", "A:"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        int status = exit_status_of([&] { run_program((int)argv.size(), argv.data()); });
        return RunResult{status, testing::internal::GetCapturedStdout()};
    }

    std::string error_line(MessageId id) { return std::string("SETUP: ") + msg(id); }
};

}  // namespace

TEST_F(DisketteWriter, CopiesEveryByteButTheTargetsSerialNumber) {
    for (const Geometry* g : {&FLOPPY_360, &FLOPPY_1232}) {
        SCOPED_TRACE(g->bytes_per_sector);
        Bytes source = make_image(*g, 7, 0x11111111);
        Bytes target = make_image(*g, 99, 0xCAFEF00D);
        RunResult result = run_writer(stream_of(source), target);
        EXPECT_EQ(result.status, 0) << result.output;
        Bytes written = read_file(target_path);
        Bytes expected = source;
        std::memcpy(&expected[39], &target[39], 4);
        EXPECT_TRUE(written == expected);
        EXPECT_NE(result.output.find(msg(MSG_DISKETTE_DONE)), std::string::npos);
        SetUp();
    }
}

TEST_F(DisketteWriter, SkippedTableIsPassedOverByItsSignedCount) {
    Bytes source = make_image(FLOPPY_360, 3, 1);
    for (uint8_t count : {0, 2, 0x80, 0xFF}) {
        SCOPED_TRACE(count);
        Bytes stream = stream_of(source);
        size_t count_at = 1 + 3 + 17;
        stream[1] = 0xAB;  // the ignored leading fields, whatever their values
        stream[3] = 0xCD;
        stream[count_at] = count;
        if (count == 2) stream.insert(stream.begin() + count_at + 1, 30, 0x5A);
        RunResult result = run_writer(stream, make_image(FLOPPY_360, 4, 2));
        EXPECT_EQ(result.status, 0) << result.output;
        SetUp();
    }
}

TEST_F(DisketteWriter, DamagedStreamsStopWithTheFormatErrorBeforeTheirTrackIsWritten) {
    const Geometry& g = FLOPPY_360;
    Bytes source = make_image(g, 5, 1);
    Bytes target = make_image(g, 6, 2);
    const size_t track_bytes = size_t(g.sectors_per_track) * g.bytes_per_sector;
    struct Case {
        const char* what;
        size_t cut_at;             // stream cut here (0: not cut)
        size_t swap_record;        // record whose address is changed (0: none)
        size_t tracks_written;     // tracks that reach the target
    };
    const Case cases[] = {
        {"stream ends inside the geometry", 1 + 3 + 10, 0, 0},
        {"stream ends before the skipped-table count", 1 + 3 + 17, 0, 0},
        {"sector 2 of track 0/1 comes as sector 3", 0, 9 + 1, 1},
        {"first record is not 0/0/1", 0, 0 + 100, 0},
        {"stream ends inside the last sector", record_offset(g, 719) + 3 + 100, 0, 79},
        {"stream ends between tracks", record_offset(g, 18), 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stream = stream_of(source);
        if (c.cut_at) stream.resize(c.cut_at);
        if (c.swap_record >= 100) stream[record_offset(g, c.swap_record - 100) + 2] = 2;
        else if (c.swap_record) stream[record_offset(g, c.swap_record) + 2] = 3;
        RunResult result = run_writer(stream, target, {"/n"});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find(error_line(MSG_DATA_FORMAT_ERROR)), std::string::npos)
            << result.output;
        Bytes written = read_file(target_path);
        size_t boundary = c.tracks_written * track_bytes;
        Bytes expected_head(source.begin(), source.begin() + boundary);
        if (boundary) std::memcpy(&expected_head[39], &target[39], 4);
        EXPECT_TRUE(std::equal(expected_head.begin(), expected_head.end(), written.begin()));
        EXPECT_TRUE(std::equal(target.begin() + boundary, target.end(), written.begin() + boundary))
            << "nothing written from the failing track on";
        SetUp();
    }
}

TEST_F(DisketteWriter, GeometriesTheWriterCannotTakeAreRefusedBeforeAnyWrite) {
    // A blank target under an image that carries no geometry: the comparison
    // agrees on all zeros, but no track can be laid out.
    Bytes stream = {1, 0, 0, 0};
    stream.insert(stream.end(), 17, 0);
    stream.push_back(0);
    Bytes blank(720 * 512, 0);
    RunResult result = run_writer(stream, blank);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find(error_line(MSG_WRONG_DISKETTE_TYPE)), std::string::npos)
        << result.output;
    EXPECT_TRUE(read_file(target_path) == blank);
}

TEST_F(DisketteWriter, TargetOfAnotherFormatIsRefusedBeforeAnyWrite) {
    Bytes source = make_image(FLOPPY_360, 1, 1);
    Geometry other = {512, 1440, 9, 2};
    Bytes target = make_image(other, 2, 2);
    RunResult result = run_writer(stream_of(source), target);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find(error_line(MSG_WRONG_DISKETTE_TYPE)), std::string::npos);
    EXPECT_TRUE(read_file(target_path) == target);
}

TEST_F(DisketteWriter, WithoutMemoryForTheVerifyBufferTheWriterGoesOnUnverified) {
    Bytes source = make_image(FLOPPY_360, 9, 1);
    Bytes target = make_image(FLOPPY_360, 8, 2);
    Bytes stream = stream_of(source);
    // The smallest budget (in steps of 1,024 bytes) under which the run gets
    // its own buffers leaves less than the 4,608 bytes of the verify buffer.
    for (uint32_t budget = 48 * 1024; budget <= 160 * 1024; budget += 1024) {
        SetUp();
        platform_set_memory_budget(budget);
        RunResult result = run_writer(stream, target, {"/debug"});
        if (result.status != 0) continue;
        EXPECT_EQ(run.no_verify, 1) << "budget " << budget;
        Bytes log = read_file(dir.str() + "/SETUP.LOG");
        std::string log_text(log.begin(), log.end());
        EXPECT_NE(log_text.find("no buf for read verify\n"), std::string::npos) << log_text;
        EXPECT_EQ(log_text.find("verified.."), std::string::npos);
        Bytes written = read_file(target_path);
        EXPECT_TRUE(std::equal(source.begin() + 512, source.end(), written.begin() + 512));
        return;
    }
    FAIL() << "no budget let the run through";
}

TEST_F(DisketteWriter, TargetsWhoseSectorsOutgrowTheWritersBuffersAreRefused) {
    struct Case {
        const char* what;
        Geometry image, medium, claimed;  // the target's medium and what its boot sector says
    };
    const Case cases[] = {
        // The drive takes the geometry from this odd-sized medium's boot
        // sector and delivers 2,048 bytes for a sector.
        {"2,048-byte sectors", FLOPPY_360, {2048, 170, 5, 2}, {2048, 170, 5, 2}},
        // A 360 KB medium (512-byte sectors) whose boot sector claims sectors
        // of 256 bytes, more than the medium holds: the drive keeps to its
        // standard size, and the track buffers sized from the claim would be
        // overrun.
        {"sectors larger than the boot sector claims", {256, 2880, 18, 2}, FLOPPY_360, {256, 2880, 18, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes target = make_image(c.medium, 2, 2);
        Bytes claim = make_image(c.claimed, 2, 2);
        std::copy(claim.begin() + 11, claim.begin() + 28, target.begin() + 11);
        RunResult result = run_writer(stream_of(make_image(c.image, 1, 1)), target);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find(error_line(MSG_WRONG_DISKETTE_TYPE)), std::string::npos)
            << result.output;
        EXPECT_TRUE(read_file(target_path) == target);
        SetUp();
    }
}
