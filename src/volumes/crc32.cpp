// The CRC-32 of the volumes and data blocks: reflected polynomial 0xEDB88320,
// start value 0 and no final inversion, so that a running value can be handed
// from one call to the next.
#include "volumes/crc32_internal.h"
#include "volumes/volumes.h"

// The folding kernel exists where the compiler can target PCLMULQDQ; every
// other build (a 16-bit one among them) has the table alone.
#if defined(__x86_64__)
#define CRC32_HAS_FOLDING 1
#include <immintrin.h>
#else
#define CRC32_HAS_FOLDING 0
#endif

namespace {

const uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;

// Slice k holds the effect of a byte that still has k zero bytes behind it;
// slice 0 is the standard table (entry 1 = 0x77073096, entry 255 = 0x2D02EF8D).
struct CrcTables {
    uint32_t slice[8][256];
};

constexpr CrcTables build_crc_tables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; bit++)
            value = (value >> 1) ^ ((value & 1) ? CRC32_POLYNOMIAL : 0);
        tables.slice[0][i] = value;
    }
    for (int k = 1; k < 8; k++)
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t previous = tables.slice[k - 1][i];
            tables.slice[k][i] = (previous >> 8) ^ tables.slice[0][previous & 0xFF];
        }
    return tables;
}

constexpr CrcTables crc_tables = build_crc_tables();
static_assert(crc_tables.slice[0][1] == 0x77073096u);
static_assert(crc_tables.slice[0][255] == 0x2D02EF8Du);

uint32_t load_u32_le(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

uint32_t crc_bytewise(const uint8_t* bytes, uint32_t length, uint32_t crc) {
    for (uint32_t i = 0; i < length; i++)
        crc = (crc >> 8) ^ crc_tables.slice[0][(crc ^ bytes[i]) & 0xFF];
    return crc;
}

// Eight bytes per step: the running value is folded into the first four, and
// each byte looks up the slice for its distance from the end of the group.
uint32_t crc_slicing_by_8(const uint8_t* bytes, uint32_t length, uint32_t crc) {
    const CrcTables& t = crc_tables;
    while (length >= 8) {
        uint32_t low = load_u32_le(bytes) ^ crc;
        uint32_t high = load_u32_le(bytes + 4);
        crc = t.slice[7][low & 0xFF] ^ t.slice[6][(low >> 8) & 0xFF] ^
              t.slice[5][(low >> 16) & 0xFF] ^ t.slice[4][low >> 24] ^
              t.slice[3][high & 0xFF] ^ t.slice[2][(high >> 8) & 0xFF] ^
              t.slice[1][(high >> 16) & 0xFF] ^ t.slice[0][high >> 24];
        bytes += 8;
        length -= 8;
    }
    return crc_bytewise(bytes, length, crc);
}

// Below this the table is as quick as setting up the four lanes, and the
// folding kernel needs its first 64 bytes whole.
const uint32_t FOLDING_MINIMUM_LENGTH = 64;

#if CRC32_HAS_FOLDING

// Constants of the folding kernel, derived here from the polynomial rather
// than copied as bare numbers. In the reflected domain a 128-bit lane that
// stands n bits ahead of the point it is folded onto is multiplied by x^n mod P,
// bit-reversed into 32 bits and moved up one place (33 bits in all).
const uint64_t CRC32_POLYNOMIAL_FULL = 0x104C11DB7ull;  // x^32 + ... + 1, normal order

constexpr uint32_t x_power_mod_p(uint32_t exponent) {
    uint64_t remainder = 1;
    for (uint32_t i = 0; i < exponent; i++) {
        remainder <<= 1;
        if (remainder & (1ull << 32)) remainder ^= CRC32_POLYNOMIAL_FULL;
    }
    return uint32_t(remainder);
}

constexpr uint64_t reverse_bits(uint64_t value, int width) {
    uint64_t reversed = 0;
    for (int i = 0; i < width; i++) reversed |= ((value >> i) & 1) << (width - 1 - i);
    return reversed;
}

constexpr uint64_t fold_constant(uint32_t distance_in_bits) {
    return reverse_bits(x_power_mod_p(distance_in_bits), 32) << 1;
}

// floor(x^64 / P), the Barrett multiplier, reversed into 33 bits: long
// division with a 33-bit window over the dividend, one quotient bit a step.
constexpr uint64_t barrett_quotient() {
    uint64_t window = 1ull << 32;  // the top 33 bits of x^64
    uint64_t quotient = 0;
    for (int bit = 32; bit >= 0; bit--) {
        if (window & (1ull << 32)) {
            quotient |= 1ull << bit;
            window ^= CRC32_POLYNOMIAL_FULL;
        }
        window <<= 1;
    }
    return reverse_bits(quotient, 33);
}

// Lanes are 4 x 128 bits apart in the main loop and 128 bits apart when the
// four are merged; the 32 is the width of the CRC itself. In reflected order
// a lane's low 64 bits carry the higher powers, so they travel the farther
// distance.
constexpr uint64_t FOLD_4_LOW_HALF = fold_constant(4 * 128 + 32);
constexpr uint64_t FOLD_4_HIGH_HALF = fold_constant(4 * 128 - 32);
constexpr uint64_t FOLD_1_LOW_HALF = fold_constant(128 + 32);
constexpr uint64_t FOLD_1_HIGH_HALF = fold_constant(128 - 32);
constexpr uint64_t FOLD_64_TO_32 = fold_constant(64);
constexpr uint64_t BARRETT_QUOTIENT = barrett_quotient();
constexpr uint64_t POLYNOMIAL_REVERSED = reverse_bits(CRC32_POLYNOMIAL_FULL, 33);
static_assert(POLYNOMIAL_REVERSED == 0x1DB710641ull);
static_assert(BARRETT_QUOTIENT == 0x1F7011641ull);

// Moves a lane forward onto the data that lies the constants' distance ahead:
// its low half times the first constant, its high half times the second.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold_lane(__m128i lane, __m128i constants,
                                                                   __m128i onto) {
    __m128i low_product = _mm_clmulepi64_si128(lane, constants, 0x00);
    __m128i high_product = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low_product, high_product), onto);
}

