// Shared by the benchmarks: sizes, test data and a byte count per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

constexpr size_t BLOCK_BYTES = 256 * 1024;
constexpr size_t LARGE_BYTES = 64 * 1024 * 1024;

// Deterministic bytes that no kernel can shortcut.
inline std::vector<uint8_t> random_bytes(size_t size, uint32_t seed) {
    std::mt19937_64 generator(seed);
    std::vector<uint8_t> bytes(size);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word = generator();
        for (int k = 0; k < 8; k++) bytes[i + k] = uint8_t(word >> (8 * k));
    }
    for (; i < size; i++) bytes[i] = uint8_t(generator());
    return bytes;
}

inline void count_bytes(benchmark::State& state, size_t bytes_per_iteration) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes_per_iteration));
}
