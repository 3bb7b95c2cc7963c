// The program frame, which every room uses: the run state, the end of a run,
// command line, message catalogue, debug log, operator prompts and diskette
// tracking.
#pragma once

#include "frame/run_state.h"

// --- the end of a run (the run sequence itself is in program/)
[[noreturn]] void stop_run(const char* text);
// Records a failure (run_state.h): id in error_id, its text formatted with
// argument (null for a text that takes none) in message_buffer. Returns -1.
int record_error(MessageId id, const char* argument);
// Records the failure and stops the run with its text.
[[noreturn]] void stop_with_error(MessageId id, const char* argument);
[[noreturn]] void exit_program(int status);

// Prints a text on the console unchanged (code page 932 bytes).
void print_text(const char* text);
// The clearing line: 73 blanks and a carriage return.
void print_clearing_line(void);

// --- message catalogue
void fill_message_catalogue(void);

// --- command line
void scan_debug_switch(int argc, char** argv);
void parse_command_line(int argc, char** argv);
[[noreturn]] void show_usage(void);
void check_diskette_target(void);

// --- debug log
void open_debug_log(void);
void log_line(const char* text);
// Prints a text and writes it to the log.
void print_and_log(const char* text);
// Date and time texts of the log: "MM/DD/YY" and "HH:MM:SS" (9 bytes each).
void format_date_text(char* out, size_t size);
void format_time_text(char* out, size_t size);
// One of the two date-and-time entries (MSG_PROCESSED_ON, MSG_TERMINATED_ON),
// formatted into message_buffer and logged.
void log_date_and_time(MessageId id);

// --- operator prompts and diskette tracking
typedef uint8_t DisketteCode;  // '0' program, '1'-'9' volume, 'N' new, 'T' target, 0 unknown
int ask_yes_no(const char* question, const char* argument);
void wait_for_enter(const char* text, char* line_buffer);
void ensure_diskette(uint8_t drive, DisketteCode code);
