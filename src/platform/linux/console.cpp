// The console: code page 932 texts out, answer lines in. Under a UTF-8
// console the texts are converted on the way out and the answers on the way
// in; otherwise the bytes pass unchanged. A lead byte at the end of one write
// waits for its trail byte in the next.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/linux/linux_internal.h"

namespace {

enum { LINE_SIZE = 4096, CHUNK_SIZE = 1024 };

bool converting;
int held_lead_byte = -1;   // lead byte that ended the last write, or -1

char* test_input;          // bytes that stand in for standard input, or null
ConsoleSink output_sink;   // what takes the output in place of standard output, or null
size_t test_input_position;

// The rest of the last converted answer line, handed out by later reads.
char pending[LINE_SIZE];
size_t pending_length;
size_t pending_position;

void write_out(const char* bytes, size_t count) {
    if (count == 0) return;
    if (output_sink != nullptr) {
        output_sink(bytes, count);
    } else {
        fwrite(bytes, 1, count, stdout);
    }
}

// Writes one code page 932 character (one or two bytes) as UTF-8; a byte
// that is no character shows as "?".
void write_converted_character(const char* character, size_t length) {
    char utf8[8];
    if (text_cp932_to_utf8(character, length, utf8, sizeof utf8) == 0) {
        write_out(utf8, strlen(utf8));
    } else {
        write_out("?", 1);
    }
}

void write_converted(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    if (held_lead_byte >= 0 && count > 0) {
        char pair[2] = {(char)held_lead_byte, (char)bytes[0]};
        held_lead_byte = -1;
        write_converted_character(pair, 2);
        i = 1;
    }
    size_t plain_start = i;
    while (i < count) {
        uint8_t byte = bytes[i];
        if (byte < 0x80) {
            ++i;  // ASCII (line ends and blanks included) passes unchanged
            continue;
        }
        write_out(reinterpret_cast<const char*>(bytes) + plain_start, i - plain_start);
        if (cp932_is_lead_byte(byte)) {
            if (i + 1 == count) {
                held_lead_byte = byte;
                i += 1;
            } else {
                write_converted_character(reinterpret_cast<const char*>(bytes) + i, 2);
                i += 2;
            }
        } else {
            write_converted_character(reinterpret_cast<const char*>(bytes) + i, 1);
            i += 1;
        }
        plain_start = i;
    }
    write_out(reinterpret_cast<const char*>(bytes) + plain_start, i - plain_start);
}

// One raw line from the input: at most size - 1 bytes, up to and including a
// line end. Returns the bytes stored, or -1 at the end of the input.
int read_raw_line(char* buffer, int size) {
    if (test_input != nullptr) {
        const char* rest = test_input + test_input_position;
        if (*rest == '\0') return -1;
        int length = 0;
        while (length < size - 1 && rest[length] != '\0') {
            buffer[length] = rest[length];
            ++length;
            if (rest[length - 1] == '\n') break;
        }
        buffer[length] = '\0';
        test_input_position += (size_t)length;
        return length;
    }
    if (fgets(buffer, size, stdin) == nullptr) return -1;
    return (int)strlen(buffer);
}

// Converts a UTF-8 line to code page 932 into pending; a character that code
// page 932 cannot hold becomes "?".
void convert_answer_line(const char* line) {
    pending_length = 0;
    pending_position = 0;
    size_t i = 0, length = strlen(line);
    while (i < length && pending_length + 2 < sizeof pending) {
        uint8_t byte = (uint8_t)line[i];
        size_t width = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (i + width > length) width = length - i;
        char cp932[4];
        if (text_utf8_to_cp932(line + i, width, cp932, sizeof cp932) == 0 && cp932[0] != '\0') {
            size_t stored = strlen(cp932);
            memcpy(pending + pending_length, cp932, stored);
            pending_length += stored;
        } else {
            pending[pending_length++] = '?';
        }
        i += width;
    }
    pending[pending_length] = '\0';
}

int read_converted_line(char* buffer, int size) {
    if (pending_position >= pending_length) {
        char raw[LINE_SIZE];
        if (read_raw_line(raw, (int)sizeof raw) < 0) return -1;
        convert_answer_line(raw);
    }
    size_t available = pending_length - pending_position;
    size_t take = available < (size_t)(size - 1) ? available : (size_t)(size - 1);
    // Keep a double-byte character whole for the next read where possible.
    if (take > 1 && take < available) {
        size_t i = 0;
        while (i < take) i += cp932_is_lead_byte((uint8_t)pending[pending_position + i]) ? 2 : 1;
        if (i > take) --take;
    }
    memcpy(buffer, pending + pending_position, take);
    buffer[take] = '\0';
    pending_position += take;
    return (int)take;
}

}  // namespace

void console_reset(void) {
    converting = false;
    held_lead_byte = -1;
    pending_length = 0;
    pending_position = 0;
    console_use_input(nullptr);
    output_sink = nullptr;
}

bool console_converts(void) { return converting; }

int platform_set_console(int mode) {
    switch (mode) {
        case PLATFORM_CONSOLE_AUTO:
            converting = isatty(STDOUT_FILENO) && host_locale_is_utf8();
            return 0;
        case PLATFORM_CONSOLE_CP932:
            converting = false;
            return 0;
        case PLATFORM_CONSOLE_UTF8:
            converting = true;
            return 0;
        default:
            return -1;
    }
}

void console_use_input(const char* bytes) {
    free(test_input);
    test_input = nullptr;
    test_input_position = 0;
    pending_length = 0;
    pending_position = 0;
    if (bytes != nullptr) test_input = strdup(bytes);
}

void console_use_output(ConsoleSink sink) { output_sink = sink; }

void console_write(const char* text) {
    if (text != nullptr) console_write_bytes(text, strlen(text));
}

void console_write_bytes(const char* bytes, size_t count) {
    if (bytes == nullptr) return;
    // Whatever reaches the screen may ask the operator for another diskette:
    // no file or folder of the program's on a diskette drive stays open
    // underneath while it is read.
    forget_kept_on_diskettes();
    forget_diskette_folders();
    if (converting) {
        write_converted(reinterpret_cast<const uint8_t*>(bytes), count);
    } else {
        write_out(bytes, count);
    }
    fflush(stdout);
}

int console_read_line(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return -1;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    // While the program waited, the operator may have changed diskettes or
    // files on the host.
    int result = converting ? read_converted_line(buffer, size) : read_raw_line(buffer, size);
    forget_remembered_host_state();
    return result;
}
