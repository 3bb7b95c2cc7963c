// The C string functions that the core uses besides memcpy, memmove and
// memset (string.S), as plain loops: the strings are short.
#include <string.h>

extern "C" {

// Compares bytes as unsigned and answers only -1, 0 or 1 at the first difference, so 0x80 against
// 0x7F gives 1; a count of 0 gives 0.
int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* left = static_cast<const unsigned char*>(a);
    const unsigned char* right = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

// The value is cut to an unsigned char, so -1 finds a 0xFF byte.
void* memchr(const void* bytes, int value, size_t count) {
    const unsigned char* cursor = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) {
        if (cursor[i] == (unsigned char)value) return const_cast<unsigned char*>(cursor + i);
    }
    return nullptr;
}

size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

// Reads no byte at limit or beyond, so the text needs no terminator within limit bytes.
size_t strnlen(const char* text, size_t limit) {
    size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return length;
}

int strcmp(const char* a, const char* b) {
    const unsigned char* left = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* right = reinterpret_cast<const unsigned char*>(b);
    while (*left != '\0' && *left == *right) {
        ++left;
        ++right;
    }
    // For "ab" against "abc" the loop stops at the left's terminator facing 'c', giving -1.
    return *left == *right ? 0 : (*left < *right ? -1 : 1);
}

char* strchr(const char* text, int character) {
    for (;; ++text) {
        // The match is tested before the terminator, so a character of 0 returns the terminator's
        // address.
        if (*text == (char)character) return const_cast<char*>(text);
        if (*text == '\0') return nullptr;
    }
}

char* strrchr(const char* text, int character) {
    const char* last = nullptr;
    for (;; ++text) {
        // Each later match replaces the earlier one.
        if (*text == (char)character) last = text;
        if (*text == '\0') return const_cast<char*>(last);
    }
}

}  // extern "C"
