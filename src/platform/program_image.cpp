// Where the executable image of a program file ends, so that the program can
// tell a file with nothing appended from a damaged volume set: a packed set is
// the executable with its container appended, and the container carries no
// signature of its own.
//
// An ELF image ends behind the last of its headers, section header table,
// program header table, sections with contents and segments. An MZ image (the
// DOS build's volume 1, which the tool reads as well) ends where its header's
// page count says.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_internal.h"

namespace {

enum : uint32_t { SHT_NOBITS_TYPE = 8, EXTENDED_PROGRAM_HEADERS = 0xFFFF, MZ_PAGE = 512 };

// The file and the byte order of its ELF headers.
struct ImageFile {
    int fd;
    bool big_endian;
    bool wide;  // ELF64
};

bool read_at(int fd, uint64_t position, uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t got = pread(fd, bytes + done, count - done, (off_t)(position + done));
        if (got <= 0) return false;
        done += (size_t)got;
    }
    return true;
}

uint64_t load(const ImageFile& file, const uint8_t* bytes, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        int index = file.big_endian ? i : width - 1 - i;
        value = value << 8 | bytes[index];
    }
    return value;
}

// A field of width bytes at offset within the header or table entry at
// position; false when the file ends before it.
bool field(const ImageFile& file, uint64_t position, int offset, int width, uint64_t* value) {
    uint8_t bytes[8];
    if (!read_at(file.fd, position + (uint64_t)offset, bytes, (size_t)width)) return false;
    *value = load(file, bytes, width);
    return true;
}

// Widens end to cover size bytes at offset; sums past 64 bits stand for "beyond
// any file".
void extend(uint64_t* end, uint64_t offset, uint64_t size) {
    uint64_t reach = size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
    if (reach > *end) *end = reach;
}

// The field offsets of the two ELF classes.
struct ElfLayout {
    int address;  // width of an address or offset
    int phoff, shoff, ehsize, phentsize, phnum, shentsize, shnum;
    int p_offset, p_filesz;
    int sh_type, sh_offset, sh_size, sh_info;
    uint64_t program_header_size, section_header_size;  // the smallest entries
};
const ElfLayout ELF32 = {4, 28, 32, 40, 42, 44, 46, 48, 4, 16, 4, 16, 20, 28, 32, 40};
const ElfLayout ELF64 = {8, 32, 40, 52, 54, 56, 58, 60, 8, 32, 4, 24, 32, 44, 56, 64};

// A header table of count entries lies inside the file, entries no smaller
// than their fields; so every walk over one ends within the file.
bool table_fits(uint64_t offset, uint64_t count, uint64_t entry_size, uint64_t smallest, uint64_t file_size) {
    if (count == 0) return true;
    if (entry_size < smallest || offset > file_size) return false;
    return count <= (file_size - offset) / entry_size;
}

bool elf_image_end(const ImageFile& file, uint64_t file_size, uint64_t* end) {
    const ElfLayout& l = file.wide ? ELF64 : ELF32;
    uint64_t phoff, shoff, ehsize, phentsize, phnum, shentsize, shnum;
    if (!field(file, 0, l.phoff, l.address, &phoff) || !field(file, 0, l.shoff, l.address, &shoff) ||
        !field(file, 0, l.ehsize, 2, &ehsize) || !field(file, 0, l.phentsize, 2, &phentsize) ||
        !field(file, 0, l.phnum, 2, &phnum) || !field(file, 0, l.shentsize, 2, &shentsize) ||
        !field(file, 0, l.shnum, 2, &shnum)) {
        return false;
    }
    // Counts too large for their fields stand in the first section header.
    if (shoff != 0 && (shnum == 0 || phnum == EXTENDED_PROGRAM_HEADERS)) {
        if (shnum == 0 && !field(file, shoff, l.sh_size, l.address, &shnum)) return false;
        if (phnum == EXTENDED_PROGRAM_HEADERS && !field(file, shoff, l.sh_info, 4, &phnum)) return false;
    }
    if (!table_fits(phoff, phnum, phentsize, l.program_header_size, file_size) ||
        !table_fits(shoff, shnum, shentsize, l.section_header_size, file_size)) {
        return false;
    }
    *end = ehsize;
    if (phnum != 0) extend(end, phoff, phnum * phentsize);
    if (shnum != 0) extend(end, shoff, shnum * shentsize);
    for (uint64_t i = 0; i < phnum; ++i) {
        uint64_t entry = phoff + i * phentsize, offset, size;
        if (!field(file, entry, l.p_offset, l.address, &offset) ||
            !field(file, entry, l.p_filesz, l.address, &size)) {
            return false;
        }
        extend(end, offset, size);
    }
    for (uint64_t i = 0; i < shnum; ++i) {
        uint64_t entry = shoff + i * shentsize, type, offset, size;
        if (!field(file, entry, l.sh_type, 4, &type) || !field(file, entry, l.sh_offset, l.address, &offset) ||
            !field(file, entry, l.sh_size, l.address, &size)) {
            return false;
        }
        if (type != SHT_NOBITS_TYPE) extend(end, offset, size);
    }
    return true;
}

// Pages of 512 bytes, the last one holding as many as the header says.
bool mz_image_end(int fd, uint64_t* end) {
    uint8_t header[6];
    if (!read_at(fd, 0, header, sizeof header)) return false;
    uint32_t last_page_bytes = (uint32_t)(header[2] | header[3] << 8);
    uint32_t pages = (uint32_t)(header[4] | header[5] << 8);
    if (pages == 0 || last_page_bytes >= MZ_PAGE) return false;
    *end = (uint64_t)(pages - 1) * MZ_PAGE + (last_page_bytes != 0 ? last_page_bytes : MZ_PAGE);
    return true;
}

bool image_end(int fd, uint64_t file_size, uint64_t* end) {
    uint8_t ident[6];
    if (!read_at(fd, 0, ident, sizeof ident)) return false;
    if (memcmp(ident, "\x7f" "ELF", 4) == 0) {
        if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) return false;
        ImageFile file = {fd, ident[5] == 2, ident[4] == 2};
        return elf_image_end(file, file_size, end);
    }
    if (memcmp(ident, "MZ", 2) == 0 || memcmp(ident, "ZM", 2) == 0) return mz_image_end(fd, end);
    return false;
}

}  // namespace

int platform_program_appended(const char* dos_path) {
    ResolvedPath resolved;
    if (dos_path == nullptr || resolve_dos_path(dos_path, &resolved) != PATH_FOUND) return -1;
    if (resolved.is_nul_device || resolved.is_root) return -1;
    int fd = open(resolved.host, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    uint64_t end = 0;
    int answer = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && image_end(fd, (uint64_t)info.st_size, &end)) {
        uint64_t size = (uint64_t)info.st_size;
        if (size > end) answer = 1;
        if (size == end) answer = 0;
    }
    close(fd);
    return answer;
}
