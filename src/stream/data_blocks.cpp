// Data blocks: each is framed by its length and a CRC-32, its payload is
// scrambled with the stream's 16-bit key, and under the scrambling it is a
// run-length stream. A block is checked before anything of it is used, then
// descrambled in place in the block work buffer and expanded straight into
// the destination DataBuffer.
#include <string.h>

#include "frame/frame.h"
#include "stream/stream.h"
#include "volumes/volumes.h"

namespace {

enum : uint8_t {
    RUN_LONG_FORM = 0x80,   // the count takes a second byte
    RUN_FILL = 0x40,        // one byte written count times, else literal bytes
    RUN_SHORT_COUNT = 0x3F,
    RUN_LONG_COUNT_HIGH = 0x1F,  // bit 5 is not part of a long count
};

// Reads exactly count bytes of the data section: false on a short read or a
// failure of the reader.
bool read_exactly(void* buffer, uint16_t count) {
    return read_data_section(buffer, count) == int32_t(count);
}

// Long runs go to the C library's memcpy and memset, which pick the fastest
// moves for the machine. Called inline, GCC knows a run holds at most 8,191
// bytes and writes them as rep movsq and rep stosq instead, at about half
// the speed; these two calls keep the size opaque to it.
#if defined(__GNUC__) && !defined(__clang__)
#define OPAQUE_TO_CALLERS __attribute__((noipa))
#else
#define OPAQUE_TO_CALLERS __attribute__((noinline))
#endif

OPAQUE_TO_CALLERS void copy_long_run(uint8_t* out, const uint8_t* in, uint32_t count) {
    memcpy(out, in, count);
}

OPAQUE_TO_CALLERS void fill_long_run(uint8_t* out, uint8_t value, uint32_t count) {
    memset(out, value, count);
}

// Short runs are the common case and a call of memcpy or memset per run costs
// more than the bytes themselves: while both the payload and the room have a
// whole stretch of SHORT_RUN_STRETCH bytes left, a short run is written as one
// fixed-size move or fill. The bytes behind the run that this writes lie
// inside the room and are overwritten by the runs that follow, or lie behind
// the decoded end, where nothing is data.
enum : uint32_t { SHORT_RUN_STRETCH = 64 };

void write_fill(uint8_t* out, uint8_t value, uint32_t count, uint32_t room_left) {
    if (count <= SHORT_RUN_STRETCH && room_left >= SHORT_RUN_STRETCH)
        memset(out, value, SHORT_RUN_STRETCH);
    else
        fill_long_run(out, value, count);
}

void write_literal(uint8_t* out, const uint8_t* in, uint32_t count, uint32_t room_left,
                   uint32_t payload_left) {
    if (count <= SHORT_RUN_STRETCH && room_left >= SHORT_RUN_STRETCH && payload_left >= SHORT_RUN_STRETCH)
        memcpy(out, in, SHORT_RUN_STRETCH);
    else
        copy_long_run(out, in, count);
}

// Subtracts the key from each of count little-endian words. On a
// little-endian host a word is loaded and stored as it is, which the compiler
// turns into vector subtractions; elsewhere it is put together byte by byte.
// In place and from one area to another are separate loops, so that the
// compiler sees that the areas of the second never overlap.
inline uint16_t subtract_key(uint16_t key, const uint8_t* word_bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint16_t word;
    memcpy(&word, word_bytes, 2);
#else
    uint16_t word = uint16_t(word_bytes[0] | word_bytes[1] << 8);
#endif
    return uint16_t(word - key);
}

inline void store_word(uint8_t* word_bytes, uint16_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(word_bytes, &word, 2);
#else
    word_bytes[0] = uint8_t(word);
    word_bytes[1] = uint8_t(word >> 8);
#endif
}

void descramble_in_place(uint16_t key, uint8_t* bytes, uint32_t words) {
    for (uint32_t i = 0; i < words; i++) store_word(bytes + 2 * i, subtract_key(key, bytes + 2 * i));
}

void descramble_apart(uint16_t key, const uint8_t* __restrict source, uint8_t* __restrict destination,
                      uint32_t words) {
    for (uint32_t i = 0; i < words; i++) store_word(destination + 2 * i, subtract_key(key, source + 2 * i));
}

}  // namespace

uint16_t descramble_words(uint16_t key, const uint8_t* source, uint8_t* destination, uint16_t n) {
    uint32_t words = n / 2u;
    if (source == destination)
        descramble_in_place(key, destination, words);
    else
        descramble_apart(key, source, destination, words);
    if (n % 2u != 0) destination[n - 1] = uint8_t(source[n - 1] - uint8_t(key));
    return n;
}

