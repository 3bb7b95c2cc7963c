// The C string functions of the 16-bit DOS build, which has no C library:
// memcpy, memmove and memset are in string.S, the others in strings.cpp.
// Only these are available to the core and the DOS platform layer.
#pragma once

#include <stddef.h>

extern "C" {
void* memcpy(void* destination, const void* source, size_t count);
void* memmove(void* destination, const void* source, size_t count);
void* memset(void* destination, int value, size_t count);
int memcmp(const void* a, const void* b, size_t count);
void* memchr(const void* bytes, int value, size_t count);
size_t strlen(const char* text);
size_t strnlen(const char* text, size_t limit);
int strcmp(const char* a, const char* b);
char* strchr(const char* text, int character);
char* strrchr(const char* text, int character);
}
