// Volume sets that the container writer makes must be sets the program can
// read: one read of the data section crosses at most one volume boundary, so a
// data block may not reach over a whole volume into a third one.
#include "pack/pack.h"
#include "stream/stream.h"
#include "volume_test_support.h"

namespace {

using namespace volume_test;

// Incompressible bytes: each chunk becomes one block whose payload is about
// as long as the chunk.
Bytes noise(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t state = seed * 2654435761u + 7;
    for (uint8_t& byte : out) {
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(state >> 24);
    }
    return out;
}

bool plan_volumes(const Bytes& data_section, uint64_t max_volume_size, std::vector<Bytes>* volumes,
                  std::string* error) {
    pack::VolumeSetPlan plan;
    plan.stub = bytes_of("MZ stub");
    plan.data_section = data_section;
    plan.stamp = 0x0BADF00D;
    plan.max_volume_size = max_volume_size;
    return pack::make_volumes(plan, volumes, error);
}

// The whole decoded stream as the program reads it from the set, or the
// error line it stopped with.
std::string read_back(const std::vector<Bytes>& volumes, Bytes* decoded) {
    ProgramFolder folder;
    folder.put_set(volumes);
    Captured result = capture([&] {
        set_up_run();
        uint8_t chunk[1000];
        for (int32_t got; (got = read_stream(chunk, sizeof chunk)) != 0;) {
            if (got < 0) stop_run(run.message_buffer);
            decoded->insert(decoded->end(), chunk, chunk + got);
        }
    });
    return result.status == -1 ? "" : result.output;
}

TEST(HardeningVolumeSets, ABlockThatWouldReachOverAWholeVolumeIsRefused) {
    // One block of about 1,000 bytes in volumes of 400: it would begin in
    // volume 1 and end in volume 3, and the program's read of it falls short.
    Bytes section = pack::make_data_section(0x1357, noise(1000, 1));
    std::vector<Bytes> volumes;
    std::string error;
    EXPECT_FALSE(plan_volumes(section, 400, &volumes, &error));
    EXPECT_NE(error.find("three volumes"), std::string::npos) << error;
}

TEST(HardeningVolumeSets, EverySetTheWriterMakesIsReadBackWhole) {
    // Three blocks: two of nearly 16,384 bytes, one short; then sizes from
    // sets of more than ten volumes up to one volume.
    Bytes stream = noise(40000, 2);
    Bytes zeros(5000, 0);
    stream.insert(stream.end(), zeros.begin(), zeros.end());
    Bytes section = pack::make_data_section(0x2468, stream);
    int accepted_of_three_or_more = 0;
    for (uint64_t size = 2000; size <= 44000; size += 1500) {
        std::vector<Bytes> volumes;
        std::string error;
        if (!plan_volumes(section, size, &volumes, &error)) continue;
        if (volumes.size() >= 3) accepted_of_three_or_more++;
        Bytes decoded;
        EXPECT_EQ(read_back(volumes, &decoded), "") << volumes.size() << " volumes of at most " << size;
        EXPECT_EQ(decoded, stream) << volumes.size() << " volumes of at most " << size;
    }
    EXPECT_GE(accepted_of_three_or_more, 1);
}

}  // namespace
