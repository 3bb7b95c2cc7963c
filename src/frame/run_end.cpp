// The end of every run (the error line, the last log entry, the one exit),
// the run state itself and the console's plain printing, which every room
// uses.
#include "frame/frame.h"

RunState run;

void print_text(const char* text) { console_write(text); }

void print_clearing_line(void) {
    print_text("                                                                         \r");
}

// The error line is printed in pieces rather than composed: the text is most
// often message_buffer itself, and it must reach the screen unchanged.
void stop_run(const char* text) {
    log_line(text);
    print_text(run.program_name);
    print_text(": ");
    print_text(text);
    exit_program(1);
}

void exit_program(int status) {
    memory_release(run.data_buffer);
    run.data_buffer = nullptr;
    log_date_and_time(MSG_TERMINATED_ON);
    stream_close_all();
    run.log_file = nullptr;
    platform_exit(status);
}

