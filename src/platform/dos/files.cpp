// The DOS file services through INT 21h: byte streams over handles, find
// first, make directory, open and close by handle with the file's date and
// time, attributes, the full path of a name (truename), the date and time of
// day and the current drive. Paths go to DOS as they are: code page 932
// bytes, drive letters and "\" are DOS's own.
//
// Streams opened "rb", "wb" or "ab" move bytes unchanged; "a" is a text
// stream, as the debug log is: each "\n" written goes out as "\r\n".
//
// A file the run reads (the running program, a volume of its set) or has open
// (the debug log) is never written, under whatever name the path gives it:
// DOS reduces every name of a file to one full path (truename), and a write,
// an open for writing or a change of attributes whose full path is one of
// those fails as a file that cannot be opened does. DOS file systems have no
// links, and only one program runs at a time, so there is nothing more to
// keep a write from.
#include <string.h>

#include "platform/dos/dos.h"

enum { TRUENAME_SIZE = 128 };

struct DosStream {
    bool open;
    bool text;
    uint16_t handle;
    char truename[TRUENAME_SIZE];  // the file's full path; "" when DOS gave none
};

namespace {

enum { STREAM_COUNT = 8, PROTECTED_LIMIT = 12, TEXT_CHUNK = 128 };
// The most one call moves: a normalised far address leaves this much room in
// its segment.
const uint32_t TRANSFER_LIMIT = 0xFFF0;
enum : uint16_t { ERROR_FILE_NOT_FOUND = 2 };

DosStream streams[STREAM_COUNT];

// Full paths of the files the run reads: the program and its volumes.
char protected_files[PROTECTED_LIMIT][TRUENAME_SIZE];
int protected_count;

// The disk transfer area of find first: the attribute at 15h, the size at 1Ah.
struct FindArea {
    uint8_t reserved[0x15];
    uint8_t attributes;
    uint16_t time, date;
    uint32_t size;
    char name[13];
} __attribute__((packed));
FindArea find_area;

bool is_open_stream(const DosStream* stream) {
    return stream != nullptr && stream >= streams && stream < streams + STREAM_COUNT && stream->open;
}

DosStream* free_stream(void) {
    for (DosStream& stream : streams) {
        if (!stream.open) return &stream;
    }
    return nullptr;
}

// Opens (3Dh) with access mode: the handle, -2 when there is no such file, -1
// on any other failure.
int open_file(const char* path, uint8_t access_mode) {
    DosRegisters registers = {};
    registers.eax = access_mode;
    if (!dos_call_with_path(0x3D, path, &registers)) {
        return (uint16_t)registers.eax == ERROR_FILE_NOT_FOUND ? -2 : -1;
    }
    return (uint16_t)registers.eax;
}

// Creates (3Ch) with normal attributes, cutting an existing file to nothing:
// the handle, or -1.
int create_file(const char* path) {
    DosRegisters registers = {};
    if (!dos_call_with_path(0x3C, path, &registers)) return -1;
    return (uint16_t)registers.eax;
}

bool seek_file(uint16_t handle, uint8_t origin, uint32_t position) {
    DosRegisters registers = {};
    registers.eax = 0x4200u | origin;
    registers.ebx = handle;
    registers.ecx = position >> 16;
    registers.edx = position & 0xFFFFu;
    return dos_call(&registers);
}

bool close_file(uint16_t handle) {
    DosRegisters registers = {};
    registers.eax = 0x3E00;
    registers.ebx = handle;
    return dos_call(&registers);
}

// One read (3Fh) or write (40h) of at most TRANSFER_LIMIT bytes at pointer.
// The bytes moved; 0 on failure.
uint16_t transfer(uint8_t function, uint16_t handle, const void* pointer, uint16_t count) {
    DosRegisters registers = {};
    FarAddress address = dos_far_address(pointer);
    registers.eax = (uint32_t)function << 8;
    registers.ebx = handle;
    registers.ecx = count;
    registers.ds = address.segment;
    registers.edx = address.offset;
    if (!dos_call(&registers)) return 0;
    return (uint16_t)registers.eax;
}

// Reads or writes count bytes in pieces a segment can hold; stops at the
// first short piece. A write of 0 bytes is never passed on: to DOS it means
// "cut the file here".
uint32_t transfer_all(uint8_t function, uint16_t handle, const void* pointer, uint32_t count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(pointer);
    uint32_t done = 0;
    while (done < count) {
        uint32_t left = count - done;
        uint16_t piece = (uint16_t)(left < TRANSFER_LIMIT ? left : TRANSFER_LIMIT);
        uint16_t moved = transfer(function, handle, bytes + done, piece);
        done += moved;
        if (moved != piece) break;
    }
    return done;
}

// The full path of a name (truename, 60h: DS:SI the name, ES:DI room for 128
// bytes); false when DOS cannot make one (no such drive, a bad name).
bool full_path(const char* path, char* full) {
    DosRegisters registers = {};
    FarAddress name = dos_far_address(path);
    FarAddress room = dos_far_address(full);
    registers.eax = 0x6000;
    registers.ds = name.segment;
    registers.esi = name.offset;
    registers.es = room.segment;
    registers.edi = room.offset;
    full[0] = '\0';
    if (!dos_call(&registers)) return false;
    full[TRUENAME_SIZE - 1] = '\0';
    return true;
}

// Whether writing to path would reach a file the run reads or has open.
bool must_not_write(const char* path) {
    char full[TRUENAME_SIZE];
    if (!full_path(path, full)) return false;  // DOS refuses the write itself
    for (int i = 0; i < protected_count; ++i) {
        if (strcmp(protected_files[i], full) == 0) return true;
    }
    for (const DosStream& stream : streams) {
        if (stream.open && strcmp(stream.truename, full) == 0) return true;
    }
    return false;
}

}  // namespace

