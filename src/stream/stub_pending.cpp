// Placeholder bodies until the stream subsystem lands.
#include "stream/stream.h"
// Fixed results for the stream interface: descramble_words reports n bytes without touching either
// buffer, while every other function returns -1, returns nullptr or does nothing.
uint16_t descramble_words(uint16_t, const uint8_t*, uint8_t*, uint16_t n) { return n; }
int32_t expand_runs(const uint8_t*, uint8_t*, uint16_t, uint32_t) { return -1; }
int32_t fill_data_buffer(uint8_t*, uint16_t) { return -1; }
int open_data_stream(void) { return -1; }
int add_data_buffers(void) { return -1; }
int32_t read_stream(void*, uint16_t) { return -1; }
void close_data_stream(void) {}
int open_message_window(void) { return -1; }
// A null text is how next_message_record says no record of the tag is left, so a caller's loop
// over the records ends at once.
const char* next_message_record(int) { return nullptr; }
void print_message_records(int) {}
void skip_other_records(void) {}
void close_message_window(void) {}
