// Where the executable image of a program file ends, so that the program can
// tell a file with nothing appended from a damaged volume set: a packed set is
// the executable with its container appended, and the container carries no
// signature of its own.
//
// An ELF image ends behind the last of its headers, section header table,
// program header table, sections with contents and segments. A PE image (the
// Windows build) ends behind the last of its headers, sections, certificate
// table and COFF symbol and string tables. An MZ image (the DOS build's volume
// 1, which the tool reads as well) ends where its header's page count says.
//
// The file is read through the DOS services like any volume, so that every
// host answers alike.
#include <string.h>

#include "platform/platform_internal.h"

namespace {

enum : uint32_t { SHT_NOBITS_TYPE = 8, EXTENDED_PROGRAM_HEADERS = 0xFFFF, MZ_PAGE = 512 };

// The file and the byte order of its ELF headers.
struct ImageFile {
    DosStream* stream;
    bool big_endian;
    bool wide;  // ELF64
};

bool read_at(DosStream* stream, uint64_t position, uint8_t* bytes, size_t count) {
    if (position + count > 0xFFFFFFFFu) return false;
    if (stream_seek(stream, (uint32_t)position) != 0) return false;
    return stream_read(stream, bytes, (uint32_t)count) == count;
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
    if (!read_at(file.stream, position + (uint64_t)offset, bytes, (size_t)width)) return false;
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

uint32_t little_word(const uint8_t* bytes) { return (uint32_t)(bytes[0] | bytes[1] << 8); }
uint32_t little_dword(const uint8_t* bytes) { return little_word(bytes) | little_word(bytes + 2) << 16; }

// The PE layout: the COFF header behind "PE\0\0", the optional header, the
// section table; and where the optional header keeps its data directories.
enum : uint32_t {
    PE_HEADER_AT = 0x3C, COFF_SIZE = 24, SECTION_SIZE = 40, SYMBOL_SIZE = 18,
    PE32_MAGIC = 0x10B, PE32_PLUS_MAGIC = 0x20B, CERTIFICATE_DIRECTORY = 4,
};

// A PE image ends behind its headers, the raw data of every section, the
// certificate table (whose address is a file offset) and the COFF symbol
// table with its string table. False when the file is no PE image.
bool pe_image_end(DosStream* stream, uint32_t pe_at, uint64_t file_size, uint64_t* end) {
    uint8_t coff[COFF_SIZE];
    if (!read_at(stream, pe_at, coff, sizeof coff) || memcmp(coff, "PE\0\0", 4) != 0) return false;
    uint32_t section_count = little_word(coff + 6);
    uint32_t symbol_table = little_dword(coff + 12), symbol_count = little_dword(coff + 16);
    uint32_t optional_size = little_word(coff + 20);
    uint8_t optional[240] = {};
    if (optional_size < 2 || optional_size > sizeof optional) return false;
    if (!read_at(stream, (uint64_t)pe_at + COFF_SIZE, optional, optional_size)) return false;
    uint32_t magic = little_word(optional);
    if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) return false;
    uint32_t directories_at = magic == PE32_MAGIC ? 96 : 112;
    if (optional_size < directories_at) return false;
    *end = little_dword(optional + 60);  // SizeOfHeaders
    uint32_t directory_count = little_dword(optional + directories_at - 4);
    uint32_t certificate = directories_at + 8 * CERTIFICATE_DIRECTORY;
    if (directory_count > CERTIFICATE_DIRECTORY && certificate + 8 <= optional_size) {
        extend(end, little_dword(optional + certificate), little_dword(optional + certificate + 4));
    }
    uint64_t table = (uint64_t)pe_at + COFF_SIZE + optional_size;
    if (!table_fits(table, section_count, SECTION_SIZE, SECTION_SIZE, file_size)) return false;
    extend(end, table, (uint64_t)section_count * SECTION_SIZE);
    for (uint32_t i = 0; i < section_count; ++i) {
        uint8_t section[SECTION_SIZE];
        if (!read_at(stream, table + (uint64_t)i * SECTION_SIZE, section, sizeof section)) return false;
        extend(end, little_dword(section + 20), little_dword(section + 16));
    }
    if (symbol_table != 0) {
        uint64_t strings = (uint64_t)symbol_table + (uint64_t)symbol_count * SYMBOL_SIZE;
        uint8_t strings_size[4];
        if (!read_at(stream, strings, strings_size, sizeof strings_size)) return false;
        extend(end, strings, little_dword(strings_size) < 4 ? 4 : little_dword(strings_size));
    }
    return true;
}

// Pages of 512 bytes, the last one holding as many as the header says; or,
// when the header leads to a PE header, the PE image.
bool mz_image_end(DosStream* stream, uint64_t file_size, uint64_t* end) {
    uint8_t header[PE_HEADER_AT + 4];
    if (!read_at(stream, 0, header, 6)) return false;
    if (read_at(stream, 0, header, sizeof header)) {
        uint32_t pe_at = little_dword(header + PE_HEADER_AT);
        uint8_t signature[4];
        if (pe_at >= sizeof header && read_at(stream, pe_at, signature, sizeof signature) &&
            memcmp(signature, "PE\0\0", 4) == 0) {
            return pe_image_end(stream, pe_at, file_size, end);
        }
    }
    uint32_t last_page_bytes = little_word(header + 2);
    uint32_t pages = little_word(header + 4);
    if (pages == 0 || last_page_bytes >= MZ_PAGE) return false;
    *end = (uint64_t)(pages - 1) * MZ_PAGE + (last_page_bytes != 0 ? last_page_bytes : MZ_PAGE);
    return true;
}

bool image_end(DosStream* stream, uint64_t file_size, uint64_t* end) {
    uint8_t ident[6];
    if (!read_at(stream, 0, ident, sizeof ident)) return false;
    if (memcmp(ident, "\x7f" "ELF", 4) == 0) {
        if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) return false;
        ImageFile file = {stream, ident[5] == 2, ident[4] == 2};
        return elf_image_end(file, file_size, end);
    }
    if (memcmp(ident, "MZ", 2) == 0 || memcmp(ident, "ZM", 2) == 0) return mz_image_end(stream, file_size, end);
    return false;
}

}  // namespace

int platform_program_appended(const char* dos_path) {
    DosFindResult found;
    enum : uint8_t { ANY_FILE = DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM };
    if (dos_path == nullptr || dos_find_first(dos_path, ANY_FILE, &found) != 0) return -1;
    DosStream* stream = stream_open(dos_path, "rb");
    if (stream == nullptr) return -1;
    uint64_t size = found.size, end = 0;
    int answer = -1;
    if (image_end(stream, size, &end)) {
        if (size > end) answer = 1;
        if (size == end) answer = 0;
    }
    stream_close(stream);
    return answer;
}
