// Placeholder bodies until the volume subsystem lands.
#include "volumes/volumes.h"
#include "frame/frame.h"
// Fixed results for the volume interface: validation and section reads return -1, open_volume_set
// stops the run, and next_volume returns 1, which read_data_section takes as the end of the data.
int validate_volume(const char*) { return -1; }
int open_volume_set(const char*) { stop_run("volume set not available\n"); }
int build_volume_names(char**, const char*, int) { return 1; }
int next_volume(void) { return 1; }
int file_on_drive(uint8_t, const char*) { return 0; }
void release_volume_paths(void) {}
const char* path_file_name(const char* path) { return path; }
int32_t read_message_section(void*, uint16_t) { return -1; }
int32_t read_data_section(void*, uint16_t) { return -1; }
