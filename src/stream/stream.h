// Data stream: data blocks, the decoded-data buffers and read_stream, and the
// message records of the prologue and epilogue.
#pragma once

#include "frame/run_state.h"

uint16_t descramble_words(uint16_t key, const uint8_t* source, uint8_t* destination, uint16_t n);
// Expands length payload bytes into destination, writing at most room bytes.
// Returns the number of decoded bytes, or -1 when a run reaches past the
// payload or past the room (nothing is read or written outside either).
int32_t expand_runs(const uint8_t* source, uint8_t* destination, uint16_t length, uint32_t room);
// Reads the next block of the data section, checks it and decodes it into
// destination, writing at most room bytes: 1 with *decoded set, 0 at the end
// of the data, or -1.
int read_data_block(uint8_t* destination, uint32_t room, uint32_t* decoded);
// Decodes the blocks that follow into destination while a whole block payload
// still has room: the decoded count (0 at the end of the data), or -1.
int32_t fill_data_buffer(uint8_t* destination, uint16_t room);
// fill_data_buffer for a work beside the reader: the blocks read through
// volume (open_data_section_apart) within the current volume's data section,
// nothing recorded, printed or asked. Stops in front of the first block it
// cannot take whole from there or that fails a check, the data cursor back
// at that block's start, so that fill_data_buffer, continuing behind the
// bytes decoded so far, meets it again the ordinary way. *whole when it
// filled the buffer as fill_data_buffer would have.
int32_t fill_data_buffer_apart(DosStream* volume, uint8_t* destination, uint16_t room, bool* whole);

// The room a fill of a data buffer is given at most: a block that decodes to
// more is refused wherever it stands.
enum : uint32_t { LARGEST_BUFFER_ROOM = 64512 - 1024 };

// Each 0, or -1 with the failure recorded.
int open_data_stream(void);
int add_data_buffers(void);
// The blocks without the stream's buffers, for a caller that checks them one
// by one with read_data_block: the block work buffer and the key, read from
// the data section's two leading words as open_data_stream reads them.
int open_block_reader(void);
// Up to n decoded bytes: the count (fewer only at the end of the stream), or -1.
int32_t read_stream(void* destination, uint16_t n);
// Decoded bytes that read_stream can still hand out without a refill.
uint32_t buffered_stream_bytes(void);
void close_data_stream(void);

enum RecordTag { RECORD_PROLOG = 1, RECORD_EPILOG = 2 };
// 0, or -1 with the failure recorded; a failing read of the section stops the run.
int open_message_window(void);
const char* next_message_record(int tag);
void print_message_records(int tag);
// Reads the records of a tag exactly as print_message_records does (pauses
// included), printing nothing: for a caller that only checks them.
void check_message_records(int tag);
void skip_other_records(void);
void close_message_window(void);
