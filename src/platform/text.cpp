// Bounded text helpers and the code page 932 byte rules used by the core.
//
// text_format is the program's own printf-style formatter, with only the
// conversions the program uses: the C library's would bring floating point
// and the host's locale with it, and every build must print the same bytes.
#include <stdarg.h>
#include <string.h>

#include "platform/platform.h"

namespace {

// Where a formatted text goes: bytes beyond size - 1 are dropped.
struct TextOutput {
    char* buffer;
    size_t size;
    size_t used;  // bytes stored so far
};

void put_byte(TextOutput* out, char byte) {
    if (out->used + 1 < out->size) out->buffer[out->used++] = byte;
}

void put_repeated(TextOutput* out, char byte, int count) {
    for (int i = 0; i < count; i++) put_byte(out, byte);
}

// One conversion: %[-0][width][.precision][l]type.
struct Conversion {
    bool left_aligned;
    bool zero_padded;
    int width;
    int precision;  // -1 when none is given
    bool is_long;
    char type;
};

// Widths and precisions beyond any buffer of the program are cut here, so
// that the count cannot overflow.
const int FIELD_LIMIT = 4096;

int read_number(const char** cursor) {
    int value = 0;
    while (**cursor >= '0' && **cursor <= '9') {
        if (value < FIELD_LIMIT) value = value * 10 + (**cursor - '0');
        (*cursor)++;
    }
    return value < FIELD_LIMIT ? value : FIELD_LIMIT;
}

// Reads the conversion behind a "%"; cursor is left behind its type.
Conversion read_conversion(const char** cursor) {
    Conversion c = {false, false, 0, -1, false, '\0'};
    for (;; (*cursor)++) {
        if (**cursor == '-') {
            c.left_aligned = true;
        } else if (**cursor == '0') {
            c.zero_padded = true;
        } else {
            break;
        }
    }
    c.width = read_number(cursor);
    if (**cursor == '.') {
        (*cursor)++;
        c.precision = read_number(cursor);
    }
    if (**cursor == 'l') {
        c.is_long = true;
        (*cursor)++;
    }
    c.type = **cursor;
    if (c.type != '\0') (*cursor)++;
    return c;
}

// Puts a field of length bytes with its padding; a number's zeros go
// between its sign and its digits.
void put_field(TextOutput* out, const Conversion* c, const char* text, int length) {
    int padding = c->width > length ? c->width - length : 0;
    bool is_number = c->type != 's' && c->type != 'c';
    if (c->left_aligned) {
        for (int i = 0; i < length; i++) put_byte(out, text[i]);
        put_repeated(out, ' ', padding);
        return;
    }
    if (c->zero_padded && is_number) {
        if (length > 0 && text[0] == '-') {
            put_byte(out, '-');
            text++;
            length--;
        }
        put_repeated(out, '0', padding);
    } else {
        put_repeated(out, ' ', padding);
    }
    for (int i = 0; i < length; i++) put_byte(out, text[i]);
}

// Decimal digits of magnitude, with a minus sign when negative.
int decimal_text(unsigned long magnitude, bool negative, char* text) {
    char reversed[24];
    int count = 0;
    do {
        reversed[count++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    if (negative) text[length++] = '-';
    while (count > 0) text[length++] = reversed[--count];
    return length;
}

void put_signed(TextOutput* out, const Conversion* c, long value) {
    char text[24];
    unsigned long magnitude = value < 0 ? 0ul - (unsigned long)value : (unsigned long)value;
    put_field(out, c, text, decimal_text(magnitude, value < 0, text));
}

void put_unsigned(TextOutput* out, const Conversion* c, unsigned long value) {
    char text[24];
    put_field(out, c, text, decimal_text(value, false, text));
}

void put_string(TextOutput* out, const Conversion* c, const char* text) {
    if (text == nullptr) text = "(null)";
    int length = 0;
    while (text[length] != '\0' && (c->precision < 0 || length < c->precision)) length++;
    put_field(out, c, text, length);
}

void put_figure(TextOutput* out, const Conversion* c, Binary32 value) {
    char text[BINARY32_TEXT_SIZE];
    int decimals = c->precision < 0 ? 6 : c->precision;
    binary32_fixed_text(value, decimals, text, sizeof text);
    put_field(out, c, text, (int)strlen(text));
}

// The arguments a format takes its values from: a va_list for the integer,
// character and string conversions, or one figure for a float conversion.
struct FormatValues {
    va_list* arguments;      // null when the format takes no such values
    const Binary32* figure;  // null when there is none, or once it is used
};

// Formats one conversion; false when the format asks for something this
// formatter does not do or for a value it was not given.
bool put_conversion(TextOutput* out, const Conversion* c, FormatValues* values) {
    if (c->type == '%') {
        put_byte(out, '%');
        return true;
    }
    if (c->type == 'f') {
        if (values->figure == nullptr || c->is_long) return false;
        put_figure(out, c, *values->figure);
        values->figure = nullptr;
        return true;
    }
    // Precision is not done for these, nor a long character or string.
    if (values->arguments == nullptr || (c->precision >= 0 && c->type != 's')) return false;
    va_list& arguments = *values->arguments;
    switch (c->type) {
    case 'd':
        put_signed(out, c, c->is_long ? va_arg(arguments, long) : (long)va_arg(arguments, int));
        return true;
    case 'u':
        put_unsigned(out, c,
                     c->is_long ? va_arg(arguments, unsigned long) : (unsigned long)va_arg(arguments, unsigned));
        return true;
    case 'c': {
        if (c->is_long) return false;
        char character = (char)va_arg(arguments, int);
        put_field(out, c, &character, 1);
        return true;
    }
    case 's':
        if (c->is_long) return false;
        put_string(out, c, va_arg(arguments, const char*));
        return true;
    default:
        return false;
    }
}

// The formatter of both entries. A conversion it cannot do ends the
// conversions: that and the rest of the format are copied as they stand,
// and no further value is taken.
int format_text(char* buffer, size_t size, const char* format, FormatValues* values) {
    if (buffer == nullptr || size == 0) return 0;
    TextOutput out = {buffer, size, 0};
    const char* cursor = format;
    while (*cursor != '\0') {
        if (*cursor != '%') {
            put_byte(&out, *cursor++);
            continue;
        }
        const char* conversion_start = cursor++;
        Conversion c = read_conversion(&cursor);
        if (!put_conversion(&out, &c, values)) {
            for (cursor = conversion_start; *cursor != '\0'; cursor++) put_byte(&out, *cursor);
            break;
        }
    }
    buffer[out.used] = '\0';
    return (int)out.used;
}

}  // namespace

int text_format(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FormatValues values = {&arguments, nullptr};
    int stored = format_text(buffer, size, format, &values);
    va_end(arguments);
    return stored;
}

int text_format_figure(char* buffer, size_t size, const char* format, Binary32 figure) {
    FormatValues values = {nullptr, &figure};
    return format_text(buffer, size, format, &values);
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
