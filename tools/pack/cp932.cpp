// Text conversion between UTF-8 (the host) and code page 932 (the stored
// texts), through the host's converter. Converters differ from host to host
// in the characters they map one way only ("¥" to 5Ch, "〜" to 8160h): a text
// is stored only when it comes back unchanged, which every host agrees on.
#include "pack/pack.h"

#include "host.h"

namespace pack {

bool utf8_to_cp932(const std::string& utf8, std::string* cp932) {
    std::string converted, back;
    if (!host::convert_utf8_to_cp932(utf8, &converted) || !host::convert_cp932_to_utf8(converted, &back) ||
        back != utf8)
        return false;
    *cp932 = std::move(converted);
    return true;
}

bool cp932_to_utf8(const std::string& cp932, std::string* utf8) { return host::convert_cp932_to_utf8(cp932, utf8); }

}  // namespace pack
