// File writer: the file records of a module, their extraction, and the
// creation of missing directories.
#pragma once

#include "frame/run_state.h"

void extract_module(void);
// Extracts the module as extract_module does, printing nothing and leaving
// every file empty: its contents are read past, not written. Into an empty
// target it stops the run wherever extract_module would, but for a target
// that cannot take the contents themselves (a full disk).
void check_module(void);
int set_file_stamp(const char* path, uint8_t attributes, uint16_t dos_date, uint16_t dos_time);
void make_directories(const char* path);

// One file entry of the module stream.
struct FileRecord {
    uint8_t length;       // bytes of the header behind the length byte
    uint8_t attributes;   // DOS attributes to set on the file
    int32_t size;         // content bytes behind the header
    uint16_t date;        // DOS packed date of last write
    uint16_t time;        // DOS packed time of last write
    char name[256];       // path relative to the target, "\" between levels, NUL-terminated
};

// Reads the module header (flag and skipped table) behind the RunMode byte.
void read_module_header(void);
// Reads the next record header into *record. Returns 1 when one was read, 0 at
// the end of the stream. A damaged header or a name that could lead outside
// the target stops the run.
int read_file_record(FileRecord* record);
// Reads past the contents of a record read last, as extraction reads them.
// Stops the run with MSG_FILE_IO_ERROR when the stream fails or ends first.
void skip_file_contents(int32_t size);
// Joins a record's name to the target (run.target_arg) the way the files are
// written: "A:" and "C:\" take the name directly, a directory takes "\" and
// the name, an empty target leaves the name. Returns 0, or -1 when the joined
// path would be longer than 259 characters or not fit out.
int join_target_path(const char* name, char* out, size_t size);
