// Data volumes: the volume file format and its validation, the CRC-32, the
// volume set, and the readers of the two sections.
#pragma once

#include "frame/run_state.h"

// Reflected CRC-32 of IEEE 802.3, start 0, no final inversion; calls chain.
uint32_t crc32_update(const void* buffer, uint32_t length, uint32_t crc);

int validate_volume(const char* path);

// Size of each entry of a volume path table (volume_paths, and the tables that
// build_volume_names fills for other callers).
enum { VOLUME_PATH_SIZE = 260 };

int open_volume_set(const char* program_path);
// Fills table[0] to table[count - 1] (each VOLUME_PATH_SIZE bytes) from the
// path in table[0]: 0 = built (nothing for count <= 0), 1 = refused.
int build_volume_names(char** table, const char* extension, int count);
int next_volume(void);
int file_on_drive(uint8_t drive, const char* name);
void release_volume_paths(void);

// Splits a DOS path at its last separator: the part behind it (or all of it).
const char* path_file_name(const char* path);

int32_t read_message_section(void* buffer, uint16_t n);
int32_t read_data_section(void* buffer, uint16_t n);
