// File writer: the file records of a module, their extraction, and the
// creation of missing directories.
#pragma once

#include "frame/run_state.h"

void extract_module(void);
int set_file_stamp(const char* path, uint8_t attributes, uint16_t dos_date, uint16_t dos_time);
void make_directories(const char* path);
