// DOS names are code page 932 bytes, host names UTF-8. Both directions go
// through iconv, one name at a time: a path is split at its separators first,
// so that a trail byte 5Ch inside a double-byte character is never taken for
// one.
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

}  // namespace

int name_cp932_to_utf8(const char* dos_name, size_t length, char* out, size_t size) {
    return convert(converter(&to_utf8, "UTF-8", "CP932"), dos_name, length, out, size);
}

int name_utf8_to_cp932(const char* host_name, size_t length, char* out, size_t size) {
    return convert(converter(&to_cp932, "CP932", "UTF-8"), host_name, length, out, size);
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
