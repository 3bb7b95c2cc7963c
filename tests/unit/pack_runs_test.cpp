// The writer's run-length coder and scrambling, checked against the program's
// own expansion and descrambling and against an exhaustive shortest parse.
#include <random>

#include "pack/pack.h"
#include "stream/stream.h"
#include "test_support.h"

namespace {

using pack::Bytes;

Bytes random_bytes(size_t size, uint32_t seed) {
    // A fixed seed makes each case reproducible. Each byte is the low eight bits of one generator
    // output.
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

Bytes expanded(const Bytes& payload) {
    // 65536 bytes is more room than any case here expands to.
    Bytes out(65536);
    int32_t n = expand_runs(payload.data(), out.data(), static_cast<uint16_t>(payload.size()),
                            static_cast<uint32_t>(out.size()));
    EXPECT_GE(n, 0);
    // A negative result becomes an empty output, so the comparison fails instead of a negative
    // count being cast to a huge size.
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Every parse over the four run forms, tried at every split: the length of
// the shortest encoding, to hold encode_runs against.
size_t shortest_length(const Bytes& data) {
    const size_t n = data.size();
    // best[i] holds the cheapest cost of encoding the first i bytes, or SIZE_MAX while no parse
    // reaches i.
    std::vector<size_t> best(n + 1, SIZE_MAX);
    best[0] = 0;
    for (size_t i = 0; i < n; i++) {
        if (best[i] == SIZE_MAX) continue;
        for (size_t j = i + 1; j <= n && j - i <= 8191; j++) {
            size_t k = j - i;
            // A literal run of k bytes costs k plus a one-byte header when k ≤ 63, and k plus two
            // otherwise. No run is longer than 8191.
            best[j] = std::min(best[j], best[i] + k + (k <= 63 ? 1 : 2));
        }
        // A fill run stops at the first byte that differs from data[i]. It costs 2 bytes up to 63
        // and 3 beyond that, for example 3 for 64 equal bytes against 4 for a 63-byte fill plus a
        // 1-byte literal.
        for (size_t j = i + 1; j <= n && j - i <= 8191 && data[j - 1] == data[i]; j++)
            best[j] = std::min(best[j], best[i] + (j - i <= 63 ? 2 : 3));
    }
    return best[n];
}

// Mixed input: fills of varied lengths between literal stretches.
Bytes mixed_bytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes;
    while (bytes.size() < size) {
        // Pieces of 1 to 90 bytes: fills of values 0 to 2, and literals drawn from 0 to 3, so
        // literals hold accidental short repeats too.
        size_t length = 1 + generator() % 90;
        if (generator() % 2)
            bytes.insert(bytes.end(), length, static_cast<uint8_t>(generator() % 3));
        else
            for (size_t i = 0; i < length; i++) bytes.push_back(static_cast<uint8_t>(generator() % 4));
    }
    // The last piece may overshoot, so it is trimmed to the exact size.
    bytes.resize(size);
    return bytes;
}

TEST(PackRuns, RoundTripsThroughTheProgramsExpansion) {
    const std::vector<Bytes> inputs = {
        {},
        {7},
        Bytes(63, 0xAA),
        Bytes(64, 0xAA),
        Bytes(8191, 0),
        Bytes(8192, 0),
        Bytes(16384, 0xF6),
        random_bytes(63, 1),
        random_bytes(64, 2),
        random_bytes(8191, 3),
        random_bytes(8192, 4),
        random_bytes(16000, 5),
        mixed_bytes(16384, 6),
        mixed_bytes(5000, 7),
    };
    for (const Bytes& input : inputs) {
        Bytes payload = pack::encode_runs(input.data(), input.size());
        // The payload length must fit in the uint16_t that expanded passes to expand_runs.
        ASSERT_LE(payload.size(), 65535u);
        EXPECT_EQ(expanded(payload), input) << "input of " << input.size() << " bytes";
    }
}

TEST(PackRuns, IncompressibleDataCostsOnlyItsRunHeaders) {
    struct Case {
        size_t size, encoded;
    };
    // Traced: 8192 bytes cost 8191+2 for one run plus 1+1 for the last byte, which is 8195. 16384
    // bytes cost 2 × (8191+2) + 2+1, which is 16389.
    const Case cases[] = {
        {0, 0},          {1, 2},          {63, 64},       {64, 66},
        {8191, 8193},    {8192, 8195},    {8254, 8257},   {16384, 16389},
    };
    for (const Case& c : cases) {
        Bytes data = random_bytes(c.size, static_cast<uint32_t>(c.size));
        // Random bytes may hold short repeats; make neighbours always differ.
        for (size_t i = 1; i < data.size(); i++)
            if (data[i] == data[i - 1]) data[i] ^= 0x5A;
        EXPECT_EQ(pack::encode_runs(data.data(), data.size()).size(), c.encoded) << c.size;
    }
}

TEST(PackRuns, LongFillsTakeTheFewestRuns) {
    struct Case {
        size_t size, encoded;
    };
    // Traced: 8192 equal bytes make a fill of 8191 (3) plus a one-byte run (2), which is 5. 16384
    // bytes make two fills of 8191 (6) plus a fill of 2 (2), which is 8.
    const Case cases[] = {{2, 2}, {63, 2}, {64, 3}, {8191, 3}, {8192, 5}, {16382, 6}, {16384, 8}};
    for (const Case& c : cases) {
        Bytes data(c.size, 0xE5);
        EXPECT_EQ(pack::encode_runs(data.data(), data.size()).size(), c.encoded) << c.size;
    }
}

TEST(PackRuns, MixedInputGetsTheShortestParse) {
    for (uint32_t seed = 1; seed <= 40; seed++) {
        // 40 sizes from 237 to 1680 bytes, each with its own seed.
        Bytes data = mixed_bytes(200 + seed * 37, seed);
        Bytes payload = pack::encode_runs(data.data(), data.size());
        EXPECT_EQ(payload.size(), shortest_length(data)) << "seed " << seed;
        EXPECT_EQ(expanded(payload), data) << "seed " << seed;
    }
}

// Fills and literal stretches at the lengths where a run's form changes
// (63/64 bytes, 8,191 * k and one more): a fill of 8,191k + 1 bytes is
// cheapest as 8,191k fill bytes with the odd one joined to a neighbour,
// whose own length decides which side.
TEST(PackRuns, RunsAroundTheFormLimitsGetTheShortestParse) {
    struct Piece {
        bool fill;
        size_t length;
    };
    const std::vector<std::vector<Piece>> shapes = {
        {{false, 100}, {true, 8192}, {false, 100}},
        {{false, 63}, {true, 8192}, {false, 63}},
        {{false, 62}, {true, 8192}, {false, 64}},
        {{false, 64}, {true, 8192}, {false, 62}},
        {{true, 8192}, {false, 1}},
        {{false, 63}, {true, 64}, {false, 63}, {true, 3}, {false, 200}},
        {{false, 8190}, {true, 8192}},
        {{true, 8193}, {false, 8191}},
        {{false, 60}, {true, 2}, {false, 2}, {true, 2}, {false, 60}},
    };
    // The seed advances for every literal piece, so no two stretches repeat.
    uint32_t seed = 500;
    for (const std::vector<Piece>& shape : shapes) {
        Bytes data;
        for (const Piece& piece : shape) {
            if (piece.fill) {
                data.insert(data.end(), piece.length, 0x33);
                continue;
            }
            Bytes noise = random_bytes(piece.length, seed++);
            for (size_t i = 0; i < noise.size(); i++)  // no repeats inside a literal stretch
                if (noise[i] == 0x33 || (i > 0 && noise[i] == noise[i - 1])) noise[i] = static_cast<uint8_t>(i % 2 ? 0x11 : 0x22);
            data.insert(data.end(), noise.begin(), noise.end());
        }
        Bytes payload = pack::encode_runs(data.data(), data.size());
        EXPECT_EQ(payload.size(), shortest_length(data)) << "input of " << data.size() << " bytes";
        EXPECT_EQ(expanded(payload), data);
    }
}

TEST(PackRuns, ScramblingIsUndoneByTheProgramsDescrambling) {
    for (size_t size : {0u, 1u, 2u, 7u, 16384u}) {
        Bytes original = random_bytes(size, 99);
        Bytes data = original;
        pack::scramble_words(0xBEEF, data.data(), data.size());
        // Two or more bytes must come out changed. Sizes 0 and 1 have no such check.
        if (size >= 2) {
            EXPECT_NE(data, original);
        }
        if (size == 1) {
            // A single byte only gets the key's low byte, 0xEF, added.
            EXPECT_EQ(data[0], static_cast<uint8_t>(original[0] + 0xEF));
        }
        // The source and the destination are the same buffer, so descrambling in place is
        // exercised.
        descramble_words(0xBEEF, data.data(), data.data(), static_cast<uint16_t>(size));
        EXPECT_EQ(data, original) << size;
    }
}

}  // namespace