// Reduces the last 128-bit lane to 64 bits, then 32, then takes the remainder
// by Barrett reduction.
__attribute__((target("pclmul,sse4.1"))) inline uint32_t reduce_lane(__m128i lane) {
    const __m128i low_32_of_each_half = _mm_setr_epi32(-1, 0, -1, 0);
    __m128i by_one = _mm_set_epi64x(FOLD_1_HIGH_HALF, FOLD_1_LOW_HALF);
    __m128i folded = _mm_xor_si128(_mm_srli_si128(lane, 8), _mm_clmulepi64_si128(lane, by_one, 0x10));

    __m128i to_32 = _mm_set_epi64x(0, FOLD_64_TO_32);
    folded = _mm_xor_si128(_mm_srli_si128(folded, 4),
                           _mm_clmulepi64_si128(_mm_and_si128(folded, low_32_of_each_half), to_32, 0x00));

    __m128i barrett = _mm_set_epi64x(BARRETT_QUOTIENT, POLYNOMIAL_REVERSED);
    __m128i estimate = _mm_clmulepi64_si128(_mm_and_si128(folded, low_32_of_each_half), barrett, 0x10);
    __m128i product = _mm_clmulepi64_si128(_mm_and_si128(estimate, low_32_of_each_half), barrett, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(folded, product), 1));
}

// The running value is the CRC register itself (no inversion on either side),
// so it goes straight into the first lane. Needs at least 64 bytes.
__attribute__((target("pclmul,sse4.1"))) uint32_t crc_folding(const uint8_t* bytes, uint32_t length,
                                                              uint32_t crc) {
    const __m128i* blocks = reinterpret_cast<const __m128i*>(bytes);
    __m128i lane0 = _mm_xor_si128(_mm_loadu_si128(blocks + 0), _mm_cvtsi32_si128(int(crc)));
    __m128i lane1 = _mm_loadu_si128(blocks + 1);
    __m128i lane2 = _mm_loadu_si128(blocks + 2);
    __m128i lane3 = _mm_loadu_si128(blocks + 3);
    blocks += 4;
    length -= 64;

    __m128i by_four = _mm_set_epi64x(FOLD_4_HIGH_HALF, FOLD_4_LOW_HALF);
    while (length >= 64) {
        lane0 = fold_lane(lane0, by_four, _mm_loadu_si128(blocks + 0));
        lane1 = fold_lane(lane1, by_four, _mm_loadu_si128(blocks + 1));
        lane2 = fold_lane(lane2, by_four, _mm_loadu_si128(blocks + 2));
        lane3 = fold_lane(lane3, by_four, _mm_loadu_si128(blocks + 3));
        blocks += 4;
        length -= 64;
    }

    __m128i by_one = _mm_set_epi64x(FOLD_1_HIGH_HALF, FOLD_1_LOW_HALF);
    __m128i lane = fold_lane(lane0, by_one, lane1);
    lane = fold_lane(lane, by_one, lane2);
    lane = fold_lane(lane, by_one, lane3);
    while (length >= 16) {
        lane = fold_lane(lane, by_one, _mm_loadu_si128(blocks));
        blocks += 1;
        length -= 16;
    }
    return crc_slicing_by_8(reinterpret_cast<const uint8_t*>(blocks), length, reduce_lane(lane));
}

#else

uint32_t crc_folding(const uint8_t* bytes, uint32_t length, uint32_t crc) {
    return crc_slicing_by_8(bytes, length, crc);
}

#endif

}  // namespace

// Only the platform knows the processor it runs on.
bool crc32_folding_available(void) {
#if CRC32_HAS_FOLDING
    return platform_has_carryless_multiply();
#else
    return false;
#endif
}

uint32_t crc32_update_folding(const void* buffer, uint32_t length, uint32_t crc) {
    if (length < FOLDING_MINIMUM_LENGTH) return crc32_update_table(buffer, length, crc);
    return crc_folding(static_cast<const uint8_t*>(buffer), length, crc);
}

uint32_t crc32_update_table(const void* buffer, uint32_t length, uint32_t crc) {
    return crc_slicing_by_8(static_cast<const uint8_t*>(buffer), length, crc);
}

uint32_t crc32_update(const void* buffer, uint32_t length, uint32_t crc) {
    if (length >= FOLDING_MINIMUM_LENGTH && crc32_folding_available())
        return crc_folding(static_cast<const uint8_t*>(buffer), length, crc);
    return crc32_update_table(buffer, length, crc);
}
