// The console on DOS: standard output and standard input as text streams of
// the system. Texts are code page 932 bytes and pass unchanged; a "\n" goes
// out as "\r\n", and a "\r\n" read in ends one line, as does a "\n" alone.
// Ctrl-Z ends the input, as it ends a text file under DOS.
#include <string.h>

#include "platform/dos/dos.h"

namespace {

enum : uint16_t { STANDARD_INPUT = 0, STANDARD_OUTPUT = 1 };
enum { INPUT_SIZE = 256, END_OF_INPUT = -1 };
enum : char { CONTROL_Z = 0x1A };

// Bytes read from standard input and not yet handed out. A keyboard gives one
// line per read; a file as much as asked for, so what follows the line waits
// here for the next question.
char input[INPUT_SIZE];
uint16_t input_position;
uint16_t input_length;
bool input_ended;

bool fill_input(void) {
    if (input_ended) return false;
    DosRegisters registers = {};
    FarAddress address = dos_far_address(input);
    registers.eax = 0x3F00;
    registers.ebx = STANDARD_INPUT;
    registers.ecx = INPUT_SIZE;
    registers.ds = address.segment;
    registers.edx = address.offset;
    input_position = 0;
    input_length = dos_call(&registers) ? (uint16_t)registers.eax : 0;
    if (input_length == 0) input_ended = true;
    return input_length > 0;
}

int peek_input(void) {
    if (input_position == input_length && !fill_input()) return END_OF_INPUT;
    char byte = input[input_position];
    if (byte == CONTROL_Z) {
        input_ended = true;
        input_position = input_length = 0;
        return END_OF_INPUT;
    }
    return (uint8_t)byte;
}

// The next character of the input with "\r\n" taken as one "\n".
int next_input(void) {
    int byte = peek_input();
    if (byte == END_OF_INPUT) return END_OF_INPUT;
    ++input_position;
    if (byte == '\r' && peek_input() == '\n') {
        ++input_position;
        return '\n';
    }
    return byte;
}

}  // namespace

void console_write(const char* text) {
    if (text != nullptr) console_write_bytes(text, strlen(text));
}

void console_write_bytes(const char* bytes, size_t count) {
    if (bytes != nullptr) dos_write_text(STANDARD_OUTPUT, bytes, count);
}

int console_read_line(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return -1;
    int stored = 0;
    while (stored < size - 1) {
        int byte = next_input();
        if (byte == END_OF_INPUT) {
            if (stored == 0) return -1;
            break;
        }
        buffer[stored++] = (char)byte;
        if (byte == '\n') break;
    }
    buffer[stored] = '\0';
    return stored;
}
