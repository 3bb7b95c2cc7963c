// The decoded data stream: up to five large DataBuffers filled in batches
// from the data blocks, and read_stream, the one way the run and the writers
// take decoded bytes. Buffer 0 exists from set-up; the extra buffers take
// whatever memory is left just before the writer starts.
//
// Decoding ahead. The buffers are refilled together, in order, once the
// reader has used up the last of them. Where the host has a second core the
// blocks of the next batch are decoded there meanwhile: when the reader
// leaves a buffer for the next one, a work (platform_start_work) fills the
// buffer left behind with the blocks that follow those of the buffer before
// it, exactly the blocks its refill would take. The refill then finds those
// buffers filled and goes on behind them. A work only reads the current
// volume of a set on a hard disk, and only blocks that pass every check: it
// stops in front of a block that reaches into the next volume or fails, and
// the refill meets that block the ordinary way, at the same point of the run
// as before, with the same prompts, messages and log lines. Where the host
// has no second core the work runs at once when the reader leaves a buffer.
#include <string.h>

#include "frame/frame.h"
#include "stream/stream.h"
#include "volumes/volumes.h"

namespace {

enum : uint32_t {
    BUFFER_SPARE = 1024,  // allocated behind the recorded size, never counted as room
    SIZE_STEP = 1024,
    SMALLEST_ROOM = 16384,
};

// The allocation rule: the largest block that memory gives, from 64,512 bytes
// down in steps of 1,024 to 17,408. The recorded size is 1,024 less; when
// nothing could be had it stays at the last room tried, 16,384, which the
// debug line of buffer 0 still shows.
bool allocate_data_buffer(DataBuffer* buffer) {
    uint32_t room = LARGEST_BUFFER_ROOM;
    uint8_t* base;
    for (;;) {
        base = static_cast<uint8_t*>(memory_allocate(room + BUFFER_SPARE));
        if (base || room <= SMALLEST_ROOM) break;
        room -= SIZE_STEP;
    }
    buffer->base = base;
    buffer->read_position = base;
    buffer->end = base;
    buffer->size = uint16_t(room);
    return base != nullptr;
}

// Fills one buffer from the blocks that follow, behind the kept bytes that
// a work decoded into it already; -1 with the fill's text.
int refill_buffer(DataBuffer* buffer, int32_t kept = 0) {
    int32_t got = fill_data_buffer(buffer->base + kept, uint16_t(buffer->size - kept));
    if (got < 0) return -1;
    buffer->read_position = buffer->base;
    buffer->end = buffer->base + kept + got;
    return 0;
}

void decode_ahead_work(void* context) {
    DecodeAhead* ahead = static_cast<DecodeAhead*>(context);
    DataBuffer* buffer = &run.data_stream.buffers[ahead->index];
    bool whole = false;
    ahead->decoded = fill_data_buffer_apart(ahead->volume, buffer->base, buffer->size, &whole);
    ahead->whole = whole;
}

// Waits for the work that runs, closes its volume and takes what it did: a
// buffer filled whole is ready for the next batch; one filled in part ends
// the decoding ahead until the refill.
void collect_ahead(void) {
    DataStream* stream = &run.data_stream;
    DecodeAhead* ahead = &stream->ahead;
    if (ahead->volume == nullptr) return;
    platform_finish_work();
    stream_close(ahead->volume);
    ahead->volume = nullptr;
    if (!ahead->whole) {
        ahead->stopped = true;
        return;
    }
    DataBuffer* buffer = &stream->buffers[ahead->index];
    buffer->read_position = buffer->base;
    buffer->end = buffer->base + ahead->decoded;
    ahead->filled++;
}

// The reader has used up buffer left and moves on to the next: the buffer
// takes its blocks of the next batch, when the ones before it have theirs.
// The reader never waits for a work here: while one still runs, the buffer
// is left to a later work or to the refill.
void decode_ahead(int16_t left) {
    DecodeAhead* ahead = &run.data_stream.ahead;
    if (ahead->volume != nullptr && !platform_work_ended()) return;
    collect_ahead();
    if (ahead->stopped || ahead->filled != left) return;
    DosStream* volume = open_data_section_apart();
    if (volume == nullptr) return;
    ahead->volume = volume;
    ahead->index = left;
    platform_start_work(decode_ahead_work, ahead);
}

int read_leading_word(uint16_t* word) {
    uint8_t bytes[2];
    if (read_data_section(bytes, 2) != 2) return -1;
    *word = uint16_t(bytes[0] | bytes[1] << 8);
    return 0;
}

// The key and the second word that open the data section.
int read_leading_words(void) {
    DataStream* stream = &run.data_stream;
    if (read_leading_word(&stream->key) != 0) return record_error(MSG_FILE_IO_ERROR, nullptr);
    if (read_leading_word(&stream->second_word) != 0) return record_error(MSG_FILE_IO_ERROR, nullptr);
    return 0;
}

int allocate_block_buffer(void) {
    DataStream* stream = &run.data_stream;
    stream->block_buffer = static_cast<uint8_t*>(memory_allocate(BLOCK_BUFFER_SIZE));
    return stream->block_buffer ? 0 : record_error(MSG_NO_MEMORY, nullptr);
}

int refill_all_buffers(void) {
    DataStream* stream = &run.data_stream;
    DecodeAhead* ahead = &stream->ahead;
    print_text(msg(MSG_READING_DATA));
    collect_ahead();
    int16_t filled = ahead->filled;
    int32_t kept = ahead->stopped ? ahead->decoded : 0;
    *ahead = DecodeAhead{};
    for (int i = filled; i <= stream->extra_count; i++) {
        if (refill_buffer(&stream->buffers[i], i == filled ? kept : 0) != 0) return -1;
    }
    print_clearing_line();
    stream->current_index = 0;
    return 0;
}

// Hands out up to n bytes of one buffer.
uint32_t take_from_buffer(DataBuffer* buffer, uint8_t* destination, uint32_t n) {
    uint32_t available = uint32_t(buffer->end - buffer->read_position);
    uint32_t count = n < available ? n : available;
    if (count > 0) memcpy(destination, buffer->read_position, count);
    buffer->read_position += count;
    return count;
}

}  // namespace

