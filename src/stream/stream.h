// Data stream: data blocks, the decoded-data buffers and read_stream, and the
// message records of the prologue and epilogue.
#pragma once

#include "frame/run_state.h"

uint16_t descramble_words(uint16_t key, const uint8_t* source, uint8_t* destination, uint16_t n);
// Expands length payload bytes into destination, writing at most room bytes.
// Returns the number of decoded bytes, or -1 when a run reaches past the
// payload or past the room (nothing is read or written outside either).
int32_t expand_runs(const uint8_t* source, uint8_t* destination, uint16_t length, uint32_t room);
// Decodes the blocks that follow into destination while a whole block payload
// still has room: the decoded count (0 at the end of the data), or -1.
int32_t fill_data_buffer(uint8_t* destination, uint16_t room);

// Each 0, or -1 with the failure recorded.
int open_data_stream(void);
int add_data_buffers(void);
// Up to n decoded bytes: the count (fewer only at the end of the stream), or -1.
int32_t read_stream(void* destination, uint16_t n);
void close_data_stream(void);

enum RecordTag { RECORD_PROLOG = 1, RECORD_EPILOG = 2 };
// 0, or -1 with the failure recorded; a failing read of the section stops the run.
int open_message_window(void);
const char* next_message_record(int tag);
void print_message_records(int tag);
void skip_other_records(void);
void close_message_window(void);
