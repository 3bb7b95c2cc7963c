// Placeholder bodies until the file writer lands.
#include "files/files.h"
#include "frame/frame.h"
void extract_module(void) { stop_run("file writer not available\n"); }
// Returns -1 for any file without recording a failure, so error_id and message_buffer keep their
// earlier contents.
int set_file_stamp(const char*, uint8_t, uint16_t, uint16_t) { return -1; }
void make_directories(const char*) {}
void read_module_header(void) { stop_run("file writer not available\n"); }
// Returns 0 without reading or filling *record, so a caller sees the end of the stream at once.
int read_file_record(FileRecord*) { return 0; }
