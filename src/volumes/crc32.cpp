// The CRC-32 of the volumes and data blocks: reflected polynomial 0xEDB88320,
// start value 0 and no final inversion, so that a running value can be handed
// from one call to the next.
#include "volumes/crc32_internal.h"
#include "volumes/volumes.h"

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

}  // namespace

uint32_t crc32_update_table(const void* buffer, uint32_t length, uint32_t crc) {
    return crc_slicing_by_8(static_cast<const uint8_t*>(buffer), length, crc);
}

uint32_t crc32_update(const void* buffer, uint32_t length, uint32_t crc) {
    return crc32_update_table(buffer, length, crc);
}
