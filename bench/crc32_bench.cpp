// The CRC-32 as the program runs it, its two kernels on their own, and the
// yardsticks: memcpy and memset (memory speed), zlib and libdeflate.
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>

#include "bench_support.h"
#include "volumes/crc32_internal.h"
#include "volumes/volumes.h"

namespace {

// Measures the program's CRC-32, its table and folding kernels, zlib's and libdeflate's CRC-32,
// and memcpy and memset as memory-speed yardsticks, each at the same two sizes. source_of hands
// every benchmark the same seeded random bytes, built before any timed loop starts. Each CRC loop
// feeds its result back in and reports bytes per iteration through count_bytes.
const std::vector<uint8_t>& source_of(size_t size) {
    static std::vector<uint8_t> block = random_bytes(BLOCK_BYTES, 11);
    static std::vector<uint8_t> large;
    if (size == BLOCK_BYTES) return block;
    // Any size other than BLOCK_BYTES gets the 64 MiB buffer, which is built on the first such
    // request and then kept for every later benchmark.
    if (large.empty()) large = random_bytes(LARGE_BYTES, 12);
    return large;
}

template <uint32_t (*Crc)(const void*, uint32_t, uint32_t)>
void crc_kernel(benchmark::State& state) {
    const std::vector<uint8_t>& data = source_of(size_t(state.range(0)));
    uint32_t crc = 0;
    for (auto _ : state) {
        // Each result is the seed of the next call, so every iteration depends on the one before
        // and none can be dropped or hoisted.
        crc = Crc(data.data(), uint32_t(data.size()), crc);
        benchmark::DoNotOptimize(crc);
    }
    count_bytes(state, data.size());
}

void BM_crc32_update(benchmark::State& state) { crc_kernel<crc32_update>(state); }
void BM_crc32_table(benchmark::State& state) { crc_kernel<crc32_update_table>(state); }

void BM_crc32_folding(benchmark::State& state) {
    // Without the instruction the benchmark is skipped with this message rather than failing, so
    // the other kernels still report.
    if (!crc32_folding_available()) {
        state.SkipWithError("no PCLMULQDQ on this processor");
        for (auto _ : state) {
        }
        return;
    }
    crc_kernel<crc32_update_folding>(state);
}

void BM_zlib_crc32(benchmark::State& state) {
    const std::vector<uint8_t>& data = source_of(size_t(state.range(0)));
    uLong crc = 0;
    for (auto _ : state) {
        crc = crc32(crc, data.data(), uInt(data.size()));
        benchmark::DoNotOptimize(crc);
    }
    count_bytes(state, data.size());
}

void BM_libdeflate_crc32(benchmark::State& state) {
    const std::vector<uint8_t>& data = source_of(size_t(state.range(0)));
    uint32_t crc = 0;
    for (auto _ : state) {
        crc = libdeflate_crc32(crc, data.data(), data.size());
        benchmark::DoNotOptimize(crc);
    }
    count_bytes(state, data.size());
}

void BM_memcpy(benchmark::State& state) {
    const std::vector<uint8_t>& data = source_of(size_t(state.range(0)));
    std::vector<uint8_t> target(data.size());
    for (auto _ : state) {
        std::memcpy(target.data(), data.data(), data.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    count_bytes(state, data.size());
}

void BM_memset(benchmark::State& state) {
    std::vector<uint8_t> target(size_t(state.range(0)));
    int value = 0;
    for (auto _ : state) {
        // The fill value steps 1, 2, …, 255, 0 between iterations, so no memset repeats the one
        // before it.
        std::memset(target.data(), ++value & 0xFF, target.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    count_bytes(state, target.size());
}

// Every benchmark runs at 256 KiB, a block, and at 64 MiB.
#define SIZES Arg(BLOCK_BYTES)->Arg(LARGE_BYTES)
BENCHMARK(BM_crc32_update)->SIZES;
BENCHMARK(BM_crc32_folding)->SIZES;
BENCHMARK(BM_crc32_table)->SIZES;
BENCHMARK(BM_libdeflate_crc32)->SIZES;
BENCHMARK(BM_zlib_crc32)->SIZES;
BENCHMARK(BM_memcpy)->SIZES;
BENCHMARK(BM_memset)->SIZES;

}  // namespace
