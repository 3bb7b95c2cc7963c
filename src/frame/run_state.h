// RunState: the one program-wide record. Every subsystem reaches it directly
// through `run`; nothing copies it around. It is plain data, all zero at start.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

// Catalogue entries, in the order of the catalogue table.
enum MessageId {
    MSG_NONE,  // no entry: what error_id holds until a failure is recorded
    MSG_TITLE,
    MSG_PROCESSED_ON,
    MSG_CREATING_DISKETTE,
    MSG_CREATING_FILES,
    MSG_DISKETTE_DONE,
    MSG_FILES_DONE,
    MSG_FILE_CREATED,
    MSG_PERCENT_DONE,
    MSG_NEEDS_VOLUME,
    MSG_READING_DATA,
    MSG_CONTINUE_YN,
    MSG_ERASE_WARNING_YN,
    MSG_COPY_NOTICE_YN,
    MSG_WORD_DISKETTE,
    MSG_WORD_FILE,
    MSG_INSERT_INTO_DRIVE,
    MSG_NEW_FORMATTED_DISKETTE,
    MSG_TARGET_DISKETTE,
    MSG_PROGRAM_DISKETTE,
    MSG_VOLUME_DISKETTE,
    MSG_CRC_ERROR,
    MSG_FILE_NOT_FOUND,
    MSG_FILE_IO_ERROR,
    MSG_CANNOT_OPEN,
    MSG_FILE_INVALID,
    MSG_DISKETTE_IO_ERROR,
    MSG_NEEDS_VOLUME_SAME_DIR,
    MSG_BAD_PARAMETER,
    MSG_TERMINATED_ON,
    MSG_NO_MEMORY,
    MSG_WRONG_DISKETTE,
    MSG_DATA_FORMAT_ERROR,
    MSG_WRONG_DISKETTE_TYPE,
    MSG_NO_AGREEMENT,
    MSG_MKDIR_FAILED,
    MSG_INPUT_FILES,
    MSG_COUNT
};

// The operator texts, one reference per entry; filled once at start.
struct MessageCatalogue {
    const char* texts[MSG_COUNT];
};

// The first byte of the decoded stream.
enum RunMode : uint8_t { RUN_MODE_DISKETTE_IMAGE = 1, RUN_MODE_MODULE = 2 };

// Position of one section of the current volume file.
struct SectionCursor {
    uint32_t size;      // the section's size as the trailer gives it
    uint32_t start;     // position of its first byte in the file
    uint32_t end;       // position just behind its last byte
    uint32_t position;  // next byte to be read; start <= position
};

// What the validation of a volume found of one of its CRCs.
enum CrcResult : uint8_t { CRC_NOT_REACHED, CRC_HOLDS, CRC_DIFFERS };

// One large buffer of decoded stream bytes.
struct DataBuffer {
    uint8_t* base;           // start of the buffer's memory; null while it does not exist
    uint8_t* read_position;  // next decoded byte to hand out
    uint8_t* end;            // one past the last decoded byte held
    uint16_t size;           // room given to the fill: allocated bytes less 1,024
};

enum { DATA_BUFFER_COUNT = 5, BLOCK_BUFFER_SIZE = 16384 };

// The blocks of the next batch decoded ahead, into the buffers the reader
// has used up, while it hands out the buffers behind them (data_stream.cpp).
struct DecodeAhead {
    DosStream* volume;  // the volume opened for the work that runs; null when none runs
    int16_t index;      // the buffer that work fills
    int16_t filled;     // buffers 0 to filled - 1 hold their blocks of the next batch
    bool stopped;       // a work stopped short: buffer filled holds decoded bytes so far
    bool whole;         // what the last work did: its buffer filled as a refill would
    int32_t decoded;    // and the bytes it decoded
};

// The decoded data stream that the run and the writers read.
struct DataStream {
    uint16_t key;                        // BlockKey, first word of the data section
    uint16_t second_word;                // second leading word; read and not used
    uint8_t* block_buffer;               // 16,384 bytes: one block payload at a time
    DataBuffer buffers[DATA_BUFFER_COUNT];  // 0 is the first buffer, 1-4 the extra ones
    int16_t extra_count;                 // extra buffers that exist, 0 to 4
    int16_t current_index;               // buffer that read_stream takes bytes from
    DecodeAhead ahead;
};

