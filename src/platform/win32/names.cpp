// DOS names are code page 932 bytes, host names UTF-16; across the layer's
// seam host names and paths are UTF-8. Every conversion goes through the
// system's own tables (MultiByteToWideChar, WideCharToMultiByte), one name at
// a time: a path is split at its separators first, so that a trail byte 5Ch
// inside a double-byte character is never taken for one.
//
// Code page 932 holds some characters twice, and the system maps others one
// way only ("¥" would become 5Ch, the DOS separator, by a best fit). Best
// fits are never used, and a name is taken only when it converts back to
// exactly what it was, so a name never turns into a look-alike, a separator
// or another file's name. Console texts are converted as the system does.
#include <errno.h>
#include <string.h>
#include <wchar.h>

#include "platform/win32/win32_internal.h"

namespace {

enum : UINT { CODE_PAGE_932 = 932 };
enum { NAME_WIDE_SIZE = 1024 };

// length bytes of code page (or UTF-8) text as UTF-16 into out (size units,
// terminated); the units stored, or -1.
int to_wide(UINT code_page, const char* text, size_t length, wchar_t* out, size_t size) {
    if (out == nullptr || size == 0) return -1;
    out[0] = L'\0';
    if (length == 0) return 0;
    if (length > 0x7FFFFFFF || size > 0x7FFFFFFF) return -1;
    int stored = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, (int)length, out, (int)size - 1);
    if (stored <= 0) {
        out[0] = L'\0';
        return -1;
    }
    out[stored] = L'\0';
    return stored;
}

// length units of UTF-16 as code page (or UTF-8) bytes into out (size bytes,
// terminated); the bytes stored, or -1. A character the code page does not
// hold exactly fails.
int from_wide(UINT code_page, const wchar_t* text, size_t length, char* out, size_t size) {
    if (out == nullptr || size == 0) return -1;
    out[0] = '\0';
    if (length == 0) return 0;
    if (length > 0x7FFFFFFF || size > 0x7FFFFFFF) return -1;
    BOOL defaulted = FALSE;
    bool utf8 = code_page == CP_UTF8;
    DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    int stored = WideCharToMultiByte(code_page, flags, text, (int)length, out, (int)size - 1, nullptr,
                                     utf8 ? nullptr : &defaulted);
    if (stored <= 0 || defaulted) {
        out[0] = '\0';
        return -1;
    }
    out[stored] = '\0';
    return stored;
}

// A zero inside would cut the name short.
bool has_no_zero(const char* text, size_t length) { return memchr(text, '\0', length) == nullptr; }
bool has_no_zero(const wchar_t* text, size_t length) { return wmemchr(text, L'\0', length) == nullptr; }

// The code page 932 name as UTF-16, only when it converts back unchanged.
int cp932_name_to_wide(const char* name, size_t length, wchar_t* out, size_t size) {
    if (!has_no_zero(name, length)) return -1;
    int units = to_wide(CODE_PAGE_932, name, length, out, size);
    if (units < 0) return -1;
    char back[NAME_WIDE_SIZE * 2];
    int bytes = from_wide(CODE_PAGE_932, out, (size_t)units, back, sizeof back);
    if (bytes < 0 || (size_t)bytes != length || memcmp(back, name, length) != 0) {
        out[0] = L'\0';
        return -1;
    }
    return units;
}

// The UTF-16 name as code page 932, only when it converts back unchanged.
int wide_name_to_cp932(const wchar_t* name, size_t length, char* out, size_t size) {
    if (!has_no_zero(name, length)) return -1;
    int bytes = from_wide(CODE_PAGE_932, name, length, out, size);
    if (bytes < 0) return -1;
    wchar_t back[NAME_WIDE_SIZE];
    int units = to_wide(CODE_PAGE_932, out, (size_t)bytes, back, NAME_WIDE_SIZE);
    if (units < 0 || (size_t)units != length || wmemcmp(back, name, length) != 0) {
        out[0] = '\0';
        return -1;
    }
    return bytes;
}

}  // namespace

int utf8_to_wide(const char* text, wchar_t* out, size_t size) {
    if (text == nullptr) return -1;
    size_t length = strlen(text);
    return to_wide(CP_UTF8, text, length, out, size) < 0 ? -1 : 0;
}

int wide_to_utf8(const wchar_t* text, char* out, size_t size) {
    if (text == nullptr) return -1;
    return from_wide(CP_UTF8, text, wcslen(text), out, size) < 0 ? -1 : 0;
}

int name_cp932_to_wide(const char* dos_name, size_t length, wchar_t* out, size_t size) {
    return cp932_name_to_wide(dos_name, length, out, size) < 0 ? -1 : 0;
}

int name_wide_to_cp932(const wchar_t* host_name, size_t length, char* out, size_t size) {
    return wide_name_to_cp932(host_name, length, out, size) < 0 ? -1 : 0;
}

int name_cp932_to_utf8(const char* dos_name, size_t length, char* out, size_t size) {
    wchar_t wide[NAME_WIDE_SIZE];
    int units = cp932_name_to_wide(dos_name, length, wide, NAME_WIDE_SIZE);
    if (units < 0 || from_wide(CP_UTF8, wide, (size_t)units, out, size) < 0) {
        if (out != nullptr && size > 0) out[0] = '\0';
        return -1;
    }
    return 0;
}

int name_utf8_to_cp932(const char* host_name, size_t length, char* out, size_t size) {
    wchar_t wide[NAME_WIDE_SIZE];
    if (!has_no_zero(host_name, length)) return -1;
    int units = to_wide(CP_UTF8, host_name, length, wide, NAME_WIDE_SIZE);
    if (units < 0 || wide_name_to_cp932(wide, (size_t)units, out, size) < 0) {
        if (out != nullptr && size > 0) out[0] = '\0';
        return -1;
    }
    return 0;
}

int text_cp932_to_utf8(const char* text, size_t length, char* out, size_t size) {
    wchar_t wide[NAME_WIDE_SIZE * 4];
    int units = to_wide(CODE_PAGE_932, text, length, wide, sizeof wide / sizeof wide[0]);
    if (units < 0 || from_wide(CP_UTF8, wide, (size_t)units, out, size) < 0) return -1;
    return 0;
}

int text_utf8_to_cp932(const char* text, size_t length, char* out, size_t size) {
    wchar_t wide[NAME_WIDE_SIZE * 4];
    int units = to_wide(CP_UTF8, text, length, wide, sizeof wide / sizeof wide[0]);
    if (units < 0 || out == nullptr || size == 0) return -1;
    // As the system converts console texts: the nearest character stands in.
    int stored = units == 0 ? 0
                            : WideCharToMultiByte(CODE_PAGE_932, 0, wide, units, out, (int)size - 1, nullptr, nullptr);
    if (units > 0 && stored <= 0) {
        out[0] = '\0';
        return -1;
    }
    out[stored] = '\0';
    return 0;
}

bool name_equal_ignoring_ascii_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = (char)(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = (char)(y - 'a' + 'A');
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

int platform_name_to_dos(const char* host_name, char* out, size_t size) {
    if (host_name == nullptr) return -1;
    return name_utf8_to_cp932(host_name, strlen(host_name), out, size);
}

int platform_name_to_host(const char* dos_name, char* out, size_t size) {
    if (dos_name == nullptr) return -1;
    return name_cp932_to_utf8(dos_name, strlen(dos_name), out, size);
}

int errno_of_system_error(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        default:
            return EIO;
    }
}
