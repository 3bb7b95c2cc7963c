// The data section's block limits and the message section with the messages
// file it is written from.
#include <random>

#include "pack/pack.h"
#include "stream/stream.h"
#include "test_support.h"
#include "volumes/volumes.h"

namespace {

using pack::Bytes;
using pack::MessageText;

// Tests the data section that make_data_section builds and the message section built from a parsed
// messages file. decode_section reads a data section back: a 16-bit key in the first two bytes,
// then blocks from offset 4, each a 2-byte little-endian length, the scrambled payload and a
// 4-byte CRC. Each payload is descrambled with the key and expanded, and its stored and decoded
// sizes are kept so the tests can hold every block to 16,384 bytes. The message tests turn
// @-tagged text into MessageText records and check the record layout, the refusals, code page 932
// round trips and the 256-byte record limit.
uint32_t u32_at(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Sizes are kept per block in section order, and stream is the expanded output of all blocks
// joined, so it can be compared with the input stream whole.
struct DecodedSection {
    uint16_t key = 0;
    std::vector<size_t> payload_sizes, decoded_sizes;
    Bytes stream;
};

// Walks the blocks as the program's block reader does: length, CRC over the
// stored bytes, descrambling, expansion.
DecodedSection decode_section(const Bytes& section) {
    DecodedSection result;
    // The key is read little-endian from bytes 0 and 1; bytes 2 and 3 are not read, and the block
    // walk starts at offset 4.
    result.key = static_cast<uint16_t>(section[0] | section[1] << 8);
    size_t at = 4;
    while (at < section.size()) {
        // A block of length L takes 2 + L + 4 bytes, for example 106 bytes for L = 100.
        size_t length = section[at] | section[at + 1] << 8;
        EXPECT_LE(at + 2 + length + 4, section.size());
        // The CRC starts from 0 and covers the two length bytes and the payload as stored, so it
        // is checked before descrambling.
        uint32_t crc = crc32_update(&section[at], static_cast<uint32_t>(2 + length), 0);
        EXPECT_EQ(crc, u32_at(section, at + 2 + length));
        Bytes payload(section.begin() + at + 2, section.begin() + at + 2 + length);
        // Descrambles in place: the source and destination are the same buffer.
        descramble_words(result.key, payload.data(), payload.data(), static_cast<uint16_t>(length));
        Bytes out(16384 * 4);
        int32_t n = expand_runs(payload.data(), out.data(), static_cast<uint16_t>(length),
                                static_cast<uint32_t>(out.size()));
        // A negative count means expansion failed; the std::max below then inserts nothing for
        // that block.
        EXPECT_GE(n, 0);
        result.payload_sizes.push_back(length);
        result.decoded_sizes.push_back(static_cast<size_t>(n));
        result.stream.insert(result.stream.end(), out.begin(), out.begin() + std::max(n, 0));
        // Steps past the length field, the payload and the CRC to the next block.
        at += 2 + length + 4;
    }
    return result;
}

// A given seed always yields the same bytes, so the tests repeat exactly; each byte is the low 8
// bits of one generator output.
Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

// Five streams are tried: noise, all zeros, noise followed by zeros, a single byte and an empty
// one. Each must come back unchanged, with no block over 16,384 bytes either stored or decoded.
TEST(PackDataSection, EveryBlockStaysWithinTheReadersLimits) {
    Bytes mixed = random_bytes(30000, 3);
    // 30,000 noise bytes followed by 70,000 zeros, so the chunks change from incompressible to
    // compressible partway through.
    mixed.insert(mixed.end(), 70000, 0);
    const std::vector<Bytes> streams = {random_bytes(50000, 1), Bytes(100000, 0), mixed, Bytes(1, 2), {}};
    for (const Bytes& stream : streams) {
        Bytes section = pack::make_data_section(0x1234, stream);
        DecodedSection decoded = decode_section(section);
        EXPECT_EQ(decoded.key, 0x1234);
        EXPECT_EQ(decoded.stream, stream);
        for (size_t i = 0; i < decoded.payload_sizes.size(); i++) {
            EXPECT_LE(decoded.payload_sizes[i], 16384u);
            EXPECT_LE(decoded.decoded_sizes[i], 16384u);
        }
    }
}

TEST(PackDataSection, IncompressibleChunksShrinkUntilTheirPayloadFits) {
    Bytes stream = random_bytes(40000, 8);
    // Flipping bits with 0x33 makes each byte differ from the one before it, so no run of two
    // equal bytes is left to compress.
    for (size_t i = 1; i < stream.size(); i++)
        if (stream[i] == stream[i - 1]) stream[i] ^= 0x33;
    DecodedSection decoded = decode_section(pack::make_data_section(7, stream));
    // 40,000 bytes in blocks of under 16,384 decoded bytes need at least three blocks.
    ASSERT_GE(decoded.payload_sizes.size(), 3u);
    // Only the run headers are given back: four of them fit a full block.
    EXPECT_GE(decoded.decoded_sizes[0], 16379u);
    // The stored payload is the decoded bytes plus exactly four, for example 16,380 decoded bytes
    // stored as 16,384.
    EXPECT_EQ(decoded.decoded_sizes[0] + 4, decoded.payload_sizes[0]);
}

TEST(PackDataSection, CompressibleDataFillsWholeBlocks) {
    DecodedSection decoded = decode_section(pack::make_data_section(7, Bytes(40000, 0)));
    // Zeros compress well, so blocks fill to the decoded limit: 16,384 twice, then 40,000 - 32,768
    // = 7,232.
    EXPECT_EQ(decoded.decoded_sizes, (std::vector<size_t>{16384, 16384, 7232}));
}

TEST(PackDataSection, AnEmptyBlockIsSixZeroBytes) {
    // With key 0xFFFF, an empty payload gives a zero length field followed by a four-byte CRC that
    // is also zero.
    EXPECT_EQ(pack::make_block(0xFFFF, {}), Bytes(6, 0));
}

// Converting to std::string lets the embedded NUL separators compare and print.
std::string section_text(const Bytes& section) { return std::string(section.begin(), section.end()); }

// Each record is stored as its tag, a space, its text and a NUL, in file order. CRLF becomes LF, a
// leading "@@" gives a literal "@", and a pause record has text "\n". The text after the pause
// comes back under PROLOG, and the blank line stays in the epilog text.
TEST(PackMessages, MessagesFileBecomesRecordsInOrder) {
    std::vector<MessageText> records;
    std::string error;
    ASSERT_TRUE(pack::parse_messages_file(
        "@prolog\r\nHello\n@@ at sign\n@pause\nafter\n@epilog\n\n日本\n", &records, &error))
        << error;
    Bytes section = pack::make_message_section(records, &error);
    std::string expected = std::string("PROLOG Hello\n@ at sign\n") + '\0' + "PAUSE \n" + '\0' +
                           "PROLOG after\n" + '\0' + "EPILOG \n\x93\xfa\x96\x7b\n" + '\0';
    EXPECT_EQ(section_text(section), expected);
}

TEST(PackMessages, AByteOrderMarkBeginsNoText) {
    std::vector<MessageText> records;
    std::string error;
    // The byte order mark at the very start is skipped, and the CRLF ending becomes "\n".
    ASSERT_TRUE(pack::parse_messages_file("\xEF\xBB\xBF@prolog\r\nHello\r\n", &records, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].tag, "PROLOG");
    EXPECT_EQ(records[0].text, "Hello\n");
    // Anywhere else it is a character code page 932 lacks.
    EXPECT_FALSE(pack::parse_messages_file("@prolog\n\xEF\xBB\xBFHello\n", &records, &error));
}

TEST(PackMessages, TextsThatComeBackUnchangedAreStored) {
    // Full-width tilde, backslash, yen sign of code page 932 (5Ch is "\"),
    // a half-width katakana.
    std::string cp932;
    ASSERT_TRUE(pack::utf8_to_cp932("\xEF\xBD\x9E\\\xEF\xBF\xA5\xEF\xBD\xB1", &cp932));
    EXPECT_EQ(cp932, "\x81\x60\\\x81\x8F\xB1");
    std::string back;
    // Converting back must give the starting UTF-8 exactly.
    ASSERT_TRUE(pack::cp932_to_utf8(cp932, &back));
    EXPECT_EQ(back, "\xEF\xBD\x9E\\\xEF\xBF\xA5\xEF\xBD\xB1");
}

TEST(PackMessages, MessagesFileMistakesAreRefused) {
    // Each case has one mistake: text outside any section, a percent sign, an unknown tag, a
    // prolog after the epilog, a lone pause, a character outside code page 932, invalid UTF-8, or
    // a character that maps one way only.
    const char* cases[] = {
        "text before a section\n",
        "@prolog\n100%\n",
        "@prolog\n@unknown\n",
        "@epilog\nx\n@prolog\ny\n",
        "@pause\n",
        "@prolog\nan emoji \xF0\x9F\x98\x80\n",
        "@prolog\nbad \xFF utf-8\n",
        // Characters some converters map one way only: stored, they would
        // come back as another character, and hosts would differ.
        "@prolog\nyen \xC2\xA5\n",
        "@prolog\nwave \xE3\x80\x9C\n",
    };
    for (const char* text : cases) {
        std::vector<MessageText> records;
        std::string error;
        EXPECT_FALSE(pack::parse_messages_file(text, &records, &error)) << text;
        // Every refusal must also leave an explanation in error.
        EXPECT_FALSE(error.empty()) << text;
    }
}

// A hundred lines of about 35 bytes each are far too much for one record, so the epilog is cut
// into several EPILOG records.
TEST(PackMessages, LongTextsAreSplitAtLineEndsWithinTheRecordLimit) {
    std::string file = "@epilog\n";
    std::string expected_text;
    for (int i = 0; i < 100; i++) {
        std::string line = "line number " + std::to_string(i) + " of the closing words";
        file += line + "\n";
        expected_text += line + "\n";
    }
    std::vector<MessageText> records;
    std::string error;
    ASSERT_TRUE(pack::parse_messages_file(file, &records, &error)) << error;
    ASSERT_GT(records.size(), 1u);
    std::string joined;
    for (const MessageText& record : records) {
        EXPECT_EQ(record.tag, "EPILOG");
        // The 2 counts the space after the tag and the closing NUL, so each stored record is at
        // most 256 bytes.
        EXPECT_LE(record.tag.size() + record.text.size() + 2, 256u);
        // Each cut falls at a line end, and joining the pieces must rebuild the text in order.
        EXPECT_EQ(record.text.back(), '\n');
        joined += record.text;
    }
    EXPECT_EQ(joined, expected_text);
}

TEST(PackMessages, APauseAndTheRecordBehindItShareTheLimit) {
    // A 247-byte line fits a record on its own, but not behind the 8 bytes of
    // a pause record.
    std::string line(246, 'x');
    std::vector<MessageText> records;
    std::string error;
    EXPECT_TRUE(pack::parse_messages_file("@prolog\n" + line + "\n", &records, &error)) << error;
    // A pause record is "PAUSE \n" plus its NUL, 8 bytes. A PROLOG record with 247 bytes of text
    // is 6 + 1 + 247 + 1 = 255 bytes, and 263 bytes together with the pause.
    EXPECT_FALSE(pack::parse_messages_file("@prolog\n@pause\n" + line + "\n", &records, &error));

    std::vector<MessageText> direct = {{"PAUSE", "\n"}, {"PROLOG", line + "\n"}};
    // An empty section is how make_message_section reports a refusal.
    EXPECT_TRUE(pack::make_message_section(direct, &error).empty());
    direct[1].text = std::string(239, 'y') + "\n";
    // 239 bytes of text plus the newline make the PROLOG record 6 + 1 + 240 + 1 = 248 bytes, which
    // is exactly 256 with the pause.
    EXPECT_EQ(pack::make_message_section(direct, &error).size(), 256u);
}

TEST(PackMessages, RecordsTheProgramCannotShowAreRefused) {
    const std::vector<MessageText> cases[] = {
        {{"PROLOG", "50%\n"}},
        {{"PROLOG", std::string(249, 'a')}},
        {{"EPILOG", std::string("a\0b", 3)}},
    };
    for (const auto& records : cases) {
        std::string error;
        EXPECT_TRUE(pack::make_message_section(records, &error).empty());
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    // 248 bytes of text give exactly 256 bytes, the largest record accepted.
    EXPECT_EQ(pack::make_message_section({{"PROLOG", std::string(248, 'a')}}, &error).size(), 256u);
}

}  // namespace