// Every run is checked against both ends before it is carried out: a control
// byte whose count byte, fill byte or literal bytes lie beyond the payload, or
// whose output would go beyond the room, makes the whole block invalid.
int32_t expand_runs(const uint8_t* source, uint8_t* destination, uint16_t length, uint32_t room) {
    uint32_t in = 0;
    uint32_t out = 0;
    while (in < length) {
        uint8_t control = source[in];
        uint32_t count;
        if (control & RUN_LONG_FORM) {
            if (length - in < 2) return -1;
            count = uint32_t(control & RUN_LONG_COUNT_HIGH) << 8 | source[in + 1];
            in += 2;
        } else {
            count = control & RUN_SHORT_COUNT;
            in += 1;
        }
        if (count > room - out) return -1;
        if (control & RUN_FILL) {
            if (in >= length) return -1;
            write_fill(destination + out, source[in], count, room - out);
            in += 1;
        } else {
            if (count > length - in) return -1;
            write_literal(destination + out, source + in, count, room - out, length - in);
            in += count;
        }
        out += count;
    }
    return int32_t(out);
}

int read_data_block(uint8_t* destination, uint32_t room, uint32_t* decoded) {
    uint8_t* block = run.data_stream.block_buffer;
    uint8_t length_bytes[2];
    int32_t got = read_data_section(length_bytes, 2);
    if (got == 0) return 0;
    if (got != 2) return record_error(MSG_FILE_IO_ERROR, nullptr);
    uint16_t length = uint16_t(length_bytes[0] | length_bytes[1] << 8);
    // The work buffer holds one payload of at most 16,384 bytes.
    if (length > BLOCK_BUFFER_SIZE) return record_error(MSG_DATA_FORMAT_ERROR, nullptr);

    uint32_t crc = crc32_update(length_bytes, 2, 0);
    if (length > 0 && !read_exactly(block, length)) return record_error(MSG_FILE_IO_ERROR, nullptr);
    crc = crc32_update(block, length, crc);
    uint8_t crc_bytes[4];
    if (!read_exactly(crc_bytes, 4)) return record_error(MSG_FILE_IO_ERROR, nullptr);
    uint32_t stored = uint32_t(crc_bytes[0]) | uint32_t(crc_bytes[1]) << 8 | uint32_t(crc_bytes[2]) << 16 |
                      uint32_t(crc_bytes[3]) << 24;
    if (stored != crc) return record_error(MSG_CRC_ERROR, nullptr);

    descramble_words(run.data_stream.key, block, block, length);
    int32_t expanded = expand_runs(block, destination, length, room);
    if (expanded < 0) return record_error(MSG_DATA_FORMAT_ERROR, nullptr);
    *decoded = uint32_t(expanded);
    return 1;
}

namespace {

uint32_t little_endian_u32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// read_data_block for a work: true with *decoded set when the whole block was
// there and passed every check, else false with the cursor where it was.
bool read_data_block_apart(DosStream* volume, uint8_t* destination, uint32_t room, uint32_t* decoded) {
    uint8_t* block = run.data_stream.block_buffer;
    const uint32_t block_start = run.data_cursor.position;
    uint8_t length_bytes[2];
    uint8_t crc_bytes[4];
    bool taken = read_data_section_apart(volume, length_bytes, 2) == 2;
    uint16_t length = uint16_t(length_bytes[0] | length_bytes[1] << 8);
    taken = taken && length <= BLOCK_BUFFER_SIZE;
    taken = taken && (length == 0 || read_data_section_apart(volume, block, length) == length);
    taken = taken && read_data_section_apart(volume, crc_bytes, 4) == 4;
    taken = taken && crc32_update(block, length, crc32_update(length_bytes, 2, 0)) == little_endian_u32(crc_bytes);
    int32_t expanded = -1;
    if (taken) {
        descramble_words(run.data_stream.key, block, block, length);
        expanded = expand_runs(block, destination, length, room);
    }
    if (expanded < 0) {
        run.data_cursor.position = block_start;
        return false;
    }
    *decoded = uint32_t(expanded);
    return true;
}

}  // namespace

int32_t fill_data_buffer_apart(DosStream* volume, uint8_t* destination, uint16_t room, bool* whole) {
    int32_t total = 0;
    uint32_t left = room;
    *whole = false;
    while (left >= BLOCK_BUFFER_SIZE) {
        uint32_t decoded = 0;
        if (!read_data_block_apart(volume, destination, left, &decoded)) return total;
        destination += decoded;
        left -= decoded;
        total += int32_t(decoded);
    }
    *whole = true;
    return total;
}

int32_t fill_data_buffer(uint8_t* destination, uint16_t room) {
    int32_t total = 0;
    uint32_t left = room;
    while (left >= BLOCK_BUFFER_SIZE) {
        uint32_t decoded = 0;
        int result = read_data_block(destination, left, &decoded);
        if (result == 0) return total;
        if (result < 0) return -1;
        destination += decoded;
        left -= decoded;
        total += int32_t(decoded);
    }
    return total;
}
