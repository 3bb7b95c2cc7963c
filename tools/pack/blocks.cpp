// Data blocks and the data section: the decoded stream cut into chunks, each
// chunk run-length coded, scrambled and framed by its length and CRC.
#include "pack/pack.h"

#include <algorithm>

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

// Each block is put together in place at the end of out: no copy of a
// payload is made on the way.
void append_blocks(uint16_t key, const uint8_t* data, size_t size, Bytes& out, size_t* longest_payload) {
    size_t position = 0;
    while (position < size) {
        size_t chunk = std::min(BLOCK_LIMIT, size - position);
        Bytes payload = encode_runs(data + position, chunk);
        // Data that does not compress grows by its run headers; give back as
        // many input bytes as the payload is over and try again.
        while (payload.size() > BLOCK_LIMIT) {
            chunk -= payload.size() - BLOCK_LIMIT;
            payload = encode_runs(data + position, chunk);
        }
        size_t block = out.size();
        put_u16(out, static_cast<uint16_t>(payload.size()));
        out.insert(out.end(), payload.begin(), payload.end());
        scramble_words(key, out.data() + block + 2, payload.size());
        put_u32(out, crc32_update(out.data() + block, static_cast<uint32_t>(2 + payload.size()), 0));
        *longest_payload = std::max(*longest_payload, payload.size());
        position += chunk;
    }
}

Bytes make_data_section(uint16_t key, const Bytes& decoded_stream) {
    Bytes section;
    // Even incompressible chunks grow by no more than a few header bytes.
    section.reserve(decoded_stream.size() + decoded_stream.size() / 512 + 64);
    put_u16(section, key);
    put_u16(section, 0);  // the second leading word: read by the program, never used
    size_t longest = 0;
    for (size_t group = 0; group < decoded_stream.size(); group += BLOCK_GROUP_SIZE)
        append_blocks(key, decoded_stream.data() + group, std::min(BLOCK_GROUP_SIZE, decoded_stream.size() - group),
                      section, &longest);
    return section;
}

}  // namespace pack
