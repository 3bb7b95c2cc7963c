// Text conversion between UTF-8 (the host) and code page 932 (the stored
// texts), through the C library's converter.
#include "pack/pack.h"

#include <cerrno>
#include <iconv.h>

namespace pack {

namespace {

bool convert(const char* from, const char* to, const std::string& in, std::string* out) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string result;
    char buffer[4096];
    char* input = const_cast<char*>(in.data());
    size_t input_left = in.size();
    bool ok = true;
    while (input_left > 0) {
        char* output = buffer;
        size_t output_left = sizeof buffer;
        size_t done = iconv(converter, &input, &input_left, &output, &output_left);
        result.append(buffer, static_cast<size_t>(output - buffer));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    if (ok) {
        char* output = buffer;
        size_t output_left = sizeof buffer;
        if (iconv(converter, nullptr, nullptr, &output, &output_left) == static_cast<size_t>(-1))
            ok = false;
        result.append(buffer, static_cast<size_t>(output - buffer));
    }
    iconv_close(converter);
    if (ok) *out = std::move(result);
    return ok;
}

}  // namespace

bool utf8_to_cp932(const std::string& utf8, std::string* cp932) {
    return convert("UTF-8", "CP932", utf8, cp932);
}

bool cp932_to_utf8(const std::string& cp932, std::string* utf8) {
    return convert("CP932", "UTF-8", cp932, utf8);
}

}  // namespace pack
