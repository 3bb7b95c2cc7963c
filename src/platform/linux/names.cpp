// DOS names are code page 932 bytes, host names UTF-8. Both directions go
// through iconv, one name at a time: a path is split at its separators first,
// so that a trail byte 5Ch inside a double-byte character is never taken for
// one.
//
// The C library's converter maps some characters one way only: "¥" (U+00A5)
// becomes 5Ch, the DOS separator, and "〜" (U+301C) becomes 8160h, which comes
// back as "～" (U+FF5E); of the code points code page 932 holds twice, one
// comes back as the other. A name is taken only when it converts back to
// exactly what it was, so a name never turns into a look-alike, a separator,
// or another file's name. Console texts are converted as the library does.
#include <errno.h>
#include <iconv.h>
#include <string.h>

#include "platform/platform_internal.h"

namespace {

iconv_t to_utf8 = (iconv_t)-1;
iconv_t to_cp932 = (iconv_t)-1;

iconv_t converter(iconv_t* slot, const char* to, const char* from) {
    if (*slot == (iconv_t)-1) *slot = iconv_open(to, from);
    return *slot;
}

// Converts length bytes of input; 0 with out terminated, or -1.
int convert(iconv_t descriptor, const char* input, size_t length, char* out, size_t size) {
    if (descriptor == (iconv_t)-1 || out == nullptr || size == 0) return -1;
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    char* in_next = const_cast<char*>(input);
    size_t in_left = length;
    char* out_next = out;
    size_t out_left = size - 1;  // room for the terminating zero
    out[0] = '\0';
    if (iconv(descriptor, &in_next, &in_left, &out_next, &out_left) == (size_t)-1 ||
        iconv(descriptor, nullptr, nullptr, &out_next, &out_left) == (size_t)-1) {
        out[0] = '\0';
        return -1;
    }
    *out_next = '\0';
    // A zero byte in the result would cut the name short.
    if (memchr(out, '\0', (size_t)(out_next - out)) != nullptr) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

// True when converting the converted text back gives exactly the length
// bytes of original. Compared piece by piece, so a text of any length needs
// no room of its own.
bool converts_back(iconv_t descriptor, const char* converted, const char* original, size_t length) {
    if (descriptor == (iconv_t)-1) return false;
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    char* in_next = const_cast<char*>(converted);
    size_t in_left = strlen(converted);
    size_t matched = 0;
    for (;;) {
        char piece[256];
        char* out_next = piece;
        size_t out_left = sizeof piece;
        size_t result = in_left > 0 ? iconv(descriptor, &in_next, &in_left, &out_next, &out_left)
                                    : iconv(descriptor, nullptr, nullptr, &out_next, &out_left);
        if (result == (size_t)-1 && errno != E2BIG) return false;
        size_t produced = (size_t)(out_next - piece);
        if (produced > length - matched || memcmp(piece, original + matched, produced) != 0) return false;
        matched += produced;
        if (in_left == 0 && result != (size_t)-1 && produced == 0) break;
    }
    return matched == length;
}

// Converts a name and checks that it converts back unchanged; 0, or -1 with
// out empty.
int convert_name(iconv_t there, iconv_t back, const char* name, size_t length, char* out, size_t size) {
    if (convert(there, name, length, out, size) != 0) return -1;
    if (!converts_back(back, out, name, length)) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

iconv_t utf8_converter(void) { return converter(&to_utf8, "UTF-8", "CP932"); }
iconv_t cp932_converter(void) { return converter(&to_cp932, "CP932", "UTF-8"); }

}  // namespace

int name_cp932_to_utf8(const char* dos_name, size_t length, char* out, size_t size) {
    return convert_name(utf8_converter(), cp932_converter(), dos_name, length, out, size);
}

int name_utf8_to_cp932(const char* host_name, size_t length, char* out, size_t size) {
    return convert_name(cp932_converter(), utf8_converter(), host_name, length, out, size);
}

int text_cp932_to_utf8(const char* text, size_t length, char* out, size_t size) {
    return convert(utf8_converter(), text, length, out, size);
}

int text_utf8_to_cp932(const char* text, size_t length, char* out, size_t size) {
    return convert(cp932_converter(), text, length, out, size);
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
