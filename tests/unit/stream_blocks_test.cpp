// Data blocks: descrambling, every run form of the expansion, hostile runs
// refused without a byte read or written outside the payload or the room, and
// fill_data_buffer over real volume files: its room rule, its checks, and
// blocks that cross from one volume into the next.
#include <algorithm>

#include "pack/pack.h"
#include "stream/stream.h"
#include "volume_test_support.h"

using namespace volume_test;

namespace {

TEST(StreamBlocks, DescrambleSubtractsTheKeyFromEachWordAndTheOddByte) {
    const uint8_t source[] = {0x34, 0x12, 0x00, 0x00, 0xFF, 0xFF, 0x40};
    uint8_t out[sizeof source];
    EXPECT_EQ(descramble_words(0x1234, source, out, sizeof source), sizeof source);
    const uint8_t expected[] = {0x00, 0x00, 0xCC, 0xED, 0xCB, 0xED, 0x0C};
    EXPECT_EQ(Bytes(out, out + sizeof out), Bytes(expected, expected + sizeof expected));
    // In place, as the block work buffer is used.
    uint8_t in_place[] = {0x01, 0x00, 0x05};
    descramble_words(0x0102, in_place, in_place, 3);
    EXPECT_EQ(Bytes(in_place, in_place + 3), Bytes({0xFF, 0xFE, 0x03}));
}

// Expands payload into a room of exactly room bytes (both held in vectors of
// their exact size, so that the address sanitizer sees any step outside).
int32_t expand(const Bytes& payload, uint32_t room, std::string* out) {
    std::vector<uint8_t> source(payload);
    std::vector<uint8_t> destination(room);
    int32_t n = expand_runs(source.data(), destination.data(), uint16_t(source.size()), room);
    if (n > 0) out->assign(destination.begin(), destination.begin() + n);
    return n;
}

Bytes with_literals(Bytes head, size_t count, char c) {
    head.insert(head.end(), count, uint8_t(c));
    return head;
}

TEST(StreamBlocks, EveryRunForm) {
    struct Case {
        const char* what;
        Bytes payload;
        std::string decoded;
    };
    const Case cases[] = {
        {"short literal", {0x03, 'a', 'b', 'c'}, "abc"},
        {"short fill", {0x43, 'x'}, "xxx"},
        {"long literal of 0 takes two bytes", {0x80, 0x00, 0x01, 'z'}, "z"},
        {"short fill of 0 takes its fill byte", {0x40, 'q', 0x01, 'z'}, "z"},
        {"short literal of 0", {0x00, 0x01, 'z'}, "z"},
        {"long fill of 0", {0xC0, 0x00, 'q', 0x01, 'z'}, "z"},
        {"longest short literal", with_literals({0x3F}, 63, 'l'), std::string(63, 'l')},
        {"longest short fill", {0x7F, 'k'}, std::string(63, 'k')},
        {"longest long literal", with_literals({0x9F, 0xFF}, 8191, 'm'), std::string(8191, 'm')},
        {"longest long fill", {0xDF, 0xFF, 'n'}, std::string(8191, 'n')},
        {"long literal, bit 5 ignored", with_literals({0xA1, 0x10}, 272, 'p'), std::string(272, 'p')},
        {"long literal, bit 5 clear", with_literals({0x81, 0x10}, 272, 'p'), std::string(272, 'p')},
        {"long fill, bit 5 ignored", {0xE1, 0x10, 'f'}, std::string(272, 'f')},
        {"short literal, bit 5 counts", with_literals({0x21}, 33, 's'), std::string(33, 's')},
        {"runs in a row", {0x02, 'a', 'b', 0x42, '-', 0x80, 0x00}, "ab--"},
        {"empty payload", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(expand(c.payload, uint32_t(c.decoded.size()), &out), int32_t(c.decoded.size()));
        EXPECT_EQ(out, c.decoded);
    }
}

TEST(StreamBlocks, ShortRunsInARowWithAndWithoutRoomToSpare) {
    // Runs of 0 to 64 bytes, literal and fill in turn, up to the very end of
    // the payload and of the room.
    Bytes payload;
    std::string decoded;
    for (int i = 0; i < 300; i++) {
        uint8_t count = uint8_t(i % 64);
        if (i % 2) {
            payload.push_back(uint8_t(0x40 | count));
            payload.push_back(uint8_t('a' + i % 26));
            decoded.append(count, char('a' + i % 26));
        } else {
            payload.push_back(count);
            for (int j = 0; j < count; j++) {
                payload.push_back(uint8_t('0' + (i + j) % 10));
                decoded.push_back(char('0' + (i + j) % 10));
            }
        }
    }
    for (uint32_t spare : {0u, 1u, 63u, 64u, 1000u}) {
        SCOPED_TRACE(spare);
        std::vector<uint8_t> source(payload);
        std::vector<uint8_t> destination(decoded.size() + spare);
        int32_t n = expand_runs(source.data(), destination.data(), uint16_t(source.size()),
                                uint32_t(destination.size()));
        ASSERT_EQ(n, int32_t(decoded.size()));
        EXPECT_EQ(std::string(destination.begin(), destination.begin() + n), decoded);
    }
}

TEST(StreamBlocks, HostileRunsAreRefused) {
    struct Case {
        const char* what;
        Bytes payload;
        uint32_t room;
    };
    const Case cases[] = {
        {"literal bytes past the payload", {0x05, 'a', 'b'}, 64},
        {"long literal past the payload", with_literals({0x81, 0x00}, 255, 'a'), 1024},
        {"fill byte missing", {0x01, 'a', 0x43}, 64},
        {"fill of 0 without its byte", {0x40}, 64},
        {"long form without its count byte", {0x01, 'a', 0x80}, 64},
        {"fill past the room", {0x43, 'x'}, 2},
        {"literal past the room", {0x03, 'a', 'b', 'c'}, 2},
        {"second run past the room", {0x43, 'x', 0x43, 'y'}, 5},
        {"long fill past the room", {0xDF, 0xFF, 'x'}, 8190},
        {"no room at all", {0x01, 'a'}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(expand(c.payload, c.room, &out), -1);
    }
    std::string out;
    EXPECT_EQ(expand({0x43, 'x'}, 3, &out), 3);  // exactly the room is fine
}

// A one-volume set whose data section is given byte by byte, opened with the
// key read and the block work buffer in place by the block reader.
struct BlockSource : ProgramFolder {
    explicit BlockSource(const Bytes& data_section, const std::vector<size_t>& shares = {}) {
        std::vector<size_t> split = shares.empty() ? std::vector<size_t>{data_section.size()} : shares;
        put_set(make_set(Bytes(), data_section, split));
        EXPECT_EQ(open_volume_set(run.program_path), 0);
        EXPECT_EQ(open_block_reader(), 0);
    }
};

const uint16_t KEY = 0xA5C3;

Bytes section_of(const std::vector<Bytes>& blocks) {
    Bytes section = {uint8_t(KEY & 0xFF), uint8_t(KEY >> 8), 0, 0};
    for (const Bytes& block : blocks) section.insert(section.end(), block.begin(), block.end());
    return section;
}

Bytes block_of(const Bytes& payload) { return pack::make_block(KEY, payload); }

Bytes pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = uint8_t(seed * 31 + i * 13 + (i >> 9));
    return bytes;
}

// One block that decodes to exactly 16,384 bytes: stretches of one byte
// between stretches of the pattern, so that the payload stays within a block.
Bytes full_decoded(uint8_t seed) {
    Bytes decoded = pattern(16384, seed);
    for (size_t i = 0; i < decoded.size(); i++)
        if ((i / 1000) % 2) decoded[i] = seed;
    return decoded;
}

Bytes full_block(uint8_t seed) {
    Bytes decoded = full_decoded(seed);
    return block_of(pack::encode_runs(decoded.data(), decoded.size()));
}

const std::string io_error = to_cp932("ファイルの入出力エラーがおきました\n");
const std::string crc_error = to_cp932("ＣＲＣエラーがおきました\n");
const std::string format_error = to_cp932("データ・ファイル内にフォーマット・エラーがあるため処理を中断しました\n");

TEST(StreamBlocks, FillTakesBlocksWhileAFullBlockOfRoomIsLeft) {
    const std::vector<Bytes> blocks = {full_block(1), full_block(2), full_block(3), full_block(4)};
    struct Case {
        uint16_t room;
        int32_t expected;
    };
    const Case cases[] = {{63488, 49152}, {32768, 32768}, {16384, 16384}, {16383, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        BlockSource source(section_of(blocks));
        std::vector<uint8_t> buffer(c.room + 1024);
        EXPECT_EQ(fill_data_buffer(buffer.data(), c.room), c.expected);
        if (c.expected > 0) {
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 16384), full_decoded(1));
        }
    }
}

TEST(StreamBlocks, EmptyBlocksAddNothingAndTheSectionEndsAtABlockBoundary) {
    const Bytes six_zeros(6, 0);  // L = 0, and the CRC of two zero bytes is 0
    BlockSource source(section_of({six_zeros, block_of({0x43, 'x'}), six_zeros, block_of({0x02, 'y', 'z'})}));
    std::vector<uint8_t> buffer(32768 + 1024);
    EXPECT_EQ(fill_data_buffer(buffer.data(), 32768), 5);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "xxxyz");
    EXPECT_EQ(fill_data_buffer(buffer.data(), 32768), 0);
}