int open_data_stream(void) {
    DataStream* stream = &run.data_stream;
    if (allocate_block_buffer() != 0) return -1;
    DataBuffer* first = &stream->buffers[0];
    bool have_first = allocate_data_buffer(first);
    if (run.debug_on) {
        char line[64];
        text_format(line, sizeof line, "Allocated data buf size : %u \n", unsigned(first->size));
        print_and_log(line);
    }
    if (!have_first) return record_error(MSG_NO_MEMORY, nullptr);
    stream->extra_count = 0;

    if (read_leading_words() != 0) return -1;
    print_text(msg(MSG_READING_DATA));
    if (refill_buffer(first) != 0) return -1;
    print_clearing_line();
    stream->current_index = 0;
    return 0;
}

int open_block_reader(void) {
    if (allocate_block_buffer() != 0) return -1;
    return read_leading_words();
}

int add_data_buffers(void) {
    DataStream* stream = &run.data_stream;
    if (run.debug_on) print_and_log("Additional data buf size : ");
    print_text(msg(MSG_READING_DATA));
    int count = 0;
    for (int i = 1; i < DATA_BUFFER_COUNT; i++) {
        DataBuffer* buffer = &stream->buffers[i];
        if (!allocate_data_buffer(buffer)) {
            buffer->size = 0;
            break;
        }
        count++;
        if (run.debug_on) {
            char line[16];
            text_format(line, sizeof line, "%u ", unsigned(buffer->size));
            print_and_log(line);
        }
    }
    stream->extra_count = int16_t(count);
    if (run.debug_on) print_and_log("\n");
    // The extra buffers take the blocks behind those in buffer 0, so buffer 0
    // and the read position in it stay as they are.
    for (int i = 1; i <= count; i++)
        if (refill_buffer(&stream->buffers[i]) != 0) return -1;
    print_clearing_line();
    return 0;
}

int32_t read_stream(void* destination, uint16_t n) {
    DataStream* stream = &run.data_stream;
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t wanted = n;
    int32_t delivered = 0;
    for (;;) {
        DataBuffer* buffer = &stream->buffers[stream->current_index];
        uint32_t taken = take_from_buffer(buffer, out, wanted);
        out += taken;
        wanted -= taken;
        delivered += int32_t(taken);
        if (wanted == 0) return delivered;
        if (stream->current_index < stream->extra_count) {
            decode_ahead(stream->current_index);
            stream->current_index++;
            continue;
        }
        if (refill_all_buffers() != 0) return -1;
        DataBuffer* first = &stream->buffers[0];
        if (first->end == first->base) return delivered;
    }
}

uint32_t buffered_stream_bytes(void) {
    const DataStream* stream = &run.data_stream;
    uint32_t total = 0;
    for (int i = stream->current_index; i <= stream->extra_count && i < DATA_BUFFER_COUNT; ++i) {
        const DataBuffer* buffer = &stream->buffers[i];
        if (buffer->base != nullptr) total += uint32_t(buffer->end - buffer->read_position);
    }
    return total;
}

void close_data_stream(void) {
    DataStream* stream = &run.data_stream;
    collect_ahead();
    stream->ahead = DecodeAhead{};
    memory_release(stream->block_buffer);
    stream->block_buffer = nullptr;
    for (int i = 0; i <= stream->extra_count && i < DATA_BUFFER_COUNT; i++) {
        memory_release(stream->buffers[i].base);
        stream->buffers[i] = DataBuffer{};
    }
    stream->extra_count = 0;
    stream->current_index = 0;
}
