// Bounded text helpers and the code page 932 byte rules used by the core.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

int text_format(char* buffer, size_t size, const char* format, ...) {
    if (buffer == nullptr || size == 0) return 0;
    va_list arguments;
    va_start(arguments, format);
    int wanted = vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    if (wanted < 0) {
        buffer[0] = '\0';
        return 0;
    }
    if ((size_t)wanted >= size) return (int)(size - 1);
    return wanted;
}

void text_copy(char* buffer, size_t size, const char* source) {
    if (buffer == nullptr || size == 0) return;
    size_t length = strnlen(source, size - 1);
    memmove(buffer, source, length);
    buffer[length] = '\0';
}

void text_append(char* buffer, size_t size, const char* source) {
    if (buffer == nullptr || size == 0) return;
    size_t used = strnlen(buffer, size);
    if (used >= size) return;  // not terminated within size: leave it alone
    text_copy(buffer + used, size - used, source);
}

bool cp932_is_lead_byte(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

void text_upper_case(char* text) {
    for (; *text != '\0'; ++text) {
        if (cp932_is_lead_byte((uint8_t)*text)) {
            if (text[1] == '\0') return;
            ++text;  // the trail byte belongs to the character
            continue;
        }
        if (*text >= 'a' && *text <= 'z') *text = (char)(*text - 'a' + 'A');
    }
}

const char* text_last_backslash(const char* text) {
    const char* last = nullptr;
    for (; *text != '\0'; ++text) {
        if (cp932_is_lead_byte((uint8_t)*text)) {
            if (text[1] == '\0') break;
            ++text;
            continue;
        }
        if (*text == '\\') last = text;
    }
    return last;
}
