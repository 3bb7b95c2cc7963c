// The decoded data stream: buffer allocation under the memory budget, opening
// and adding buffers with their console and debug lines, and read_stream
// handing out the decoded bytes in order across buffers, refills and volumes.
#include "pack/pack.h"
#include "stream/stream.h"
#include "volume_test_support.h"

using namespace volume_test;

namespace {

// The progress line ends in a carriage return, so the clearing line of 73 spaces and another
// carriage return is written over it; the tests below expect the two as a pair around each refill.
const std::string reading = to_cp932("データを読み込んでいます。お待ちください。\r");
const std::string clearing = std::string(73, ' ') + "\r";

// A stream of mixed runs (fills and literals), so that blocks decode to
// sizes that are not multiples of anything.
Bytes mixed_stream(size_t size) {
    Bytes bytes(size);
    uint32_t state = 12345;
    size_t i = 0;
    // A fixed seed makes the stream the same on every run: each step draws a run of 1 to 700 bytes
    // from the state and makes it one repeated byte or a sequence that steps by 17 per byte.
    while (i < size) {
        state = state * 1103515245u + 12345u;
        size_t length = 1 + (state >> 16) % 700;
        bool fill = (state >> 8) & 1;
        for (size_t j = 0; j < length && i < size; j++, i++)
            bytes[i] = fill ? uint8_t(state >> 24) : uint8_t((state >> 3) + j * 17);
    }
    return bytes;
}

// A set on drive C: whose data section is the packed stream, spread over
// volumes of at most max_volume_size bytes (0: one volume).
struct StreamSet : ProgramFolder {
    explicit StreamSet(const Bytes& stream, uint64_t max_volume_size = 0) {
        pack::VolumeSetPlan plan;
        plan.stub = bytes_of("program image");
        // The key 0x1357 goes into the data section; stamp 99 is the same for every volume of the
        // set.
        plan.data_section = pack::make_data_section(0x1357, stream);
        plan.stamp = 99;
        plan.max_volume_size = max_volume_size;
        std::vector<Bytes> volumes;
        std::string error;
        // A failed split prints the planner's error next to the failure.
        EXPECT_TRUE(pack::make_volumes(plan, &volumes, &error)) << error;
        put_set(volumes);
        EXPECT_EQ(open_volume_set(run.program_path), 0);
    }
};

// Reads the whole stream in requests of the given sizes, in turn.
Bytes read_all(const std::vector<uint16_t>& sizes, size_t limit) {
    Bytes out;
    // 65,535 bytes is the largest request a uint16_t size can make.
    std::vector<uint8_t> piece(65535);
    for (size_t i = 0; out.size() < limit; i++) {
        uint16_t size = sizes[i % sizes.size()];
        int32_t got = read_stream(piece.data(), size);
        EXPECT_GE(got, 0) << run.message_buffer;
        // A 0 for a request of more than 0 bytes is the end of the stream; a request of 0 bytes
        // always gets 0, so it does not stop the loop.
        if (got < 0 || (got == 0 && size > 0)) break;
        out.insert(out.end(), piece.begin(), piece.begin() + got);
    }
    return out;
}

TEST(StreamBuffers, WholeStreamComesOutInOrderWithExtraBuffers) {
    const Bytes stream = mixed_stream(700000);  // more than five buffers hold
    // Volumes of at most 60,000 bytes make the 700,000 bytes cross several volume boundaries while
    // being read.
    StreamSet set(stream, 60000);
    ASSERT_GT(run.volume_count, 3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(open_data_stream(), 0) << run.message_buffer;
    uint8_t mode = 0;
    // One byte is read before the extra buffers are added, so buffer 0 is already filled when they
    // join.
    ASSERT_EQ(read_stream(&mode, 1), 1);
    EXPECT_EQ(mode, stream[0]);
    ASSERT_EQ(add_data_buffers(), 0) << run.message_buffer;
    EXPECT_EQ(run.data_stream.extra_count, 4);
    Bytes rest = read_all({1, 4096, 65535, 3, 20000, 0, 512}, stream.size());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rest, Bytes(stream.begin() + 1, stream.end()));
    // Past the end, read_stream keeps giving 0, and the last volume is the one left current.
    EXPECT_EQ(read_stream(&mode, 1), 0);
    EXPECT_EQ(run.current_volume, run.volume_count);
    close_data_stream();
    EXPECT_EQ(run.data_stream.block_buffer, nullptr);
    EXPECT_EQ(run.data_stream.buffers[0].base, nullptr);
}

TEST(StreamBuffers, SmallBudgetLeavesBufferZeroAloneAndItIsRefilled) {
    const Bytes stream = mixed_stream(100000);
    StreamSet set(stream);
    // Enough for the block work buffer and the smallest buffer 0, nothing more.
    platform_set_memory_budget(uint32_t(IO_BUFFER_SIZE) + uint32_t(VOLUME_PATH_SIZE) + uint32_t(BLOCK_BUFFER_SIZE) + 17408 + 1000);
    testing::internal::CaptureStdout();
    ASSERT_EQ(open_data_stream(), 0) << run.message_buffer;
    EXPECT_EQ(run.data_stream.buffers[0].size, 16384);
    ASSERT_EQ(add_data_buffers(), 0);
    EXPECT_EQ(run.data_stream.extra_count, 0);
    EXPECT_EQ(read_all({5000, 1}, stream.size()), stream);
    testing::internal::GetCapturedStdout();
}

TEST(StreamBuffers, AllocationTakesTheLargestSizeThatFits) {
    struct Case {
        uint32_t free_for_buffer;
        uint16_t recorded;
    };
    // Each recorded size is the largest multiple of 1024 that still leaves 1024 more within the
    // free space: 64,511 less 1024 is 63,487, which rounds down to 62,464.
    const Case cases[] = {{64512, 63488}, {64511, 62464}, {30000, 28672}, {17408, 16384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free_for_buffer);
        StreamSet set(mixed_stream(10));
        // What the opened set has already taken, counted as 589,824 less what is still available.
        uint32_t used = 589824 - memory_available();
        platform_set_memory_budget(used + BLOCK_BUFFER_SIZE + c.free_for_buffer);
        capture([] { EXPECT_EQ(open_data_stream(), 0); });
        EXPECT_EQ(run.data_stream.buffers[0].size, c.recorded);
    }
}

TEST(StreamBuffers, NoMemoryForBufferZero) {
    StreamSet set(mixed_stream(10));
    uint32_t used = 589824 - memory_available();
    // One byte short of the 17,408 that the smallest buffer 0 needs.
    platform_set_memory_budget(used + BLOCK_BUFFER_SIZE + 17407);
    run.debug_on = 1;  // the size line still shows 16384
    Captured c = capture([] { EXPECT_EQ(open_data_stream(), -1); });
    EXPECT_EQ(c.output, "Allocated data buf size : 16384 \n");
    EXPECT_EQ(run.message_buffer, to_cp932("メモリーが足りないため処理を中断しました\n"));
}

TEST(StreamBuffers, ConsoleAndDebugLines) {
    StreamSet set(mixed_stream(50));
    run.debug_on = 1;
    run.log_file = stream_open("C:\\SETUP.LOG", "a");
    Captured opened = capture([] { EXPECT_EQ(open_data_stream(), 0); });
    EXPECT_EQ(opened.output, "Allocated data buf size : 63488 \n" + reading + clearing);
    Captured added = capture([] { EXPECT_EQ(add_data_buffers(), 0); });
    // The extra buffer sizes are printed after the progress line, and the clearing line follows
    // only once all four are filled.
    EXPECT_EQ(added.output, "Additional data buf size : " + reading + "63488 63488 63488 63488 \n" + clearing);
    stream_close(run.log_file);
    run.log_file = nullptr;
    std::string log = read_file(set.host("SETUP.LOG"));
    // The log holds both size lines back to back, without the progress lines that go only to the
    // console.
    EXPECT_NE(log.find("Allocated data buf size : 63488 \nAdditional data buf size : 63488 63488 63488 63488 \n"),
              std::string::npos)
        << log;
}

TEST(StreamBuffers, ReadsPrintOnlyWhenAllBuffersAreRefilled) {
    const Bytes stream = mixed_stream(40000);
    StreamSet set(stream);
    // Only buffer 0 fits, so the 40,000 bytes take more than one refill of it.
    platform_set_memory_budget(589824 - memory_available() + BLOCK_BUFFER_SIZE + 17408);
    capture([] { EXPECT_EQ(open_data_stream(), 0); });
    std::vector<uint8_t> out(65535);
    Captured nothing = capture([&] { EXPECT_EQ(read_stream(out.data(), 0), 0); });
    EXPECT_EQ(nothing.output, "");
    // How much of the stream the first fill decoded into buffer 0.
    int32_t first = int32_t(run.data_stream.buffers[0].end - run.data_stream.buffers[0].base);
    Captured within = capture([&] { EXPECT_EQ(read_stream(out.data(), uint16_t(first)), first); });
    EXPECT_EQ(within.output, "");
    // The first byte past buffer 0 forces a refill, and only then does the progress line appear.
    Captured refill = capture([&] { EXPECT_EQ(read_stream(out.data(), 1), 1); });
    EXPECT_EQ(refill.output, reading + clearing);
    // At the end: the rest, then 0; every request past the end refills once.
    int32_t rest = int32_t(stream.size()) - first - 1;
    capture([&] { EXPECT_EQ(read_stream(out.data(), 65535), rest); });
    EXPECT_EQ(Bytes(out.begin(), out.begin() + rest), Bytes(stream.begin() + first + 1, stream.end()));
    Captured after = capture([&] { EXPECT_EQ(read_stream(out.data(), 10), 0); });
    EXPECT_EQ(after.output, reading + clearing);
}

TEST(StreamBuffers, ShortDataSections) {
    struct Case {
        const char* what;
        Bytes section;
        int opened;
    };
    const Case cases[] = {
        {"empty", {}, -1},
        {"three bytes", {1, 2, 3}, -1},
        {"only the two leading words", {1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFolder folder('C');
        folder.put_set(make_set(Bytes(), c.section, {c.section.size()}));
        ASSERT_EQ(open_volume_set(run.program_path), 0);
        capture([&] { EXPECT_EQ(open_data_stream(), c.opened); });
        if (c.opened == -1) {
            EXPECT_EQ(run.message_buffer, to_cp932("ファイルの入出力エラーがおきました\n"));
            continue;
        }
        capture([] {
            uint8_t byte;
            EXPECT_EQ(read_stream(&byte, 1), 0);
        });
        // The key is the first word read little-endian: bytes 1 and 2 give 0x0201.
        EXPECT_EQ(run.data_stream.key, 0x0201);
    }
}

TEST(StreamBuffers, FailedRefillReturnsMinusOne) {
    const Bytes stream = mixed_stream(40000);
    StreamSet set(stream);
    platform_set_memory_budget(589824 - memory_available() + BLOCK_BUFFER_SIZE + 17408);
    capture([] { EXPECT_EQ(open_data_stream(), 0); });
    // Removing the volume file after opening makes the next refill fail: the 40,000-byte request
    // needs more than buffer 0 holds.
    std::remove(set.host("SETUP.EXE").c_str());
    std::vector<uint8_t> out(65535);
    capture([&] { EXPECT_EQ(read_stream(out.data(), 40000), -1); });
    EXPECT_EQ(run.message_buffer, to_cp932("ファイルの入出力エラーがおきました\n"));
}

}  // namespace