TEST(StreamBlocks, BadBlocksFailWithTheirMessages) {
    const Bytes good = block_of({0x43, 'g'});
    Bytes payload_changed = block_of({0x43, 'x', 0x02, 'a', 'b'});
    payload_changed[4] ^= 0x10;
    Bytes crc_changed = block_of({0x43, 'x'});
    crc_changed.back() ^= 0x01;
    Bytes too_long = {0x01, 0x40};  // L = 16,385: refused before its payload is read
    too_long.insert(too_long.end(), 16385 + 4, 0);

    struct Case {
        const char* what;
        Bytes section;
        std::string message;
        MessageId id;
    };
    Bytes cut = section_of({good});
    const std::vector<Case> cases = {
        {"payload changed", section_of({good, payload_changed}), crc_error, MSG_CRC_ERROR},
        {"stored CRC changed", section_of({good, crc_changed}), crc_error, MSG_CRC_ERROR},
        {"ends inside the length", Bytes(cut.begin(), cut.end() - 7), io_error, MSG_FILE_IO_ERROR},
        {"ends inside the payload", Bytes(cut.begin(), cut.end() - 5), io_error, MSG_FILE_IO_ERROR},
        {"ends inside the CRC", Bytes(cut.begin(), cut.end() - 1), io_error, MSG_FILE_IO_ERROR},
        {"length over 16,384", section_of({good, too_long}), format_error, MSG_DATA_FORMAT_ERROR},
        {"run past its payload", section_of({good, block_of({0x05, 'a'})}), format_error, MSG_DATA_FORMAT_ERROR},
        {"decodes past the room", section_of({good, block_of({0xDF, 0xFF, 'a', 0xDF, 0xFF, 'b', 0xDF, 0xFF, 'c'})}),
         format_error, MSG_DATA_FORMAT_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockSource source(c.section);
        // Room for one full block and what "good" decodes to, and no more.
        const uint16_t room = 16384 + 3;
        std::vector<uint8_t> buffer(room + 1024, 0xEE);
        EXPECT_EQ(fill_data_buffer(buffer.data(), room), -1);
        EXPECT_EQ(run.message_buffer, c.message);
        EXPECT_EQ(run.error_id, c.id);
        if (c.message == crc_error) {
            // The block before stays; the block that fails its check writes
            // nothing: no "x" anywhere.
            EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "ggg");
            EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 'x'), 0);
        }
    }
}

