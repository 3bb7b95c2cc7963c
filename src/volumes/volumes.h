// Data volumes: the volume file format and its validation, the CRC-32, the
// volume set, and the readers of the two sections.
#pragma once

#include "frame/run_state.h"

// Reflected CRC-32 of IEEE 802.3, start 0, no final inversion; calls chain.
uint32_t crc32_update(const void* buffer, uint32_t length, uint32_t crc);

// Validates the file at path as volume current_volume of the set: 0, or -1
// with the failure recorded. The file is closed either way; crc1_result and
// crc2_result say how far the CRC pass got and what it found.
int validate_volume(const char* path);

// Size of each entry of a volume path table (volume_paths, and the tables that
// build_volume_names fills for other callers).
enum { VOLUME_PATH_SIZE = 260 };

// Validates volume 1 and looks for its companions: 0, or -1 when a companion
// is missing beside a program on a hard disk. Stops the run itself when
// volume 1 is not valid, memory runs short or the names cannot be built.
int open_volume_set(const char* program_path);
// Fills table[0] to table[count - 1] (each VOLUME_PATH_SIZE bytes) from the
// path in table[0]: 0 = built (nothing for count <= 0), 1 = refused.
int build_volume_names(char** table, const char* extension, int count);
// 0 = the next volume is validated and current, 1 = the current volume is
// the last one. Stops the run when the next volume is not valid.
int next_volume(void);
// 1 when the file is on the diskette now in drive, 0 when not.
int file_on_drive(uint8_t drive, const char* name);
void release_volume_paths(void);

// Splits a DOS path at its last separator: the part behind it (or all of it).
const char* path_file_name(const char* path);

// Up to n bytes of the current volume's message section, or of the data
// section continued across volumes: the count (0 at the end), or -1.
int32_t read_message_section(void* buffer, uint16_t n);
int32_t read_data_section(void* buffer, uint16_t n);
// For a work beside the reader: the current volume opened at the data
// cursor, when the rest of its data section can be read without asking for
// a diskette (the volumes are on a hard disk) and without moving to the next
// volume; null otherwise, with nothing recorded.
DosStream* open_data_section_apart(void);
// Up to n bytes of the current volume's data section through that stream
// (stream_read_apart), never past the section's end; moves the data cursor.
uint32_t read_data_section_apart(DosStream* volume, void* buffer, uint16_t n);
