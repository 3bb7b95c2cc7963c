// The readers of the two sections of the current volume. Neither keeps the
// volume file open between calls: the operator may have to put another
// diskette into the same drive between two reads, so every call asks for the
// volume's diskette, opens, seeks, reads and closes again. The data reader
// joins the data sections of all volumes into one byte sequence.
#include "frame/frame.h"
#include "volumes/volumes.h"

namespace {

DisketteCode current_volume_code(void) {
    if (run.current_volume < 1 || run.current_volume > MAX_VOLUMES) return 0;
    return run.volume_codes[run.current_volume - 1];
}

uint32_t bytes_left(const SectionCursor* cursor) {
    return cursor->position < cursor->end ? cursor->end - cursor->position : 0;
}

// Opens the current volume and moves to the cursor's position: 0 or -1.
int open_at(const SectionCursor* cursor) {
    run.volume_file = stream_open(run.current_path, "rb");
    if (!run.volume_file) return record_error(MSG_CANNOT_OPEN, run.current_path);
    if (stream_seek(run.volume_file, cursor->position) != 0) {
        stream_close(run.volume_file);
        run.volume_file = nullptr;
        return record_error(MSG_FILE_IO_ERROR, nullptr);
    }
    return 0;
}

// Reads up to n bytes of the section behind the cursor and moves it on.
uint32_t read_from_cursor(SectionCursor* cursor, uint8_t* buffer, uint32_t n) {
    uint32_t left = bytes_left(cursor);
    uint32_t wanted = n < left ? n : left;
    uint32_t got = stream_read(run.volume_file, buffer, wanted);
    if (got > wanted) got = wanted;
    cursor->position += got;
    return got;
}

void close_volume(void) {
    stream_close(run.volume_file);
    run.volume_file = nullptr;
}

}  // namespace

int32_t read_message_section(void* buffer, uint16_t n) {
    SectionCursor* cursor = &run.message_cursor;
    if (cursor->position >= cursor->end) return 0;
    ensure_diskette(run.program_drive, current_volume_code());
    if (open_at(cursor) != 0) return -1;
    uint32_t got = read_from_cursor(cursor, static_cast<uint8_t*>(buffer), n);
    close_volume();
    return int32_t(got);
}

DosStream* open_data_section_apart(void) {
    const SectionCursor* cursor = &run.data_cursor;
    if (run.program_drive <= 1 || cursor->position >= cursor->end) return nullptr;
    DosStream* volume = stream_open(run.current_path, "rb");
    if (!volume) return nullptr;
    if (stream_seek(volume, cursor->position) != 0) {
        stream_close(volume);
        return nullptr;
    }
    return volume;
}

uint32_t read_data_section_apart(DosStream* volume, void* buffer, uint16_t n) {
    SectionCursor* cursor = &run.data_cursor;
    uint32_t left = bytes_left(cursor);
    uint32_t wanted = n < left ? n : left;
    uint32_t got = stream_read_apart(volume, buffer, wanted);
    if (got > wanted) got = wanted;
    cursor->position += got;
    return got;
}

int32_t read_data_section(void* buffer, uint16_t n) {
    SectionCursor* cursor = &run.data_cursor;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (cursor->position >= cursor->end) {
        if (next_volume() == 1) return 0;
    }
    ensure_diskette(run.program_drive, current_volume_code());
    if (open_at(cursor) != 0) return -1;
    uint32_t got = read_from_cursor(cursor, bytes, n);
    close_volume();
    if (got == n) return int32_t(got);

    // The volume ended inside the request (or its medium failed): the rest
    // comes from the start of the next volume's data section. Its validation
    // has just asked for its diskette.
    if (next_volume() == 1) return int32_t(got);
    if (open_at(cursor) != 0) return -1;
    uint32_t more = read_from_cursor(cursor, bytes + got, n - got);
    close_volume();
    return int32_t(got + more);
}
