// The integer binary32 of the progress figures against the processor's float
// arithmetic and the C library's printf: the standard diskette sizes track by
// track, and seeded samples of shares, sums and texts. `make test-float`
// checks every share and every value from 0 to 101 as well.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "binary32_reference.h"

namespace {

struct DisketteSize {
    const char* name;
    uint16_t total_sectors, sectors_per_track, heads;
};

const DisketteSize standard_sizes[] = {
    {"160 KB", 320, 8, 1},    {"180 KB", 360, 9, 1},     {"320 KB", 640, 8, 2},
    {"360 KB", 720, 9, 2},    {"720 KB", 1440, 9, 2},    {"1.2 MB", 2400, 15, 2},
    {"1.25 MB", 1232, 8, 2},  {"1.44 MB", 2880, 18, 2},  {"2.88 MB", 5760, 36, 2},
};

Binary32 share_of(uint32_t sectors_per_track, uint32_t total_sectors) {
    return binary32_from_ratio(sectors_per_track * 100u, total_sectors);
}

// Every track of every standard size: the share, its log text, the running
// sum and each progress text as the floating-point writer gave them.
TEST(Binary32, StandardDiskettesTrackByTrackAsTheProcessorFiguresThem) {
    for (const DisketteSize& size : standard_sizes) {
        SCOPED_TRACE(size.name);
        float share = hardware_share(size.sectors_per_track, size.total_sectors);
        Binary32 soft_share = share_of(size.sectors_per_track, size.total_sectors);
        ASSERT_EQ(soft_share.bits, bits_of(share));
        EXPECT_EQ(binary32_fixed(soft_share.bits, 6), hardware_fixed(share, 6));

        float sum = 0.0f;
        Binary32 soft_sum = {0};
        int tracks = size.total_sectors / size.sectors_per_track / size.heads * size.heads;
        for (int track = 0; track < tracks; track++) {
            sum += share;
            soft_sum = binary32_add(soft_sum, soft_share);
            ASSERT_EQ(soft_sum.bits, bits_of(sum)) << "track " << track;
            ASSERT_EQ(binary32_fixed(soft_sum.bits, 0), hardware_fixed(sum, 0)) << "track " << track;
        }
        EXPECT_EQ(binary32_fixed(soft_sum.bits, 0), "100");
    }
}

TEST(Binary32, TheFiguresOfTwoKnownDiskettes) {
    EXPECT_EQ(binary32_fixed(share_of(18, 2880).bits, 6), "0.625000");
    EXPECT_EQ(binary32_fixed(share_of(9, 720).bits, 6), "1.250000");
    // A half goes to the even neighbour, as the C library prints it.
    EXPECT_EQ(binary32_fixed(binary32_from_ratio(1, 2).bits, 0), "0");
    EXPECT_EQ(binary32_fixed(binary32_from_ratio(5, 2).bits, 0), "2");
    EXPECT_EQ(binary32_fixed(binary32_from_ratio(7, 2).bits, 0), "4");
    EXPECT_EQ(binary32_fixed(binary32_from_ratio(125, 2).bits, 0), "62");
    EXPECT_EQ(binary32_fixed(binary32_from_ratio(1, 1024).bits, 6), "0.000977");
    EXPECT_EQ(binary32_fixed(binary32_from_ratio(1, 128).bits, 6), "0.007812");
}

TEST(Binary32, SeededSharesMatchTheProcessor) {
    std::mt19937 generator(11);
    std::uniform_int_distribution<uint32_t> per_track(1, 255);
    for (int i = 0; i < 200000; i++) {
        uint32_t sectors_per_track = per_track(generator);
        uint32_t total = std::uniform_int_distribution<uint32_t>(sectors_per_track, 65535)(generator);
        ASSERT_EQ(share_of(sectors_per_track, total).bits, bits_of(hardware_share(sectors_per_track, total)))
            << sectors_per_track << " of " << total;
    }
}

TEST(Binary32, RatiosOfAnySizeRoundToTheNearestFloat) {
    std::mt19937 generator(12);
    for (int i = 0; i < 200000; i++) {
        uint32_t numerator = generator() >> (generator() % 32);
        uint32_t denominator = (generator() >> (generator() % 32)) | 1;
        ASSERT_EQ(binary32_from_ratio(numerator, denominator).bits,
                  bits_of((float)((long double)numerator / (long double)denominator)))
            << numerator << " / " << denominator;
    }
    EXPECT_EQ(binary32_from_ratio(0, 7).bits, 0u);
    EXPECT_EQ(binary32_from_ratio(0xFFFFFFFFu, 1).bits, bits_of(4294967296.0f));
    EXPECT_EQ(binary32_from_ratio(1, 0xFFFFFFFFu).bits, bits_of((float)(1.0 / 4294967295.0)));
}

// Sums of random values of every kind: both signs, subnormals, infinities
// and NaNs, near and far exponents, and cancellation.
TEST(Binary32, SeededSumsMatchTheProcessor) {
    std::mt19937 generator(13);
    std::vector<uint32_t> specials = {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u,
                                      0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u,
                                      0x7F800001u, 0x3F800000u, 0xBF800000u};
    auto operand = [&](uint32_t near) -> uint32_t {
        switch (generator() % 4) {
        case 0: return specials[generator() % specials.size()];
        case 1: return near ^ (generator() & 0x800001FFu);  // close to the other, either sign
        default: return generator();
        }
    };
    for (int i = 0; i < 1000000; i++) {
        uint32_t a = operand(0x3F800000u);
        uint32_t b = operand(a);
        float sum = float_of(a) + float_of(b);
        uint32_t soft = binary32_add(Binary32{a}, Binary32{b}).bits;
        if (std::isnan(sum)) {
            ASSERT_TRUE(std::isnan(float_of(soft))) << std::hex << a << " + " << b;
            continue;
        }
        ASSERT_EQ(soft, bits_of(sum)) << std::hex << a << " + " << b;
    }
}

TEST(Binary32, SeededValuesPrintAsPrintfPrintsThem) {
    std::mt19937 generator(14);
    for (int i = 0; i < 200000; i++) {
        uint32_t bits = generator();
        int decimals = int(generator() % (BINARY32_MAX_DECIMALS + 1));
        float value = float_of(bits);
        if (std::isnan(value)) continue;  // the sign printf shows for a NaN is the C library's own
        ASSERT_EQ(binary32_fixed(bits, decimals), hardware_fixed(value, decimals))
            << std::hex << bits << std::dec << " to " << decimals;
    }
    EXPECT_EQ(binary32_fixed(0x7F800000u, 6), "inf");
    EXPECT_EQ(binary32_fixed(0xFF800000u, 0), "-inf");
    EXPECT_EQ(binary32_fixed(0x7FC00000u, 6), "nan");
    EXPECT_EQ(binary32_fixed(0x80000000u, 2), "-0.00");
}

TEST(Binary32, TextIsCutToTheBufferAndCountsTheWhole) {
    char text[5];
    EXPECT_EQ(binary32_fixed_text(Binary32{bits_of(123.5f)}, 3, text, sizeof text), 7);
    EXPECT_STREQ(text, "123.");
    EXPECT_EQ(binary32_fixed_text(Binary32{bits_of(-1.0f)}, 1, text, 1), 4);
    EXPECT_STREQ(text, "");
}

}  // namespace
