// Failures: the one way an operation records why it could not do its work,
// as a catalogue entry and its text (the convention is in run_state.h).
#include "frame/frame.h"

int record_error(MessageId id, const char* argument) {
    run.error_id = id;
    if (argument == nullptr)
        text_copy(run.message_buffer, sizeof run.message_buffer, msg(id));
    else
        text_format(run.message_buffer, sizeof run.message_buffer, msg(id), argument);
    return -1;
}

void stop_with_error(MessageId id, const char* argument) {
    record_error(id, argument);
    stop_run(run.message_buffer);
}
