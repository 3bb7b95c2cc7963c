// The block kernels of the data stream: descrambling and run-length expansion,
// on block-sized payloads built here by hand, so that each stream has exactly
// the shape it is named after.
#include <cstring>
#include <functional>
#include <string>

#include "bench_support.h"
#include "stream/stream.h"

namespace {

constexpr size_t PAYLOAD_LIMIT = 16384;   // largest payload of a block
constexpr size_t DECODED_LIMIT = 16384;   // largest decoded size of a block
constexpr uint16_t LONGEST_RUN = 8191;

// One stream: block payloads (run-length form, not scrambled) and the bytes
// they decode to.
struct RunStream {
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<uint8_t> decoded;
};

// Control byte(s) of a run, the one-byte form up to 63, then the literal
// bytes or the one fill byte.
void append_run(std::vector<uint8_t>& payload, bool fill, uint16_t count, const uint8_t* bytes) {
    uint8_t kind = fill ? 0x40 : 0x00;
    if (count <= 63) {
        payload.push_back(uint8_t(kind | count));
    } else {
        payload.push_back(uint8_t(0x80 | kind | (count >> 8)));
        payload.push_back(uint8_t(count & 0xFF));
    }
    if (fill)
        payload.push_back(bytes[0]);
    else
        payload.insert(payload.end(), bytes, bytes + count);
}

// Runs asked for by next_run (fill?, count) until the stream decodes to
// total bytes. A run that does not fit what is left of a block is shortened
// to fit, or starts the next block.
RunStream build_stream(size_t total, const std::function<std::pair<bool, uint16_t>()>& next_run) {
    std::vector<uint8_t> source = random_bytes(total, 21);
    RunStream stream;
    std::vector<uint8_t> payload;
    size_t block_decoded = 0;
    while (stream.decoded.size() < total) {
        auto [fill, count] = next_run();
        count = uint16_t(std::min<size_t>(count, total - stream.decoded.size()));
        size_t payload_left = PAYLOAD_LIMIT - payload.size();
        size_t decoded_left = DECODED_LIMIT - block_decoded;
        // Two control bytes at most, and one fill byte, must fit as well.
        size_t fits = std::min(decoded_left, fill ? size_t(LONGEST_RUN) : payload_left - 2);
        if (payload_left < 4 || fits == 0) {
            stream.payloads.push_back(std::move(payload));
            payload.clear();
            block_decoded = 0;
            continue;
        }
        if (count > fits) count = uint16_t(fits);
        const uint8_t* bytes = source.data() + stream.decoded.size();
        append_run(payload, fill, count, bytes);
        if (fill)
            stream.decoded.insert(stream.decoded.end(), count, bytes[0]);
        else
            stream.decoded.insert(stream.decoded.end(), bytes, bytes + count);
        block_decoded += count;
    }
    if (!payload.empty()) stream.payloads.push_back(std::move(payload));
    return stream;
}

const RunStream& long_literal_stream() {
    static RunStream stream = build_stream(BLOCK_BYTES, [] { return std::make_pair(false, LONGEST_RUN); });
    return stream;
}

const RunStream& long_fill_stream() {
    static RunStream stream = build_stream(BLOCK_BYTES, [] { return std::make_pair(true, LONGEST_RUN); });
    return stream;
}

// Runs of 1 to 64 bytes, half of them fills: the texture of real diskette
// images and files between their long zero stretches.
const RunStream& mixed_stream() {
    static RunStream stream = [] {
        std::mt19937 generator(22);
        return build_stream(BLOCK_BYTES, [&generator] {
            uint32_t draw = generator();
            return std::make_pair(bool(draw & 1), uint16_t(1 + (draw >> 1) % 64));
        });
    }();
    return stream;
}

// Expands every payload of the stream into target; the decoded byte count,
// or -1 when expand_runs refuses a block.
int64_t expand_stream(const RunStream& stream, std::vector<uint8_t>& target) {
    uint8_t* destination = target.data();
    size_t room = target.size();
    for (const std::vector<uint8_t>& payload : stream.payloads) {
        int32_t n = expand_runs(payload.data(), destination, uint16_t(payload.size()), uint32_t(room));
        if (n < 0) return -1;
        destination += n;
        room -= size_t(n);
    }
    return destination - target.data();
}

void BM_expand_runs(benchmark::State& state, const RunStream& (*stream_of)()) {
    const RunStream& stream = stream_of();
    std::vector<uint8_t> target(stream.decoded.size());
    if (expand_stream(stream, target) != int64_t(target.size()) || target != stream.decoded) {
        state.SkipWithError("expand_runs does not decode the stream");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(expand_stream(stream, target));
        benchmark::ClobberMemory();
    }
    count_bytes(state, target.size());
    state.counters["blocks"] = double(stream.payloads.size());
}

BENCHMARK_CAPTURE(BM_expand_runs, long_literals, long_literal_stream);
BENCHMARK_CAPTURE(BM_expand_runs, long_fills, long_fill_stream);
BENCHMARK_CAPTURE(BM_expand_runs, mixed_1_to_64, mixed_stream);

// Descrambling in place, block by block, as the fill does it.
void BM_descramble_words(benchmark::State& state) {
    std::vector<uint8_t> data = random_bytes(BLOCK_BYTES, 23);
    std::vector<uint8_t> expected = data;
    const uint16_t key = 0xA5C3;
    for (size_t i = 0; i + 1 < expected.size(); i += 2) {
        uint16_t word = uint16_t(expected[i] | expected[i + 1] << 8);
        word = uint16_t(word - key);
        expected[i] = uint8_t(word);
        expected[i + 1] = uint8_t(word >> 8);
    }
    std::vector<uint8_t> check = data;
    for (size_t offset = 0; offset < check.size(); offset += PAYLOAD_LIMIT)
        descramble_words(key, check.data() + offset, check.data() + offset, uint16_t(PAYLOAD_LIMIT));
    if (check != expected) {
        state.SkipWithError("descramble_words does not subtract the key");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        for (size_t offset = 0; offset < data.size(); offset += PAYLOAD_LIMIT)
            descramble_words(key, data.data() + offset, data.data() + offset, uint16_t(PAYLOAD_LIMIT));
        benchmark::ClobberMemory();
    }
    count_bytes(state, data.size());
}

BENCHMARK(BM_descramble_words);

}  // namespace
