// The records of a module stream: the module header behind the RunMode byte
// and the header of each file entry. A record's name is checked here, before
// anything is written under it: it must be a path relative to the target that
// stays inside it, whatever bytes the stream holds.
#include <string.h>

#include "files/files.h"
#include "frame/frame.h"
#include "stream/stream.h"

enum {
    SKIPPED_RECORD_SIZE = 15,   // one entry of the table behind a non-zero header flag
    RECORD_FIXED_SIZE = 13,     // attributes, size, date, time and reserved bytes
    RECORD_MIN_LENGTH = 14,     // the fixed fields and at least the name's zero byte
    RECORD_MAX_LENGTH = 255,
};

static_assert(RECORD_MAX_LENGTH - RECORD_FIXED_SIZE <= sizeof(FileRecord::name),
              "every name a record can hold fits FileRecord.name");

[[noreturn]] static void stop_on_damaged_record(void) { stop_with_error(MSG_DATA_FORMAT_ERROR, nullptr); }

// Reads exactly count header bytes. A failed refill stops with the stream's
// own text; a stream that ends inside a header means the module is damaged.
static void read_header_bytes(void* destination, uint16_t count) {
    int32_t delivered = read_stream(destination, count);
    if (delivered < 0) stop_run(run.message_buffer);
    if (delivered != count) stop_on_damaged_record();
}

static uint16_t little_endian_u16(const uint8_t* bytes) {
    return (uint16_t)(bytes[0] | (bytes[1] << 8));
}

static uint32_t little_endian_u32(const uint8_t* bytes) {
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
           ((uint32_t)bytes[3] << 24);
}

void read_module_header(void) {
    uint8_t flag[2];
    read_header_bytes(flag, sizeof flag);
    if (little_endian_u16(flag) == 0) return;

    uint8_t count = 0;
    read_header_bytes(&count, 1);
    // The count is a signed byte: 128 to 255 are negative and skip nothing.
    int entries = (int8_t)count;
    uint8_t skipped[SKIPPED_RECORD_SIZE];
    for (int i = 0; i < entries; ++i) read_header_bytes(skipped, sizeof skipped);
}

// Second bytes of code page 932 double-byte characters.
static bool is_trail_byte(uint8_t byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// Bytes that no DOS name holds. ':' is among them, so no name carries a drive.
static bool is_forbidden_name_byte(uint8_t byte) {
    return byte < 0x20 || (byte != 0 && strchr("<>\"/|?*:", byte) != nullptr);
}

static bool is_dot_component(const uint8_t* start, size_t length) {
    return (length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.');
}

// A name is a relative path of non-empty components between single
// separators, none of them "." or "..", made of whole characters and no
// forbidden byte. Walked character by character: the second byte of a
// double-byte character (5Ch and 7Ch among them) is part of its character,
// never a separator or a forbidden byte.
static bool record_name_is_safe(const char* name) {
    const uint8_t* cursor = (const uint8_t*)name;
    for (;;) {
        const uint8_t* start = cursor;
        while (*cursor != '\0' && *cursor != '\\') {
            if (cp932_is_lead_byte(*cursor)) {
                if (!is_trail_byte(cursor[1])) return false;  // a broken character
                cursor += 2;
            } else {
                if (is_forbidden_name_byte(*cursor)) return false;
                cursor += 1;
            }
        }
        size_t length = (size_t)(cursor - start);
        // An empty component: a name from the root, two separators in a row, a
        // trailing separator, or no name at all.
        if (length == 0 || is_dot_component(start, length)) return false;
        if (*cursor == '\0') return true;
        ++cursor;
    }
}

int read_file_record(FileRecord* record) {
    uint8_t length = 0;
    int32_t delivered = read_stream(&length, 1);
    if (delivered < 0) stop_run(run.message_buffer);
    if (delivered == 0) return 0;  // the module ends behind the last file
    if (length < RECORD_MIN_LENGTH) stop_on_damaged_record();

    uint8_t header[RECORD_MAX_LENGTH];
    read_header_bytes(header, length);
    const uint8_t* name = header + RECORD_FIXED_SIZE;
    const uint8_t* name_end = (const uint8_t*)memchr(name, 0, length - RECORD_FIXED_SIZE);
    if (name_end == nullptr) stop_on_damaged_record();  // the zero byte must lie inside L

    record->length = length;
    record->attributes = header[0];
    record->size = (int32_t)little_endian_u32(header + 1);
    record->date = little_endian_u16(header + 5);
    record->time = little_endian_u16(header + 7);
    memcpy(record->name, name, (size_t)(name_end - name) + 1);
    if (record->size < 0 || !record_name_is_safe(record->name)) stop_on_damaged_record();
    return 1;
}
