// Operator prompts: the Y/N question, the wait for Enter, and the request for a
// diskette in drive A or B. The program cannot see which diskette is in a
// drive, so it keeps its own belief in drive_contents and asks the operator to
// change diskettes only when an access needs another one than it believes is
// there.
#include <string.h>

#include "frame/frame.h"

enum { ANSWER_BUFFER_SIZE = 256 };

// Full-width drive letters of the prompt: Ａ and Ｂ.
static const char drive_name_a[] = "\x82\x60";
static const char drive_name_b[] = "\x82\x61";

int ask_yes_no(const char* question, const char* argument) {
    char answer[ANSWER_BUFFER_SIZE];
    for (;;) {
        text_format(run.message_buffer, sizeof run.message_buffer, question, argument);
        print_text(run.message_buffer);
        // A line longer than the buffer comes in pieces; each piece is an answer.
        if (console_read_line(answer, sizeof answer) < 0) return 0;
        if (answer[0] == 'Y' || answer[0] == 'y') return 1;
        if (answer[0] == 'N' || answer[0] == 'n') return 0;
    }
}

void wait_for_enter(const char* text, char* line_buffer) {
    if (text[0] != '\0') print_text(text);
    // What was typed does not matter; at the end of input there is nothing to wait for.
    (void)console_read_line(line_buffer, ANSWER_BUFFER_SIZE);
}

// The description of the diskette a code stands for. For the program and volume
// diskettes the caller has put it in description_buffer.
static const char* describe_diskette(DisketteCode code) {
    if (code == 'N') return msg(MSG_NEW_FORMATTED_DISKETTE);
    if (code == 'T') return msg(MSG_TARGET_DISKETTE);
    return run.description_buffer;
}

static bool is_known_code(DisketteCode code) {
    return (code >= '0' && code <= '9') || code == 'N' || code == 'T';
}

void ensure_diskette(uint8_t drive, DisketteCode code) {
    if (drive > 1 || !is_known_code(code)) return;  // hard disks are never tracked
    uint8_t* believed = &run.drive_contents[drive];
    if (*believed == code) return;

    // The belief changes before the operator is asked. A new formatted diskette is
    // the target from the moment it goes in.
    *believed = (code == 'N') ? 'T' : code;

    char description[sizeof run.description_buffer];
    text_copy(description, sizeof description, describe_diskette(code));
    print_clearing_line();
    text_format(run.message_buffer, sizeof run.message_buffer, msg(MSG_INSERT_INTO_DRIVE),
                description, drive == 0 ? drive_name_a : drive_name_b);
    wait_for_enter(run.message_buffer, run.message_buffer);
    // The operator opened the door to change diskettes: the drive reports the change.
    bios_diskette_prompted(drive);
}
