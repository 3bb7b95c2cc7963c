// The debug log: a text file beside the program that records the run when
// "/debug" is given. It lives on the program diskette, so every write first
// makes sure that diskette is in its drive.
#include <string.h>

#include "frame/frame.h"

void format_date_text(char* out, size_t size) {
    DosDate date;
    dos_get_date(&date);
    // Two digits of the year: 94 for 1994, 05 for 2005.
    text_format(out, size, "%02u/%02u/%02u", (unsigned)date.month, (unsigned)date.day,
                (unsigned)(date.year % 100));
}

void format_time_text(char* out, size_t size) {
    DosTime time;
    dos_get_time(&time);
    text_format(out, size, "%02u:%02u:%02u", (unsigned)time.hour, (unsigned)time.minute,
                (unsigned)time.second);
}

// Opens "<program_dir><program_name>.LOG" for appending. A name longer than a
// DOS path would be cut short and name some other file, and a log that
// cannot be opened (a write-protected diskette, a full disk) is not worth
// stopping the reproduction for: in both cases the run goes on without a log.
void open_debug_log(void) {
    size_t needed = strlen(run.program_dir) + strlen(run.program_name) + strlen(".LOG");
    run.log_file = nullptr;
    if (needed >= DOS_PATH_SIZE) return;
    text_format(run.message_buffer, sizeof run.message_buffer, "%s%s.LOG", run.program_dir,
                run.program_name);
    run.log_file = stream_open(run.message_buffer, "a");
}

// Asks for the program diskette before a write to the log. The request may
// prompt, and the prompt is composed in message_buffer and receives the
// operator's line there; message_buffer is often the very text being logged (and
// what the caller prints next), so it is kept and put back around the request,
// as the description of the current volume's diskette is.
static void ensure_program_diskette(void) {
    char kept_description[sizeof run.description_buffer];
    char kept_message[sizeof run.message_buffer];
    memcpy(kept_description, run.description_buffer, sizeof kept_description);
    memcpy(kept_message, run.message_buffer, sizeof kept_message);

    const char* separator = text_last_backslash(run.program_path);
    const char* program_file = separator ? separator + 1 : run.program_path;
    text_format(run.description_buffer, sizeof run.description_buffer, msg(MSG_PROGRAM_DISKETTE),
                program_file);
    ensure_diskette(run.program_drive, '0');

    memcpy(run.description_buffer, kept_description, sizeof kept_description);
    memcpy(run.message_buffer, kept_message, sizeof kept_message);
}

// Writes text to the log exactly as composed. A failed write is not reported:
// nothing in the run reads the log, and the reproduction matters more.
void log_line(const char* text) {
    if (!run.debug_on || run.log_file == nullptr) return;
    ensure_program_diskette();
    stream_write(run.log_file, text, (uint32_t)strlen(text));
}

void log_date_and_time(MessageId id) {
    char date[9];
    char time[9];
    format_date_text(date, sizeof date);
    format_time_text(time, sizeof time);
    text_format(run.message_buffer, sizeof run.message_buffer, msg(id), date, time);
    log_line(run.message_buffer);
}

void print_and_log(const char* text) {
    print_text(text);
    log_line(text);
}
