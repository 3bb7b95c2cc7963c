// Whether a volume set is appended to a program file, and hints for the
// operator. On DOS every program is an MZ executable: its image ends where
// the header's page count says, and what lies behind it is appended.
#include <string.h>

#include "platform/dos/dos.h"

namespace {

enum : uint32_t { MZ_PAGE = 512 };

// The end of the MZ image whose first six header bytes are header; false
// when they are no MZ header.
bool mz_image_end(const uint8_t* header, uint32_t* end) {
    if (memcmp(header, "MZ", 2) != 0 && memcmp(header, "ZM", 2) != 0) return false;
    uint32_t last_page_bytes = (uint32_t)(header[2] | header[3] << 8);
    uint32_t pages = (uint32_t)(header[4] | header[5] << 8);
    if (pages == 0 || last_page_bytes >= MZ_PAGE) return false;
    *end = (pages - 1) * MZ_PAGE + (last_page_bytes != 0 ? last_page_bytes : MZ_PAGE);
    return true;
}

}  // namespace

int platform_program_appended(const char* dos_path) {
    if (dos_path == nullptr) return -1;
    DosFindResult found;
    if (dos_find_first(dos_path, DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, &found) != 0)
        return -1;
    DosStream* file = stream_open(dos_path, "rb");
    if (file == nullptr) return -1;
    uint8_t header[6];
    uint32_t end = 0;
    bool known = stream_read(file, header, sizeof header) == sizeof header && mz_image_end(header, &end);
    stream_close(file);
    if (!known) return -1;
    if (found.size > end) return 1;
    return found.size == end ? 0 : -1;
}

void platform_hint(const char* text) {
    static const char prefix[] = "reprodisk: hint: ";
    dos_write_text(2, prefix, sizeof prefix - 1);
    dos_write_text(2, text, strlen(text));
    dos_write_text(2, "\n", 1);
}
