// The run sequence, above every room: the program's whole run, and the steps
// of it that the tool and the tests take one by one.
#pragma once

#include "frame/frame.h"

// The whole run over the DOS command line (argument 0 is the program's DOS
// path). Never returns: every end goes through exit_program.
[[noreturn]] void run_program(int argc, char** argv);
// Program paths from argument 0, the log, the banner and the first log lines.
void begin_run(const char* argument0);
// The data buffer, the volume set, the message window and the data stream.
void set_up_run(void);
// The first byte of the decoded stream, which says what the payload holds.
// Stops the run when the stream fails, ends or holds another value.
RunMode read_run_mode(void);