enum { MESSAGE_WINDOW_SIZE = 9216, MESSAGE_RECORD_LIMIT = 256 };

// The window over the message section.
struct MessageWindow {
    char* base;             // 9,216 bytes
    char* read_position;    // start of the next unread record
    char* end;              // one past the last byte read into the window
    uint8_t section_ended;  // 1 once a read of the section returned no bytes
    uint16_t pauses_passed; // PAUSE records waited at so far
};

enum { MAX_VOLUMES = 10, IO_BUFFER_SIZE = 16384, DATA_BUFFER_SIZE = 16384 };

// Room for the longest text composed into each buffer, so that none is ever cut
// inside a double-byte character or before its line end. A description names
// a file of up to 259 characters (36 bytes around it); a console or error text
// is at most 93 bytes around a DOS path of up to 259 characters or around such
// a description. A refused argument is shortened before it is shown.
enum { MESSAGE_BUFFER_SIZE = 512, DESCRIPTION_BUFFER_SIZE = 320 };
enum { DOS_PATH_SIZE = 260 };  // a DOS path of at most 259 characters and its NUL

struct RunState {
    // --- program frame
    char program_dir[259];      // program's drive (upper-cased) and directory up to the last "\"
    char program_name[256];     // program file name without directory and extension
    char version_text[6];       // "1.00D"
    char program_path[260];     // argument 0 exactly as passed
    uint8_t program_drive;      // 0 = A, 1 = B, 2 = C, ...
    uint8_t target_drive;       // drive of the target, or program_drive when it names none
    uint8_t* data_buffer;       // the writers' 16,384-byte working buffer
    char message_buffer[MESSAGE_BUFFER_SIZE];  // every composed console or log text, and error texts
    MessageId error_id;         // catalogue entry of the last failure recorded (see below)
    DosStream* log_file;        // the open debug log (only when debug_on)
    uint8_t drive_contents[2];  // DisketteCode believed in drive A, then B; 0 = nothing known
    char description_buffer[DESCRIPTION_BUFFER_SIZE];  // the diskette asked for by codes '0'-'9'
    char target_arg[260];       // the target argument as typed
    uint16_t debug_on;          // 1 when "/debug" was given
    uint16_t no_verify;         // 1 = write a diskette image without read-back verify

    // --- data volumes
    uint8_t volume_count;               // volumes in the set; 0 until a validated volume fixes it
    uint8_t current_volume;             // volume being validated or read, 1-based
    uint8_t volume_codes[MAX_VOLUMES];  // DisketteCode of each volume; 0 = not yet assigned
    char current_path[256];             // path of the current volume's file
    DosStream* volume_file;             // the volume file during one access
    SectionCursor message_cursor;       // current volume's message section
    SectionCursor data_cursor;          // current volume's data section
    uint32_t crc1, crc2;                // CRC1 and CRC2 as read from the current volume
    CrcResult crc1_result, crc2_result;  // what the last validation found of each
    uint32_t set_stamp;                 // the set's stamp; 0 until a validated volume fixes it
    uint8_t* io_buffer;                 // 16,384 bytes for the trailer and the CRC pass
    char* volume_paths[MAX_VOLUMES];    // 260-byte path buffer per volume
    char volume_names[MAX_VOLUMES][256];  // each volume's file name without directory

    // --- data stream
    DataStream data_stream;
    MessageWindow message_window;

    // --- message texts
    MessageCatalogue catalogue;
};

extern RunState run;

// Failures. An operation that can fail returns 0 when it has done its work and
// -1 when it has not; one that hands out bytes returns their count, or -1.
// Before it returns -1 it records the failure with record_error: the catalogue
// entry goes into error_id and its text, formatted with its argument, into
// message_buffer. The caller then stops the run with that text
// (stop_run(run.message_buffer)) or returns -1 in turn; a caller that goes on
// (the tool) decides by error_id and shows the text. An operation that ends
// the run itself where its Part says so records the failure the same way,
// through stop_with_error. Operations that answer a question rather than do
// work (a file found or not, the set at its end, names that can be built)
// return 1 or 0 as their declarations say and record nothing.

// The catalogue text of an entry.
inline const char* msg(MessageId id) { return run.catalogue.texts[id]; }