uint32_t dos_write_text(uint16_t handle, const void* pointer, uint32_t count) {
    const char* bytes = static_cast<const char*>(pointer);
    char chunk[TEXT_CHUNK + 1];
    uint32_t taken = 0;
    while (taken < count) {
        uint16_t used = 0;
        uint32_t start = taken;
        while (taken < count && used < TEXT_CHUNK) {
            if (bytes[taken] == '\n') chunk[used++] = '\r';
            chunk[used++] = bytes[taken++];
        }
        if (transfer_all(0x40, handle, chunk, used) != used) return start;
    }
    return taken;
}

void dos_files_start(void) {
    DosRegisters registers = {};
    FarAddress address = dos_far_address(&find_area);
    registers.eax = 0x1A00;
    registers.ds = address.segment;
    registers.edx = address.offset;
    dos_call(&registers);
}

void dos_close_all_files(void) { stream_close_all(); }

DosStream* stream_open(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    DosStream* stream = free_stream();
    if (stream == nullptr) return nullptr;
    bool reading = strcmp(mode, "rb") == 0;
    if (!reading && must_not_write(path)) return nullptr;
    int handle = -1;
    bool text = false;
    if (reading) {
        handle = open_file(path, 0);
    } else if (strcmp(mode, "wb") == 0) {
        handle = create_file(path);
    } else if (strcmp(mode, "a") == 0 || strcmp(mode, "ab") == 0) {
        text = mode[1] == '\0';
        handle = open_file(path, 1);
        if (handle == -2) handle = create_file(path);
        if (handle >= 0 && !seek_file((uint16_t)handle, 2, 0)) {
            close_file((uint16_t)handle);
            handle = -1;
        }
    }
    if (handle < 0) return nullptr;
    stream->open = true;
    stream->text = text;
    stream->handle = (uint16_t)handle;
    full_path(path, stream->truename);
    return stream;
}

int stream_seek(DosStream* stream, uint32_t position) {
    if (!is_open_stream(stream)) return -1;
    return seek_file(stream->handle, 0, position) ? 0 : -1;
}

uint32_t stream_read(DosStream* stream, void* buffer, uint32_t count) {
    if (!is_open_stream(stream) || buffer == nullptr) return 0;
    return transfer_all(0x3F, stream->handle, buffer, count);
}

// DOS runs a work at once, in the program's own place: nothing else reads
// meanwhile.
uint32_t stream_read_apart(DosStream* stream, void* buffer, uint32_t count) {
    return stream_read(stream, buffer, count);
}

