// The message records of the prologue and epilogue, read through a window of
// 9,216 bytes over the message section. The window is refilled whenever fewer
// than 256 unread bytes are left, so a record within the size limit is always
// whole in it when it is examined.
#include <string.h>

#include "frame/frame.h"
#include "stream/stream.h"
#include "volumes/volumes.h"

namespace {

const char PROLOG_TAG[] = "PROLOG";
const char EPILOG_TAG[] = "EPILOG";
const char PAUSE_TAG[] = "PAUSE";

size_t unread_bytes(void) {
    const MessageWindow* window = &run.message_window;
    return size_t(window->end - window->read_position);
}

// Moves the unread bytes to the base and reads as much of the section behind
// them as the window takes. A failing read ends the run.
void refill_window(void) {
    MessageWindow* window = &run.message_window;
    size_t remaining = unread_bytes();
    memmove(window->base, window->read_position, remaining);
    int32_t got = read_message_section(window->base + remaining, uint16_t(MESSAGE_WINDOW_SIZE - remaining));
    if (got < 0) stop_run(run.message_buffer);
    window->read_position = window->base;
    window->end = window->base + remaining + got;
    if (got == 0) window->section_ended = 1;
}

void apply_refill_rule(void) {
    if (unread_bytes() < MESSAGE_RECORD_LIMIT && !run.message_window.section_ended) refill_window();
}

// The NUL that ends the record at the read position. A record that is not
// whole in the window gets one more refill; one that is still not whole is
// longer than the window can hold, or the section ends inside it: the section
// is damaged, and nothing behind the window's valid bytes is ever looked at.
char* record_end(void) {
    MessageWindow* window = &run.message_window;
    char* nul = static_cast<char*>(memchr(window->read_position, '\0', unread_bytes()));
    if (nul) return nul;
    if (!window->section_ended && unread_bytes() < MESSAGE_WINDOW_SIZE) {
        refill_window();
        nul = static_cast<char*>(memchr(window->read_position, '\0', unread_bytes()));
        if (nul) return nul;
    }
    stop_with_error(MSG_DATA_FORMAT_ERROR, nullptr);
}

// Whether the record at the read position begins with tag. Only unread bytes
// are compared; a NUL within the tag's length is a mismatch, as it is in a
// comparison of texts.
bool record_has_tag(const char* tag) {
    size_t tag_length = strlen(tag);
    return unread_bytes() >= tag_length && memcmp(run.message_window.read_position, tag, tag_length) == 0;
}

bool record_has_known_tag(void) {
    return record_has_tag(PROLOG_TAG) || record_has_tag(EPILOG_TAG) || record_has_tag(PAUSE_TAG);
}

}  // namespace

int open_message_window(void) {
    MessageWindow* window = &run.message_window;
    window->base = static_cast<char*>(memory_allocate(MESSAGE_WINDOW_SIZE));
    if (!window->base) return record_error(MSG_NO_MEMORY, nullptr);
    int32_t got = read_message_section(window->base, MESSAGE_WINDOW_SIZE);
    if (got < 0) stop_run(run.message_buffer);
    window->section_ended = got == 0 ? 1 : 0;
    window->read_position = window->base;
    window->end = window->base + got;
    return 0;
}

const char* next_message_record(int tag) {
    MessageWindow* window = &run.message_window;
    apply_refill_rule();
    if (window->read_position == window->end) return nullptr;
    if (record_has_tag(PAUSE_TAG)) {
        char* pause_end = record_end();
        char line[256];
        wait_for_enter("", line);
        window->pauses_passed++;
        window->read_position = pause_end + 1;
        // The record behind the pause is the candidate. Within the size limit it
        // is already whole in the window; the rule is applied again so that a
        // longer pair is still read whole rather than cut.
        apply_refill_rule();
        if (window->read_position == window->end) return nullptr;
    }
    if (tag != RECORD_PROLOG && tag != RECORD_EPILOG) stop_with_error(MSG_DATA_FORMAT_ERROR, nullptr);
    const char* tag_text = tag == RECORD_PROLOG ? PROLOG_TAG : EPILOG_TAG;
    if (!record_has_tag(tag_text)) return nullptr;

    // The text starts behind the tag and its separator; a record that is the
    // bare tag has no separator, and its text is empty.
    char* nul = record_end();
    char* record = window->read_position;
    size_t text_offset = strlen(tag_text) + 1;
    char* text = size_t(nul - record) >= text_offset ? record + text_offset : nul;
    window->read_position = nul + 1;
    return text;
}

namespace {

// The records of a tag as the run takes them: for the epilogue the records of
// other tags are passed over first. Each text is printed when print is set.
void take_message_records(int tag, bool print) {
    if (tag == RECORD_EPILOG) skip_other_records();
    for (const char* text = next_message_record(tag); text; text = next_message_record(tag))
        if (print) print_text(text);
}

}  // namespace

void print_message_records(int tag) {
    print_text("\n");
    take_message_records(tag, true);
}

void check_message_records(int tag) { take_message_records(tag, false); }

void skip_other_records(void) {
    MessageWindow* window = &run.message_window;
    for (;;) {
        apply_refill_rule();
        if (window->read_position == window->end) return;
        if (record_has_known_tag()) return;
        window->read_position = record_end() + 1;
    }
}

void close_message_window(void) {
    memory_release(run.message_window.base);
    run.message_window = MessageWindow{};
}
