// Data blocks and the data section: the decoded stream cut into chunks, each
// chunk run-length coded, scrambled and framed by its length and CRC.
#include "pack/pack.h"

#include "volumes/volumes.h"

namespace pack {

namespace {

// The reader holds one payload in a 16,384-byte work buffer and takes a block
// only while 16,384 bytes of room are left, so both sizes are capped there.
const size_t BLOCK_LIMIT = 16384;

void put_u16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

Bytes make_block(uint16_t key, const Bytes& encoded_payload) {
    Bytes block;
    block.reserve(encoded_payload.size() + 6);
    put_u16(block, static_cast<uint16_t>(encoded_payload.size()));
    block.insert(block.end(), encoded_payload.begin(), encoded_payload.end());
    scramble_words(key, block.data() + 2, encoded_payload.size());
    uint32_t crc = crc32_update(block.data(), static_cast<uint32_t>(block.size()), 0);
    put_u32(block, crc);
    return block;
}

// Each block is put together in place at the end of the section: no copy of
// a payload is made on the way.
Bytes make_data_section(uint16_t key, const Bytes& decoded_stream) {
    Bytes section;
    // Even incompressible chunks grow by no more than a few header bytes.
    section.reserve(decoded_stream.size() + decoded_stream.size() / 512 + 64);
    put_u16(section, key);
    put_u16(section, 0);  // the second leading word: read by the program, never used

    size_t position = 0;
    while (position < decoded_stream.size()) {
        size_t chunk = std::min(BLOCK_LIMIT, decoded_stream.size() - position);
        Bytes payload = encode_runs(decoded_stream.data() + position, chunk);
        // Data that does not compress grows by its run headers; give back as
        // many input bytes as the payload is over and try again.
        while (payload.size() > BLOCK_LIMIT) {
            chunk -= payload.size() - BLOCK_LIMIT;
            payload = encode_runs(decoded_stream.data() + position, chunk);
        }
        size_t block = section.size();
        put_u16(section, static_cast<uint16_t>(payload.size()));
        section.insert(section.end(), payload.begin(), payload.end());
        scramble_words(key, section.data() + block + 2, payload.size());
        put_u32(section, crc32_update(section.data() + block, static_cast<uint32_t>(2 + payload.size()), 0));
        position += chunk;
    }
    return section;
}

}  // namespace pack