uint32_t stream_write(DosStream* stream, const void* buffer, uint32_t count) {
    if (!is_open_stream(stream) || buffer == nullptr) return 0;
    if (stream->text) return dos_write_text(stream->handle, buffer, count);
    return transfer_all(0x40, stream->handle, buffer, count);
}

int stream_close(DosStream* stream) {
    if (!is_open_stream(stream)) return -1;
    stream->open = false;
    return close_file(stream->handle) ? 0 : -1;
}

void stream_close_all(void) {
    for (DosStream& stream : streams) {
        if (stream.open) stream_close(&stream);
    }
}

int dos_current_drive(void) {
    DosRegisters registers = {};
    registers.eax = 0x1900;
    dos_call(&registers);
    return (uint8_t)registers.eax;
}

int dos_find_first(const char* path, uint8_t attribute_mask, DosFindResult* found) {
    DosRegisters registers = {};
    registers.ecx = attribute_mask;
    if (!dos_call_with_path(0x4E, path, &registers)) return -1;
    if (found != nullptr) {
        found->size = find_area.size;
        found->attributes = find_area.attributes;
    }
    return 0;
}

int dos_make_directory(const char* path) {
    DosRegisters registers = {};
    return dos_call_with_path(0x39, path, &registers) ? 0 : -1;
}

int dos_open_handle(const char* path, int access_mode) {
    if (access_mode < 0 || access_mode > 2) return -1;
    if (access_mode != 0 && must_not_write(path)) return -1;
    int handle = open_file(path, (uint8_t)access_mode);
    return handle < 0 ? -1 : handle;
}

int dos_set_file_time(int handle, uint16_t dos_date, uint16_t dos_time) {
    DosRegisters registers = {};
    registers.eax = 0x5701;
    registers.ebx = (uint16_t)handle;
    registers.ecx = dos_time;
    registers.edx = dos_date;
    return dos_call(&registers) ? 0 : -1;
}

int dos_close_handle(int handle) {
    if (handle < 0) return -1;
    return close_file((uint16_t)handle) ? 0 : -1;
}

int dos_set_attributes(const char* path, uint8_t attributes) {
    if (must_not_write(path)) return -1;
    DosRegisters registers = {};
    registers.eax = 0x01;
    registers.ecx = attributes;
    return dos_call_with_path(0x43, path, &registers) ? 0 : -1;
}

int dos_absolute_path(const char* path, char* out, size_t size) {
    char full[TRUENAME_SIZE];
    if (!full_path(path, full)) return -1;
    size_t length = strlen(full);
    if (length >= size) return -1;
    memcpy(out, full, length + 1);
    return 0;
}

int platform_protect_file(const char* dos_path) {
    DosFindResult found;
    if (dos_path == nullptr || dos_find_first(dos_path, DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM,
                                              &found) != 0) {
        return -1;
    }
    char full[TRUENAME_SIZE];
    if (!full_path(dos_path, full)) return -1;
    for (int i = 0; i < protected_count; ++i) {
        if (strcmp(protected_files[i], full) == 0) return 0;
    }
    if (protected_count == PROTECTED_LIMIT) return -1;
    memcpy(protected_files[protected_count++], full, sizeof full);
    return 0;
}

// Links, which would lead a write elsewhere, and other runs, which could
// write into the same folder, do not exist under DOS.
void platform_set_target(const char*) {}

void dos_get_date(DosDate* date) {
    DosRegisters registers = {};
    registers.eax = 0x2A00;
    dos_call(&registers);
    date->year = (uint16_t)registers.ecx;
    date->month = (uint8_t)(registers.edx >> 8);
    date->day = (uint8_t)registers.edx;
}

void dos_get_time(DosTime* time) {
    DosRegisters registers = {};
    registers.eax = 0x2C00;
    dos_call(&registers);
    time->hour = (uint8_t)(registers.ecx >> 8);
    time->minute = (uint8_t)registers.ecx;
    time->second = (uint8_t)(registers.edx >> 8);
    time->hundredths = (uint8_t)registers.edx;
}
