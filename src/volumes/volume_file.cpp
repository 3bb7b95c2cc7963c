// The volume file: header, message section, data section and trailer, found
// from the end of the file, and its validation. One reading of the file feeds
// both CRCs: the running value at the header is CRC1 and the same value goes
// on to the trailer's own CRC for CRC2.
#include <string.h>

#include "frame/frame.h"
#include "volumes/volumes.h"

namespace {

enum : uint32_t {
    HEADER_SIZE = 10,
    TRAILER_SIZE = 12,
    CONTAINER_OVERHEAD = HEADER_SIZE + TRAILER_SIZE,
    FIND_ATTRIBUTES = DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM,
};

uint32_t load_u32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// Every failure of the validation ends here: the file is closed at once, so
// that a caller that goes on (the tool) leaves nothing open behind it.
int fail_volume(MessageId id, const char* argument) {
    if (run.volume_file) {
        stream_close(run.volume_file);
        run.volume_file = nullptr;
    }
    return record_error(id, argument);
}

int fail_io(void) { return fail_volume(MSG_FILE_IO_ERROR, nullptr); }

void close_volume_file(void) {
    stream_close(run.volume_file);
    run.volume_file = nullptr;
}

// Reads count bytes at position into io_buffer; 0, or -1 on a failed seek or
// a short read.
int read_at(uint32_t position, uint32_t count) {
    if (stream_seek(run.volume_file, position) != 0) return -1;
    return stream_read(run.volume_file, run.io_buffer, count) == count ? 0 : -1;
}

DisketteCode current_volume_code(void) {
    if (run.current_volume < 1 || run.current_volume > MAX_VOLUMES) return 0;
    return run.volume_codes[run.current_volume - 1];
}

struct VolumeLayout {
    uint32_t file_size;     // S
    uint32_t header_at;     // H
    uint32_t stored_crc1;
    uint32_t stored_crc2;
};

// The CRC pass: one reading from position 0, chunk by chunk. CRC1 is compared
// once the running value has taken in the prefix [0, H); the same value goes on
// up to S - 4 and is compared with CRC2. A read that delivers nothing before
// either point has been reached means the file ends early: it ends the pass
// with an error rather than reading on forever.
int run_crc_pass(const VolumeLayout* layout) {
    const uint32_t crc2_end = layout->file_size - 4;
    uint32_t crc = 0;
    uint32_t counted = 0;
    bool crc1_checked = false;
    if (stream_seek(run.volume_file, 0) != 0) return fail_io();
    for (;;) {
        uint32_t n = stream_read(run.volume_file, run.io_buffer, IO_BUFFER_SIZE);
        if (n > IO_BUFFER_SIZE) return fail_io();
        uint32_t used = 0;
        if (!crc1_checked) {
            uint32_t before_header = layout->header_at - counted;
            if (n < before_header) {
                if (n == 0) return fail_io();
                crc = crc32_update(run.io_buffer, n, crc);
                counted += n;
                continue;
            }
            crc = crc32_update(run.io_buffer, before_header, crc);
            counted = layout->header_at;
            used = before_header;
            crc1_checked = true;
            run.crc1_result = crc == layout->stored_crc1 ? CRC_HOLDS : CRC_DIFFERS;
            if (run.crc1_result == CRC_DIFFERS) return fail_volume(MSG_CRC_ERROR, nullptr);
        }
        uint32_t left_in_chunk = n - used;
        uint32_t wanted = crc2_end - counted;
        uint32_t take = left_in_chunk < wanted ? left_in_chunk : wanted;
        crc = crc32_update(run.io_buffer + used, take, crc);
        counted += take;
        if (counted == crc2_end) break;
        if (n == 0) return fail_io();
    }
    run.crc2_result = crc == layout->stored_crc2 ? CRC_HOLDS : CRC_DIFFERS;
    if (run.crc2_result == CRC_DIFFERS) return fail_volume(MSG_CRC_ERROR, nullptr);
    return 0;
}

// Steps 5 and 6: the trailer from the end of the file, the positions it
// implies, and the stored CRC1. Sizes that leave no room for the header and
// trailer (or that wrap around 32 bits) are refused before anything else is
// read.
int read_layout(VolumeLayout* layout) {
    const uint32_t size = layout->file_size;
    if (size < TRAILER_SIZE) return fail_io();
    if (read_at(size - TRAILER_SIZE, TRAILER_SIZE) != 0) return fail_io();
    uint32_t message_size = load_u32(run.io_buffer);
    uint32_t data_size = load_u32(run.io_buffer + 4);
    layout->stored_crc2 = load_u32(run.io_buffer + 8);
    uint64_t needed = uint64_t(message_size) + data_size + CONTAINER_OVERHEAD;
    if (needed > size) return fail_io();
    uint32_t header_at = size - uint32_t(needed);
    layout->header_at = header_at;

    uint32_t message_start = header_at + HEADER_SIZE;
    uint32_t data_start = message_start + message_size;
    run.message_cursor = SectionCursor{message_size, message_start, data_start, message_start};
    run.data_cursor = SectionCursor{data_size, data_start, size - TRAILER_SIZE, data_start};

    if (read_at(header_at, 4) != 0) return fail_io();
    layout->stored_crc1 = load_u32(run.io_buffer);
    run.crc1 = layout->stored_crc1;
    run.crc2 = layout->stored_crc2;
    return 0;
}

// Steps 8 to 10: the volume's place in the set. The count and the stamp are
// taken from the first volume that has them; later volumes must agree.
int check_membership(uint32_t header_at, const char* path) {
    if (read_at(header_at + 4, 2) != 0) return fail_io();
    uint8_t number = run.io_buffer[0];
    uint8_t count = run.io_buffer[1];
    if (number != run.current_volume) return fail_volume(MSG_FILE_INVALID, run.current_path);
    if (run.volume_count == 0)
        run.volume_count = count;
    else if (count != run.volume_count)
        return fail_volume(MSG_FILE_INVALID, run.current_path);

    if (read_at(header_at + 6, 4) != 0) return fail_io();
    uint32_t stamp = load_u32(run.io_buffer);
    if (run.set_stamp == 0) {
        run.set_stamp = stamp;
    } else if (stamp != run.set_stamp) {
        close_volume_file();
        if (run.debug_on) {
            char line[320];
            text_format(line, sizeof line, "File %s(%u of %u) opened\n", path,
                        unsigned(run.current_volume), unsigned(run.volume_count));
            log_line(line);
        }
        return fail_volume(MSG_FILE_INVALID, run.current_path);
    }
    return 0;
}

void log_volume_opened(const char* path) {
    if (!run.debug_on) return;
    char line[320];
    text_format(line, sizeof line, "File %s(%u of %u) opened\n", path,
                unsigned(run.current_volume), unsigned(run.volume_count));
    log_line(line);
    const SectionCursor& data = run.data_cursor;
    const SectionCursor& message = run.message_cursor;
    text_format(line, sizeof line, "data:%lu(%lu-%lu), msg:%lu(%lu-%lu), time:%lu\n",
                (unsigned long)data.size, (unsigned long)data.start, (unsigned long)data.end,
                (unsigned long)message.size, (unsigned long)message.start,
                (unsigned long)message.end, (unsigned long)run.set_stamp);
    log_line(line);
}

}  // namespace

int validate_volume(const char* path) {
    // The section readers open current_path again later: a path that would be
    // cut short there is refused here, so that no other file is ever read.
    run.crc1_result = CRC_NOT_REACHED;
    run.crc2_result = CRC_NOT_REACHED;
    if (strlen(path) >= sizeof run.current_path) return fail_volume(MSG_CANNOT_OPEN, path);
    text_copy(run.current_path, sizeof run.current_path, path);
    ensure_diskette(run.program_drive, current_volume_code());

    run.volume_file = stream_open(path, "rb");
    if (!run.volume_file) return fail_volume(MSG_CANNOT_OPEN, path);
    // The run never writes over the set it reads, whatever a module holds.
    platform_protect_file(path);
    DosFindResult found;
    if (dos_find_first(path, FIND_ATTRIBUTES, &found) != 0)
        return fail_volume(MSG_FILE_NOT_FOUND, path);

    VolumeLayout layout{};
    layout.file_size = found.size;
    if (read_layout(&layout) != 0) return -1;
    if (run_crc_pass(&layout) != 0) return -1;
    if (check_membership(layout.header_at, path) != 0) return -1;
    close_volume_file();
    log_volume_opened(path);
    return 0;
}
