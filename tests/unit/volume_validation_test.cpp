// Validation of one volume file: the container found from the file's end, the
// one CRC pass over 16,384-byte chunks for both CRCs, the volume's place in the
// set, and the message of every refusal.
#include "volume_test_support.h"

using namespace volume_test;

namespace {

// Validation as open_volume_set prepares it for volume 1 on drive C:.
struct Validation : ProgramFolder {
    Validation() {
        run.io_buffer = static_cast<uint8_t*>(memory_allocate(IO_BUFFER_SIZE));
        run.current_volume = 1;
        run.volume_codes[0] = '0';
    }
    int validate(const Bytes& volume) {
        put("SETUP.EXE", volume);
        return validate_volume("C:\\SETUP.EXE");
    }
};

Bytes filled(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

const std::string crc_error = to_cp932("ＣＲＣエラーがおきました\n");
const std::string io_error = to_cp932("ファイルの入出力エラーがおきました\n");
const std::string invalid_setup = to_cp932("ファイル C:\\SETUP.EXE が正しくありません\n");

TEST(VolumeValidation, ValidVolumeLeavesCursorsAndFixesCountAndStamp) {
    Validation v;
    VolumeLayout layout;
    layout.prefix = filled(100, 1);
    layout.count = 3;
    layout.stamp = 777;
    layout.message = filled(7, 2);
    layout.data = filled(13, 3);
    Bytes volume = make_volume(layout);
    ASSERT_EQ(v.validate(volume), 0) << run.message_buffer;
    // H = 100: message {7, 110, 117, 110}, data {13, 117, S - 12 = 130, 117}.
    EXPECT_EQ(run.message_cursor.size, 7u);
    EXPECT_EQ(run.message_cursor.start, 110u);
    EXPECT_EQ(run.message_cursor.end, 117u);
    EXPECT_EQ(run.message_cursor.position, 110u);
    EXPECT_EQ(run.data_cursor.size, 13u);
    EXPECT_EQ(run.data_cursor.start, 117u);
    EXPECT_EQ(run.data_cursor.end, 130u);
    EXPECT_EQ(run.data_cursor.position, 117u);
    EXPECT_EQ(run.volume_count, 3);
    EXPECT_EQ(run.set_stamp, 777u);
    EXPECT_EQ(run.crc1, crc32_update(volume.data(), 100, 0));
    EXPECT_EQ(run.crc2, crc32_update(volume.data(), uint32_t(volume.size() - 4), 0));
    EXPECT_STREQ(run.current_path, "C:\\SETUP.EXE");
    EXPECT_EQ(run.volume_file, nullptr);
}

// Where H and S - 4 fall against the 16,384-byte chunks: each layout must pass
// when sound and fail with the CRC error when one byte on either side of H, or
// the last byte before the trailer, is changed.
struct ChunkLayout {
    const char* what;
    size_t prefix, message, data;
};

TEST(VolumeValidation, CrcPassAcrossChunkBoundaries) {
    const ChunkLayout layouts[] = {
        {"empty prefix", 0, 5, 9},
        {"H and S - 4 in the first chunk", 100, 30, 40},
        {"H a multiple of 16384", 16384, 10, 20},
        {"H two chunks in", 32768, 0, 0},
        {"H one byte before a chunk boundary", 16383, 1, 1},
        {"H one byte after a chunk boundary", 16385, 3, 3},
        {"S - 4 exactly at a chunk boundary", 100, 16384 - 100 - 18, 0},
        {"H and S - 4 in one later chunk", 20000, 100, 100},
        {"sections over several chunks", 5000, 20000, 40000},
    };
    for (const ChunkLayout& sizes : layouts) {
        SCOPED_TRACE(sizes.what);
        Validation v;
        VolumeLayout layout;
        layout.prefix = filled(sizes.prefix, 11);
        layout.message = filled(sizes.message, 12);
        layout.data = filled(sizes.data, 13);
        Bytes sound = make_volume(layout);
        EXPECT_EQ(v.validate(sound), 0) << run.message_buffer;

        size_t header = sizes.prefix;
        std::vector<size_t> changed_at = {header + 4, sound.size() - 13};
        if (header > 0) changed_at.push_back(header - 1);
        for (size_t at : changed_at) {
            SCOPED_TRACE(at);
            Bytes damaged = sound;
            damaged[at] ^= 0x01;
            run.volume_count = 0;
            run.set_stamp = 0;
            EXPECT_EQ(v.validate(damaged), -1);
            EXPECT_EQ(run.message_buffer, crc_error);
            EXPECT_EQ(run.volume_file, nullptr);
        }
    }
}

TEST(VolumeValidation, RefusalsAndTheirMessages) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string message;
        MessageId id;
    };
    VolumeLayout layout;
    layout.prefix = filled(40, 5);
    layout.message = filled(8, 6);
    layout.data = filled(8, 7);
    const Bytes sound = make_volume(layout);