TEST(StreamBlocks, BlockCrossesAVolumeBoundaryAnywhere) {
    const Bytes decoded = pattern(300, 9);
    const Bytes block = block_of(pack::encode_runs(decoded.data(), decoded.size()));
    const Bytes section = section_of({block, block_of({0x42, '!'})});
    const size_t block_start = 4;
    struct Split {
        const char* what;
        size_t first_share;
    };
    const Split splits[] = {
        {"before the block", block_start},
        {"inside the length", block_start + 1},
        {"between length and payload", block_start + 2},
        {"inside the payload", block_start + 2 + 17},
        {"between payload and CRC", block.size() + block_start - 4},
        {"inside the CRC", block.size() + block_start - 2},
        {"behind the CRC", block.size() + block_start},
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.what);
        BlockSource source(section, {s.first_share, section.size() - s.first_share});
        std::vector<uint8_t> buffer(32768 + 1024);
        ASSERT_EQ(fill_data_buffer(buffer.data(), 32768), 302) << run.message_buffer;
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 300), decoded);
        EXPECT_EQ(buffer[300], '!');
        EXPECT_EQ(run.current_volume, 2);
    }
}

}  // namespace

// One block at a time: a block that decodes to nothing is a block, not the end
// of the data; the end is the end of the section.
TEST(StreamBlocks, BlockReaderTellsEmptyBlocksFromTheEnd) {
    BlockSource source(section_of({block_of({}), block_of({0x40, 'x'}), block_of({0x43, 'g'})}));
    EXPECT_EQ(run.data_stream.key, KEY);
    std::vector<uint8_t> buffer(64);
    const uint32_t expected[] = {0, 0, 3};
    for (uint32_t size : expected) {
        uint32_t decoded = 99;
        EXPECT_EQ(read_data_block(buffer.data(), 64, &decoded), 1);
        EXPECT_EQ(decoded, size);
    }
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "ggg");
    uint32_t decoded = 99;
    EXPECT_EQ(read_data_block(buffer.data(), 64, &decoded), 0);
    EXPECT_EQ(decoded, 99u);
}
