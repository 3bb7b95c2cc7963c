// The console: code page 932 texts out, answer lines in.
//
// When standard output is a console, the texts go to it as UTF-16 through
// WriteConsoleW, whatever code page the console is set to; a lead byte at
// the end of one write waits for its trail byte in the next, so that a
// character split between two writes still shows whole. Redirected, the
// bytes go out as they are (code page 932), or as UTF-8 under
// --console=utf-8. Answers typed at a console come in through ReadConsoleW
// and are converted back; from a pipe or a file they are bytes, converted
// from UTF-8 under --console=utf-8.
//
// Standard input and output are text streams of the system: each "\n" goes
// out as "\r\n", and "\r\n" coming in ends one line.
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/win32/win32_internal.h"

namespace {

enum { LINE_SIZE = 4096 };

bool converting;              // UTF-8 bytes (redirected) or UTF-16 (console) instead of code page 932
int held_lead_byte = -1;      // lead byte that ended the last write, or -1

char* test_input;             // bytes that stand in for standard input, or null
ConsoleSink output_sink;      // what takes the output in place of standard output, or null
size_t test_input_position;

// The rest of the last converted answer line, handed out by later reads.
char pending[LINE_SIZE];
size_t pending_length;
size_t pending_position;

bool is_console(DWORD which) {
    DWORD mode = 0;
    HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Bytes to standard output, "\n" as "\r\n" (the C library's text mode),
// or to the sink as they are.
void write_out(const char* bytes, size_t count) {
    if (count == 0) return;
    if (output_sink != nullptr) {
        output_sink(bytes, count);
    } else {
        fwrite(bytes, 1, count, stdout);
    }
}

// Code page 932 text (whole characters) to the console as UTF-16, or as
// UTF-8 bytes when standard output is no console or a sink takes it.
void write_characters(const char* text, size_t length) {
    if (length == 0) return;
    wchar_t wide[LINE_SIZE];
    int units = MultiByteToWideChar(932, 0, text, (int)length, wide, LINE_SIZE);
    if (units <= 0) return;
    if (output_sink == nullptr && is_console(STD_OUTPUT_HANDLE)) {
        fflush(stdout);
        // The console takes "\n" as a line end of its own.
        DWORD written = 0;
        WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), wide, (DWORD)units, &written, nullptr);
        return;
    }
    char utf8[LINE_SIZE * 3];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, (int)sizeof utf8, nullptr, nullptr);
    if (bytes > 0) write_out(utf8, (size_t)bytes);
}

// Converts in pieces that end on a character boundary; a lead byte at the
// very end is held for the next write.
void write_converted(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    if (held_lead_byte >= 0 && count > 0) {
        char pair[2] = {(char)held_lead_byte, (char)bytes[0]};
        held_lead_byte = -1;
        write_characters(pair, 2);
        i = 1;
    }
    while (i < count) {
        size_t start = i;
        size_t limit = start + LINE_SIZE / 2 < count ? start + LINE_SIZE / 2 : count;
        while (i < limit) {
            if (cp932_is_lead_byte(bytes[i])) {
                if (i + 1 == count) break;
                i += 2;
            } else {
                i += 1;
            }
        }
        write_characters(reinterpret_cast<const char*>(bytes) + start, i - start);
        if (i + 1 == count && cp932_is_lead_byte(bytes[i])) {
            held_lead_byte = bytes[i];
            i = count;
        }
    }
}

// "\r\n" at the end of a line read becomes "\n".
int strip_carriage_return(char* buffer, int length) {
    if (length >= 2 && buffer[length - 2] == '\r' && buffer[length - 1] == '\n') {
        buffer[length - 2] = '\n';
        buffer[length - 1] = '\0';
        return length - 1;
    }
    return length;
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
        return strip_carriage_return(buffer, length);
    }
    if (fgets(buffer, size, stdin) == nullptr) return -1;
    return strip_carriage_return(buffer, (int)strlen(buffer));
}

// Stores UTF-16 as code page 932 into pending; a character that code page
// 932 cannot hold becomes "?".
void store_wide_answer(const wchar_t* line, size_t length) {
    pending_length = 0;
    pending_position = 0;
    for (size_t i = 0; i < length && pending_length + 3 < sizeof pending; ++i) {
        size_t units = IS_HIGH_SURROGATE(line[i]) && i + 1 < length ? 2 : 1;
        char cp932[4];
        BOOL defaulted = FALSE;
        int stored = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, line + i, (int)units, cp932, sizeof cp932,
                                         nullptr, &defaulted);
        if (stored > 0 && !defaulted) {
            memcpy(pending + pending_length, cp932, (size_t)stored);
            pending_length += (size_t)stored;
        } else {
            pending[pending_length++] = '?';
        }
        i += units - 1;
    }
    pending[pending_length] = '\0';
}

// A line typed at the console, "\r\n" ending it; false at the end of input.
bool read_console_line(void) {
    wchar_t line[LINE_SIZE / 2];
    size_t length = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        DWORD got = 0;
        if (length + 1 >= sizeof line / sizeof line[0]) break;
        if (!ReadConsoleW(input, line + length, 1, &got, nullptr) || got == 0) {
            if (length == 0) return false;
            break;
        }
        // Ctrl+Z at the start of a line ends the input, as in a pipe.
        if (length == 0 && line[0] == 0x1A) return false;
        length += got;
        if (line[length - 1] == L'\n') break;
    }
    if (length >= 2 && line[length - 2] == L'\r' && line[length - 1] == L'\n') {
        line[length - 2] = L'\n';
        --length;
    }
    store_wide_answer(line, length);
    return true;
}

// A UTF-8 line as code page 932 into pending.
void convert_answer_line(const char* line) {
    wchar_t wide[LINE_SIZE];
    int units = MultiByteToWideChar(CP_UTF8, 0, line, (int)strlen(line), wide, LINE_SIZE);
    store_wide_answer(wide, units > 0 ? (size_t)units : 0);
}

int hand_out_pending(char* buffer, int size) {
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

int read_line(char* buffer, int size) {
    bool from_console = test_input == nullptr && is_console(STD_INPUT_HANDLE);
    if (!from_console && !converting) return read_raw_line(buffer, size);
    if (pending_position >= pending_length) {
        if (from_console) {
            if (!read_console_line()) return -1;
        } else {
            char raw[LINE_SIZE];
            if (read_raw_line(raw, (int)sizeof raw) < 0) return -1;
            convert_answer_line(raw);
        }
    }
    return hand_out_pending(buffer, size);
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
            converting = is_console(STD_OUTPUT_HANDLE);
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
    if (bytes != nullptr) test_input = _strdup(bytes);
}

void console_use_output(ConsoleSink sink) { output_sink = sink; }

void console_write(const char* text) {
    if (text != nullptr) console_write_bytes(text, strlen(text));
}

void console_write_bytes(const char* bytes, size_t count) {
    if (bytes == nullptr) return;
    // Whatever reaches the screen may ask the operator for another diskette:
    // nothing of the program's stays held on a diskette drive while it is read.
    forget_kept_reader();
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
    int result = read_line(buffer, size);
    forget_remembered_host_state();
    return result;
}
