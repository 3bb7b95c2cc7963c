// Module extraction: each file entry of the module stream becomes a file under
// the target the operator named, with its directories, contents, date, time
// and attributes.
#include <string.h>

#include "files/files.h"
#include "frame/frame.h"
#include "stream/stream.h"

enum {
    JOINED_PATH_SIZE = 260,  // a DOS path of at most 259 characters
    CHUNK_SIZE = 16384,      // the size of data_buffer
    DOS_ACCESS_READ_WRITE = 2,
};

static_assert((int)CHUNK_SIZE <= (int)DATA_BUFFER_SIZE, "a chunk fits the writers' buffer");

// True when the last character of text is the single-byte character ch. The
// text is walked character by character, so the second byte 5Ch of a
// double-byte character (as in a directory named "表") is not taken for "\".
static bool last_character_is(const char* text, char ch) {
    const char* last = nullptr;
    for (const char* cursor = text; *cursor != '\0';) {
        last = cursor;
        bool double_byte = cp932_is_lead_byte((uint8_t)cursor[0]) && cursor[1] != '\0';
        cursor += double_byte ? 2 : 1;
    }
    return last != nullptr && last[0] == ch && last[1] == '\0';
}

int join_target_path(const char* name, char* out, size_t size) {
    const char* target = run.target_arg;
    const char* separator = "\\";
    if (target[0] == '\0' || last_character_is(target, ':') || last_character_is(target, '\\')) {
        separator = "";
    }
    size_t needed = strlen(target) + strlen(separator) + strlen(name);
    if (needed >= size || needed >= JOINED_PATH_SIZE) return -1;
    text_format(out, size, "%s%s%s", target, separator, name);
    return 0;
}

int set_file_stamp(const char* path, uint8_t attributes, uint16_t dos_date, uint16_t dos_time) {
    char absolute[JOINED_PATH_SIZE];
    if (dos_absolute_path(path, absolute, sizeof absolute) != 0) return -1;
    int handle = dos_open_handle(absolute, DOS_ACCESS_READ_WRITE);
    if (handle < 0) return -1;
    if (dos_set_file_time(handle, dos_date, dos_time) != 0) {
        dos_close_handle(handle);  // no handle is left open behind a failure
        return -1;
    }
    if (dos_close_handle(handle) != 0) return -1;
    // The attributes come last: with read-only set, the open above would fail.
    if (dos_set_attributes(absolute, attributes) != 0) return -1;
    return 0;
}

// The file being written is closed before the run stops: what reached it
// stays, and it is not left open while the stop writes the log (which may ask
// for the program diskette in the same drive).
[[noreturn]] static void stop_writing_file(DosStream* file) {
    if (file != nullptr) stream_close(file);
    stop_with_error(MSG_FILE_IO_ERROR, nullptr);
}

// True when the target lies on the floppy drive the volume files are read
// from: a refill of the stream then asks for a volume diskette in the very
// drive that holds the target.
static bool target_shares_volume_drive(void) {
    return run.target_drive <= 1 && run.target_drive == run.program_drive;
}

// Copies the file's contents from the stream in chunks of data_buffer's size.
// Each chunk is read before it is written. When the target shares the drive
// with the volumes and the read will refill the stream, the file is closed
// first (the refill asks for a volume diskette), and the target diskette is
// asked for again before the file is reopened for appending (as bytes, not
// as text, whose line ends a system may change): no file is ever
// open on the target while another diskette is in its drive.
static void copy_contents(DosStream* file, const char* path, int32_t size) {
    int32_t remaining = size;
    while (remaining > 0) {
        uint16_t chunk = (uint16_t)(remaining <= CHUNK_SIZE ? remaining : CHUNK_SIZE);
        if (target_shares_volume_drive() && buffered_stream_bytes() < chunk) {
            stream_close(file);
            file = nullptr;
        }
        if (read_stream(run.data_buffer, chunk) != chunk) stop_writing_file(file);
        if (file == nullptr) {
            ensure_diskette(run.target_drive, 'T');
            file = stream_open(path, "ab");
            if (file == nullptr) stop_writing_file(nullptr);
        }
        if (stream_write(file, run.data_buffer, chunk) != chunk) stop_writing_file(file);
        remaining -= CHUNK_SIZE;
    }
    // Every write above was checked; the result of closing is not examined.
    stream_close(file);
}

void skip_file_contents(int32_t size) {
    for (int32_t remaining = size; remaining > 0; remaining -= CHUNK_SIZE) {
        uint16_t chunk = (uint16_t)(remaining <= CHUNK_SIZE ? remaining : CHUNK_SIZE);
        if (read_stream(run.data_buffer, chunk) != chunk) stop_with_error(MSG_FILE_IO_ERROR, nullptr);
    }
}

// One file of the module: its directories, the file, its contents (or, for a
// check, the contents read past and the file left empty), its stamp and
// attributes.
static void extract_file(const char* path, const FileRecord* record, bool with_contents) {
    ensure_diskette(run.target_drive, 'T');
    make_directories(path);
    DosStream* file = stream_open(path, "wb");
    if (file == nullptr) stop_with_error(MSG_CANNOT_OPEN, path);
    if (with_contents) {
        copy_contents(file, path, record->size);
    } else {
        stream_close(file);
        skip_file_contents(record->size);
    }
    if (set_file_stamp(path, record->attributes, record->date, record->time) != 0) {
        stop_with_error(MSG_FILE_IO_ERROR, nullptr);
    }
    if (!with_contents) return;
    text_format(run.message_buffer, sizeof run.message_buffer, msg(MSG_FILE_CREATED), path,
                (long)record->size);
    print_and_log(run.message_buffer);
}

// The record's name joined to the target. A path DOS cannot hold is refused
// before anything of the file is written; the message names the file as the
// module does.
static void join_record_path(const FileRecord* record, char* path, size_t size) {
    if (join_target_path(record->name, path, size) != 0) stop_with_error(MSG_CANNOT_OPEN, record->name);
}

static void extract_records(bool with_contents) {
    // Below the target the operator named, nothing is written through a
    // link that the folder already holds.
    platform_set_target(run.target_arg);
    read_module_header();
    ensure_diskette(run.target_drive, 'T');
    if (with_contents) print_and_log(msg(MSG_CREATING_FILES));

    FileRecord record;
    char path[JOINED_PATH_SIZE];
    while (read_file_record(&record)) {
        join_record_path(&record, path, sizeof path);
        extract_file(path, &record, with_contents);
    }
    if (with_contents) print_and_log(msg(MSG_FILES_DONE));
}

void extract_module(void) { extract_records(true); }

void check_module(void) { extract_records(false); }
