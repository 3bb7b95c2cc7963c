// The command line: one target and the switches "/debug" and "/n", the usage
// text, and the check that a diskette image goes to drive A: or B:.
#include <string.h>

#include "frame/frame.h"

// The usage text: the lines before and after the one that names the program,
// each list closed by an empty text.
static const char* const usage_head[] = {
    "Syntax: \n",
    "",
};
static const char usage_program_line[] = "   %s  target\n";
static const char* const usage_tail[] = {
    // targetには、a: または b: を指定してください。
    "target\x82\xc9\x82\xcd\x81\x41" "a: \x82\xdc\x82\xbd\x82\xcd b: \x82\xf0\x8e\x77\x92\xe8"
    "\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42\n",
    // モジュールの再生の場合は、a:, b: またはディレクトリーを指定してください。
    "\x83\x82\x83\x57\x83\x85\x81\x5b\x83\x8b\x82\xcc\x8d\xc4\x90\xb6\x82\xcc\x8f\xea\x8d\x87"
    "\x82\xcd\x81\x41" "a:, b: \x82\xdc\x82\xbd\x82\xcd\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67"
    "\x83\x8a\x81\x5b\x82\xf0\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2"
    "\x81\x42\n",
    "",
};

static void print_text_list(const char* const* lines) {
    for (; lines[0][0] != '\0'; ++lines) print_text(lines[0]);
}

static char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

void scan_debug_switch(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "/debug") == 0) run.debug_on = 1;
    }
}

[[noreturn]] void show_usage(void) {
    print_text_list(usage_head);
    text_format(run.message_buffer, sizeof run.message_buffer, usage_program_line, run.program_name);
    print_text(run.message_buffer);
    print_text_list(usage_tail);
    exit_program(1);
}

// A DOS command line holds at most 126 characters behind the program name, so
// no argument DOS could pass is longer; the host passes any length.
enum { COMMAND_TAIL_LIMIT = 126 };

// Copies at most COMMAND_TAIL_LIMIT bytes of argument into shown, ending
// behind the last whole character that fits: a double-byte character is never
// cut in two, which would leave a lead byte to swallow the text behind it.
static void shorten_argument(const char* argument, char* shown) {
    size_t length = 0;
    while (argument[length] != '\0') {
        size_t width = (cp932_is_lead_byte((uint8_t)argument[length]) && argument[length + 1] != '\0') ? 2 : 1;
        if (length + width > COMMAND_TAIL_LIMIT) break;
        length += width;
    }
    memcpy(shown, argument, length);
    shown[length] = '\0';
}

// Shows the refused argument, logs it and ends the run with the usage text.
// The debug log's options line is closed first so the refusal stands on a line
// of its own there.
[[noreturn]] static void refuse_argument(const char* argument, bool close_options_line) {
    char shown[COMMAND_TAIL_LIMIT + 1];
    shorten_argument(argument, shown);
    record_error(MSG_BAD_PARAMETER, shown);
    if (close_options_line) log_line("\n");
    print_text(run.message_buffer);
    log_line(run.message_buffer);
    show_usage();
}

// A switch is known by its second character, in lower case only; "d" covers
// "/debug" (which scan_debug_switch has already acted on) and every other word
// beginning with d, and "l" is accepted without effect.
static bool accept_switch(const char* argument) {
    switch (argument[1]) {
    case 'n':
        run.no_verify = 1;
        return true;
    case 'd':
    case 'l':
        return true;
    default:
        return false;
    }
}

// The first non-switch argument is the target. A target longer than the field
// would be cut short and name another place, so it is refused like a second one.
static bool accept_target(const char* argument) {
    if (run.target_arg[0] != '\0') return false;
    if (strlen(argument) >= sizeof run.target_arg) return false;
    text_copy(run.target_arg, sizeof run.target_arg, argument);
    return true;
}

static void set_target_drive(void) {
    if (run.target_arg[0] != '\0' && run.target_arg[1] == ':') {
        run.target_drive = (uint8_t)(upper_ascii(run.target_arg[0]) - 'A');
    } else {
        run.target_drive = run.program_drive;
    }
}

void parse_command_line(int argc, char** argv) {
    if (argc < 2) show_usage();
    log_line("*** options: ");
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        log_line(argument);
        log_line(" ");
        bool accepted = (argument[0] == '/' || argument[0] == '-') ? accept_switch(argument)
                                                                   : accept_target(argument);
        if (!accepted) refuse_argument(argument, true);
    }
    log_line("\n");
    set_target_drive();
}

void check_diskette_target(void) {
    text_upper_case(run.target_arg);
    if (strcmp(run.target_arg, "A:") == 0 || strcmp(run.target_arg, "B:") == 0) return;
    refuse_argument(run.target_arg, false);
}
