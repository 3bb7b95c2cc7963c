// The CRC-32 of volumes and data blocks, checked through the public entry and
// through each kernel it may choose, against a plain bit-by-bit reference.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "test_support.h"
#include "volumes/crc32_internal.h"
#include "volumes/volumes.h"

namespace {

using CrcFunction = uint32_t (*)(const void*, uint32_t, uint32_t);

// One bit at a time, straight from the polynomial: shares nothing with the
// table or folding code.
uint32_t reference_crc(const uint8_t* bytes, size_t length, uint32_t crc) {
    for (size_t i = 0; i < length; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    }
    return crc;
}

std::vector<uint8_t> random_bytes(size_t length, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(length);
    for (auto& b : bytes) b = uint8_t(generator());
    return bytes;
}

struct Kernel {
    const char* name;
    CrcFunction function;
};

void PrintTo(const Kernel& kernel, std::ostream* out) { *out << kernel.name; }

class Crc32Kernel : public ::testing::TestWithParam<Kernel> {};

TEST_P(Crc32Kernel, KnownVectors) {
    CrcFunction crc = GetParam().function;
    EXPECT_EQ(crc("abc", 3, 0), 0xCA6598D0u);
    EXPECT_EQ(crc("123456789", 9, 0), 0x2DFD2D88u);
    EXPECT_EQ(crc("", 0, 0), 0u);
    EXPECT_EQ(crc(nullptr, 0, 0x12345678u), 0x12345678u);
}

TEST_P(Crc32Kernel, EveryShortLengthAtEveryAlignmentMatchesReference) {
    CrcFunction crc = GetParam().function;
    std::vector<uint8_t> bytes = random_bytes(64 + 16, 1);
    for (size_t start = 0; start < 16; start++)
        for (size_t length = 0; length <= 64; length++)
            for (uint32_t seed : {0u, 0xFFFFFFFFu, 0x9E3779B9u}) {
                ASSERT_EQ(crc(bytes.data() + start, uint32_t(length), seed),
                          reference_crc(bytes.data() + start, length, seed))
                    << "start " << start << " length " << length << " seed " << seed;
            }
}

// Lengths around the block sizes where a folding kernel changes gear
// (16, 64, 128 bytes), and large buffers, at odd starts.
TEST_P(Crc32Kernel, LongAndBoundaryLengthsMatchReference) {
    CrcFunction crc = GetParam().function;
    std::vector<uint8_t> bytes = random_bytes(70000, 2);
    const size_t lengths[] = {65,  79,  80,  127, 128, 129,  143,   144,   191,   192,
                              255, 256, 257, 511, 1000, 4096, 16383, 16384, 65535, 65536};
    for (size_t length : lengths)
        for (size_t start : {0, 1, 3, 7, 13}) {
            ASSERT_EQ(crc(bytes.data() + start, uint32_t(length), 0x5A5A5A5Au),
                      reference_crc(bytes.data() + start, length, 0x5A5A5A5Au))
                << "start " << start << " length " << length;
        }
}

TEST_P(Crc32Kernel, ChainedPiecesEqualWholeBuffer) {
    CrcFunction crc = GetParam().function;
    std::vector<uint8_t> bytes = random_bytes(40000, 3);
    uint32_t whole = crc(bytes.data(), uint32_t(bytes.size()), 0);
    EXPECT_EQ(whole, reference_crc(bytes.data(), bytes.size(), 0));

    std::mt19937 generator(4);
    for (int round = 0; round < 20; round++) {
        uint32_t running = 0;
        size_t position = 0;
        while (position < bytes.size()) {
            size_t piece = std::min<size_t>(generator() % 3000, bytes.size() - position);
            running = crc(bytes.data() + position, uint32_t(piece), running);
            position += piece;
        }
        ASSERT_EQ(running, whole) << "round " << round;
    }
}

// All-zero and all-one inputs: the start value 0 without inversion leaves a
// run of zeros at CRC 0, which a kernel that inverts by mistake would not.
TEST_P(Crc32Kernel, UniformBuffersMatchReference) {
    CrcFunction crc = GetParam().function;
    std::vector<uint8_t> zeros(5000, 0x00), ones(5000, 0xFF);
    EXPECT_EQ(crc(zeros.data(), uint32_t(zeros.size()), 0), 0u);
    EXPECT_EQ(crc(ones.data(), uint32_t(ones.size()), 0), reference_crc(ones.data(), ones.size(), 0));
}

std::vector<Kernel> kernels_on_this_machine() {
    std::vector<Kernel> kernels = {{"Chosen", crc32_update}, {"Table", crc32_update_table}};
    if (crc32_folding_available()) kernels.push_back({"Folding", crc32_update_folding});
    return kernels;
}

INSTANTIATE_TEST_SUITE_P(Crc32, Crc32Kernel, ::testing::ValuesIn(kernels_on_this_machine()),
                         [](const ::testing::TestParamInfo<Kernel>& info) { return info.param.name; });

}  // namespace