    Bytes stored_crc1_changed = sound;
    stored_crc1_changed[40] ^= 0x80;
    Bytes stored_crc2_changed = sound;
    stored_crc2_changed.back() ^= 0x01;
    Bytes no_room = sound;  // M + D + 22 one more than S
    put_u32_at(no_room, no_room.size() - 12, uint32_t(no_room.size() - 22 - 8 + 1));
    Bytes wrapping = sound;  // M + D wraps around 32 bits to a small value
    put_u32_at(wrapping, wrapping.size() - 12, 0xFFFFFFF0u);
    put_u32_at(wrapping, wrapping.size() - 8, 0x18u);
    layout.number = 2;
    Bytes volume_two = make_volume(layout);

    const std::vector<Case> cases = {
        {"shorter than a trailer", Bytes(11, 0), io_error, MSG_FILE_IO_ERROR},
        {"empty file", Bytes(), io_error, MSG_FILE_IO_ERROR},
        {"sizes leave no room for the header", no_room, io_error, MSG_FILE_IO_ERROR},
        {"sizes wrap around", wrapping, io_error, MSG_FILE_IO_ERROR},
        {"stored CRC1 changed", stored_crc1_changed, crc_error, MSG_CRC_ERROR},
        {"stored CRC2 changed", stored_crc2_changed, crc_error, MSG_CRC_ERROR},
        {"volume 2 in the place of volume 1", volume_two, invalid_setup, MSG_FILE_INVALID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Validation v;
        EXPECT_EQ(v.validate(c.bytes), -1);
        EXPECT_EQ(run.message_buffer, c.message);
        EXPECT_EQ(run.error_id, c.id);
        EXPECT_EQ(run.volume_file, nullptr);
    }
}

// The CRC results say how far the pass got: a changed prefix fails CRC1 and
// stops the pass, a change behind the header passes CRC1 and fails CRC2.
TEST(VolumeValidation, CrcResultsSayWhichCrcFailed) {
    VolumeLayout layout;
    layout.prefix = filled(40, 5);
    layout.data = filled(8, 7);
    const Bytes sound = make_volume(layout);
    Bytes prefix_changed = sound, data_changed = sound;
    prefix_changed[3] ^= 0x10;
    data_changed[sound.size() - 14] ^= 0x10;
    struct Case {
        const char* what;
        Bytes bytes;
        CrcResult crc1, crc2;
    };
    const Case cases[] = {
        {"sound", sound, CRC_HOLDS, CRC_HOLDS},
        {"prefix changed", prefix_changed, CRC_DIFFERS, CRC_NOT_REACHED},
        {"data changed", data_changed, CRC_HOLDS, CRC_DIFFERS},
        {"no trailer", Bytes(5, 0), CRC_NOT_REACHED, CRC_NOT_REACHED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Validation v;
        v.validate(c.bytes);
        EXPECT_EQ(run.crc1_result, c.crc1);
        EXPECT_EQ(run.crc2_result, c.crc2);
    }
}

TEST(VolumeValidation, MissingFileCannotBeOpened) {
    Validation v;
    EXPECT_EQ(validate_volume("C:\\NOWHERE.EXE"), -1);
    EXPECT_EQ(run.message_buffer, to_cp932("ファイル C:\\NOWHERE.EXE をオープンできません\n"));
    EXPECT_EQ(run.error_id, MSG_CANNOT_OPEN);
}

TEST(VolumeValidation, CountAndStampMustMatchTheSet) {
    VolumeLayout layout;
    layout.count = 2;
    layout.stamp = 1000;
    layout.data = filled(4, 1);
    const Bytes volume = make_volume(layout);
    struct Case {
        uint8_t count;
        uint32_t stamp;
        int result;
    };
    const Case cases[] = {
        {0, 0, 0},      // nothing fixed yet: the volume fixes both
        {2, 1000, 0},   // both agree
        {3, 1000, -1},  // another count
        {2, 999, -1},   // another set of the same count
        {2, 0, 0},      // stamp not fixed yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.count) * 10000 + c.stamp);
        Validation v;
        run.volume_count = c.count;
        run.set_stamp = c.stamp;
        EXPECT_EQ(v.validate(volume), c.result);
        if (c.result == 0) {
            EXPECT_EQ(run.volume_count, 2);
            EXPECT_EQ(run.set_stamp, 1000u);
        } else {
            EXPECT_EQ(run.message_buffer, invalid_setup);
        }
    }
}

TEST(VolumeValidation, DebugLogNamesTheVolumeAndItsSections) {
    Validation v;
    run.debug_on = 1;
    run.log_file = stream_open("C:\\SETUP.LOG", "a");
    ASSERT_NE(run.log_file, nullptr);
    VolumeLayout layout;
    layout.prefix = filled(100, 1);
    layout.count = 2;
    layout.stamp = 4000000000u;
    layout.message = filled(7, 2);
    layout.data = filled(13, 3);
    ASSERT_EQ(v.validate(make_volume(layout)), 0);
    // A stamp of another set: the opened line is logged, then the refusal.
    run.set_stamp = 5;
    EXPECT_EQ(v.validate(make_volume(layout)), -1);
    stream_close(run.log_file);
    run.log_file = nullptr;
    EXPECT_EQ(read_file(v.host("SETUP.LOG")),
              "File C:\\SETUP.EXE(1 of 2) opened\n"
              "data:13(117-130), msg:7(110-117), time:4000000000\n"
              "File C:\\SETUP.EXE(1 of 2) opened\n");
}

}  // namespace
