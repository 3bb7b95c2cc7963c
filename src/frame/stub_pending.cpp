// Placeholder bodies for the operations of later subsystems; each is replaced
// when its own file lands. Reaching one ends the run with an error line.
#include "frame/frame.h"
#include "volumes/volumes.h"
#include "stream/stream.h"
#include "diskette/diskette.h"
#include "files/files.h"
#include <cstdio>
#include <cstdlib>
RunState run;
static void pending(const char* what) { std::fprintf(stdout, "reprodisk: %s is not available in this build\n", what); std::exit(1); }
void run_program(int, char**) { pending("the run"); std::exit(1); }
void begin_run(const char*) {}
void set_up_run(void) {}
void stop_run(const char* text) { std::fputs(text, stdout); std::exit(1); }
void exit_program(int status) { std::exit(status); }
void print_text(const char* text) { console_write(text); }
void print_clearing_line(void) {}
void fill_message_catalogue(void) {}
void scan_debug_switch(int, char**) {}
void parse_command_line(int, char**) {}
void show_usage(void) { std::exit(1); }
void check_diskette_target(void) {}
void open_debug_log(void) {}
void log_line(const char*) {}
void format_date_text(char* out, size_t size) { text_copy(out, size, ""); }
void format_time_text(char* out, size_t size) { text_copy(out, size, ""); }
int ask_yes_no(const char*, const char*) { return 0; }
void wait_for_enter(const char*, char*) {}
void ensure_diskette(uint8_t, DisketteCode) {}
