// The run sequence: start, set-up of the three data sources, the RunMode, the
// two questions, the writer of the mode and the epilogue. It sits above every
// room and is the only code that calls them all.
#include <string.h>

#include "diskette/diskette.h"
#include "files/files.h"
#include "frame/frame.h"
#include "program/program.h"
#include "stream/stream.h"
#include "volumes/volumes.h"

static const char banner[] = "reprodisk 1.0.0 - diskette and module reproduction\n";
static const char version[] = "1.00D";

// Set when argument 0 does not fit program_path: a shortened path would name
// another file, so the run neither logs beside it nor reads it as volume 1.
static bool program_path_cut_short = false;

static char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

// The file name part of a path: behind its last "\" or, without one, behind the
// drive; the extension (from the last ".") left off.
static void take_program_name(const char* after_directory) {
    text_copy(run.program_name, sizeof run.program_name, after_directory);
    char* last_dot = nullptr;
    for (char* p = run.program_name; *p != '\0'; ++p) {
        if (cp932_is_lead_byte((uint8_t)*p) && p[1] != '\0') {
            ++p;
            continue;
        }
        if (*p == '.') last_dot = p;
    }
    if (last_dot) *last_dot = '\0';
}

// Splits argument 0 into drive, directory and name; the drive, upper-cased,
// and the directory up to its last "\" become program_dir.
static void take_program_paths(const char* argument0) {
    program_path_cut_short = strlen(argument0) >= sizeof run.program_path;
    text_copy(run.program_path, sizeof run.program_path, argument0);

    const char* path = run.program_path;
    bool has_drive = path[0] != '\0' && path[1] == ':';
    run.program_dir[0] = '\0';
    if (has_drive) {
        char drive[3] = {upper_ascii(path[0]), ':', '\0'};
        text_copy(run.program_dir, sizeof run.program_dir, drive);
        run.program_drive = (uint8_t)(drive[0] - 'A');
        path += 2;
    } else {
        run.program_drive = (uint8_t)dos_current_drive();
    }

    const char* separator = text_last_backslash(path);
    const char* file_part = separator ? separator + 1 : path;
    size_t used = strlen(run.program_dir);
    size_t directory_length = (size_t)(file_part - path);
    if (used + directory_length < sizeof run.program_dir) {
        memcpy(run.program_dir + used, path, directory_length);
        run.program_dir[used + directory_length] = '\0';
    }
    take_program_name(file_part);
}

// The program diskette is believed to be in the drive the program came from.
static void start_drive_contents(void) {
    run.drive_contents[0] = 0;
    run.drive_contents[1] = 0;
    if (run.program_drive <= 1) run.drive_contents[run.program_drive] = '0';
}

void begin_run(const char* argument0) {
    take_program_paths(argument0);
    text_copy(run.version_text, sizeof run.version_text, version);
    start_drive_contents();
    if (run.debug_on && !program_path_cut_short) open_debug_log();
    print_text(banner);
    text_format(run.message_buffer, sizeof run.message_buffer, msg(MSG_TITLE), run.version_text);
    print_text(run.message_buffer);
    log_line(run.message_buffer);
    log_date_and_time(MSG_PROCESSED_ON);
}

void set_up_run(void) {
    run.data_buffer = (uint8_t*)memory_allocate(DATA_BUFFER_SIZE);
    if (run.data_buffer == nullptr) stop_with_error(MSG_NO_MEMORY, nullptr);
    if (program_path_cut_short) stop_with_error(MSG_CANNOT_OPEN, run.program_path);
    if (open_volume_set(run.program_path) != 0) stop_run(run.message_buffer);
    if (open_message_window() != 0) stop_run(run.message_buffer);
    if (open_data_stream() != 0) stop_run(run.message_buffer);
}

RunMode read_run_mode(void) {
    uint8_t mode = 0;
    int32_t got = read_stream(&mode, 1);
    if (got < 0) stop_run(run.message_buffer);
    if (got == 0 || (mode != RUN_MODE_DISKETTE_IMAGE && mode != RUN_MODE_MODULE))
        stop_with_error(MSG_DATA_FORMAT_ERROR, nullptr);
    return (RunMode)mode;
}

// The operator agrees to go on, then to the notice on copying. Refusing the
// first ends the run silently; refusing the notice is said and logged.
static void ask_the_two_questions(RunMode mode) {
    print_text("\n");
    if (!ask_yes_no(msg(MSG_CONTINUE_YN), "")) exit_program(1);
    print_text("\n");
    const char* word = msg(mode == RUN_MODE_DISKETTE_IMAGE ? MSG_WORD_DISKETTE : MSG_WORD_FILE);
    if (!ask_yes_no(msg(MSG_COPY_NOTICE_YN), word)) {
        print_text(msg(MSG_NO_AGREEMENT));
        log_line(msg(MSG_NO_AGREEMENT));
        exit_program(1);
    }
    print_text("\n");
}

void run_program(int argc, char** argv) {
    fill_message_catalogue();
    scan_debug_switch(argc, argv);
    begin_run(argc > 0 ? argv[0] : "");
    if (argc > 1 && argv[1][0] == '?') show_usage();
    parse_command_line(argc, argv);
    set_up_run();

    RunMode mode = read_run_mode();
    // A diskette image can go only to drive A: or B:.
    if (mode == RUN_MODE_DISKETTE_IMAGE) check_diskette_target();
    print_message_records(RECORD_PROLOG);
    ask_the_two_questions(mode);
    if (add_data_buffers() != 0) stop_run(run.message_buffer);

    if (mode == RUN_MODE_DISKETTE_IMAGE) {
        write_diskette_image();
    } else {
        extract_module();
    }
    print_message_records(RECORD_EPILOG);

    release_volume_paths();
    close_message_window();
    close_data_stream();
    exit_program(0);
}
