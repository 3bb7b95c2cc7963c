// Byte streams over host files: "rb" reads, "wb" creates or truncates, "ab"
// and "a" append (creating the file). "a" is a text file of the system: each
// "\n" written goes out as "\r\n". How a name is opened for writing, never
// through a link nor over a file the run reads, is writes.cpp's. Writes go
// straight to the host, so nothing is left in a buffer when the process
// ends. Every byte written counts towards the diskfull fault.
//
// A stream that reads keeps its own position and reads at it: the volume
// readers open, seek, read and close for every few bytes they take, and a
// seek then costs no call to the host. Small reads (the volume readers ask
// for 2, then about 16,384, then 4 bytes per data block) are served from a
// read-ahead window of 64 KiB over the file last read. The window holds
// bytes of one file as it was (volume, file index, size and time of the last
// write); it is dropped at every diskette prompt and answer, a new mount or
// current directory, any write by the program to that file, and when the
// file is seen to have changed.
#include <errno.h>
#include <string.h>

#include "platform/win32/win32_internal.h"

namespace {

// What a file was when it was opened.
struct FileState {
    FileIdentity identity;
    uint64_t size;
    uint64_t written;  // time of the last write
};

}  // namespace

struct DosStream {
    bool open;
    bool reading;       // opened "rb": reads at position
    bool text;          // opened "a": "\n" goes out as "\r\n"
    HANDLE handle;
    uint32_t position;  // next byte a reading stream reads
    FileState state;
    // A writing stream's host file, for the account of a failure.
    char host[HOST_PATH_SIZE];
};

namespace {

enum { STREAM_COUNT = 16 };

DosStream streams[STREAM_COUNT];

enum : uint32_t { READ_AHEAD_SIZE = 65536, READ_AHEAD_LIMIT = 32768 };

// Bytes read ahead of a reading stream's position.
struct ReadAhead {
    bool valid;
    FileState state;            // the file they come from, as it was when they were read
    uint32_t start;             // file position of bytes[0]
    uint32_t length;            // bytes held
    uint8_t bytes[READ_AHEAD_SIZE];
};
ReadAhead read_ahead;

bool state_of_handle(HANDLE handle, FileState* state, DWORD* attributes) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    state->identity.volume = info.dwVolumeSerialNumber;
    state->identity.index = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    state->size = (uint64_t)info.nFileSizeHigh << 32 | info.nFileSizeLow;
    state->written = (uint64_t)info.ftLastWriteTime.dwHighDateTime << 32 | info.ftLastWriteTime.dwLowDateTime;
    if (attributes != nullptr) *attributes = info.dwFileAttributes;
    return true;
}

bool has_same_contents(const FileState& a, const FileState& b) {
    return same_file(a.identity, b.identity) && a.size == b.size && a.written == b.written;
}

// A handle of the regular file at host_path opened for reading (what it is
// into *state), or INVALID_HANDLE_VALUE with errno telling why. Reading
// follows a link.
HANDLE open_regular_file(const wchar_t* host_path, FileState* state) {
    HANDLE handle = CreateFileW(host_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of_system_error(GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    DWORD attributes = 0;
    int reason = 0;
    if (!state_of_handle(handle, state, &attributes)) {
        reason = EIO;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(handle) != FILE_TYPE_DISK) {
        reason = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : EINVAL;
    }
    if (reason != 0) {
        CloseHandle(handle);
        errno = reason;
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool is_open_stream(const DosStream* stream) {
    return stream != nullptr && stream >= streams && stream < streams + STREAM_COUNT && stream->open;
}

DosStream* free_stream(void) {
    for (int i = 0; i < STREAM_COUNT; ++i) {
        if (!streams[i].open) return &streams[i];
    }
    return nullptr;
}

// Reads at position without moving anything the stream keeps; fewer bytes
// only at the end of the file or on an error (whose code is left standing).
uint32_t read_at(HANDLE handle, uint8_t* bytes, uint32_t count, uint64_t position, bool* failed) {
    uint32_t done = 0;
    *failed = false;
    while (done < count) {
        OVERLAPPED at = {};
        uint64_t offset = position + done;
        at.Offset = (DWORD)offset;
        at.OffsetHigh = (DWORD)(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(handle, bytes + done, count - done, &got, &at)) {
            *failed = GetLastError() != ERROR_HANDLE_EOF;
            break;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

bool read_ahead_holds(const DosStream* stream, uint32_t count) {
    uint64_t from = stream->position;
    return read_ahead.valid && has_same_contents(read_ahead.state, stream->state) && from >= read_ahead.start &&
           from + count <= (uint64_t)read_ahead.start + read_ahead.length;
}

// Up to count bytes (at most READ_AHEAD_LIMIT) at the stream's position, out
// of the window, which is read anew from that position when it does not hold
// them all; fewer only at the end of the file.
uint32_t read_through_window(const DosStream* stream, uint8_t* bytes, uint32_t count) {
    if (!read_ahead_holds(stream, count)) {
        read_ahead.valid = false;
        bool failed = false;
        uint32_t got = read_at(stream->handle, read_ahead.bytes, READ_AHEAD_SIZE, stream->position, &failed);
        if (got == 0) return 0;
        read_ahead.state = stream->state;
        read_ahead.start = stream->position;
        read_ahead.length = got;
        read_ahead.valid = true;
    }
    uint32_t offset = stream->position - read_ahead.start;
    uint32_t available = read_ahead.length - offset;
    uint32_t taken = count < available ? count : available;
    memcpy(bytes, read_ahead.bytes + offset, taken);
    return taken;
}

// Writes count bytes; fewer only when the host refused the rest, whose
// reason is noted against host_path.
uint32_t write_all(HANDLE handle, const uint8_t* bytes, uint32_t count, const char* host_path) {
    uint32_t done = 0;
    while (done < count) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes + done, count - done, &written, nullptr) || written == 0) {
            note_host_failure(host_path, errno_of_system_error(GetLastError()));
            break;
        }
        done += written;
    }
    return done;
}

// Writes count bytes of a text file, each "\n" as "\r\n"; the bytes of the
// text taken.
uint32_t write_text(HANDLE handle, const uint8_t* bytes, uint32_t count, const char* host_path) {
    uint32_t done = 0;
    while (done < count) {
        const uint8_t* line_end = static_cast<const uint8_t*>(memchr(bytes + done, '\n', count - done));
        uint32_t plain = line_end != nullptr ? (uint32_t)(line_end - (bytes + done)) : count - done;
        if (write_all(handle, bytes + done, plain, host_path) != plain) return done;
        done += plain;
        if (line_end == nullptr) break;
        static const uint8_t CRLF[2] = {'\r', '\n'};
        uint32_t written = write_all(handle, CRLF, 2, host_path);
        if (written != 2) {
            // Half a line end: the rest is lost with the disk's room.
            return done;
        }
        ++done;
    }
    return done;
}

}  // namespace

void streams_reset(void) { stream_close_all(); }

void forget_kept_reader(void) {
    // A closed reading stream keeps nothing open here: each open asks anew.
}

void forget_kept_reader_of(const FileIdentity& file) {
    if (read_ahead.valid && same_file(read_ahead.state.identity, file)) forget_read_ahead();
}

bool stream_holds_file(const FileIdentity& file) {
    for (const DosStream& stream : streams) {
        if (stream.open && same_file(stream.state.identity, file)) return true;
    }
    return false;
}

void forget_read_ahead(void) { read_ahead.valid = false; }

void forget_remembered_host_state(void) {
    forget_resolved_paths();
    forget_kept_reader();
    forget_read_ahead();
}

DosStream* stream_open(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    bool reading = strcmp(mode, "rb") == 0;
    bool text = strcmp(mode, "a") == 0;
    bool appending = strcmp(mode, "ab") == 0 || text;
    if (!reading && !appending && strcmp(mode, "wb") != 0) return nullptr;
    ResolvedPath resolved;
    PathLookup lookup = resolve_dos_path(path, reading ? WALK_FOLLOWING : WALK_GUARDED, &resolved);
    if (lookup == PATH_FAILED || resolved.is_nul_device || resolved.is_root) return nullptr;
    if (lookup == PATH_LAST_MISSING && reading) return nullptr;
    DosStream* stream = free_stream();
    if (stream == nullptr) return nullptr;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (reading) {
        handle = open_regular_file(resolved.host, &stream->state);
    } else {
        WriteOpen how = appending ? WRITE_APPEND : WRITE_REPLACE;
        handle = open_for_writing(resolved.host, how, false, &stream->state.identity);
        LARGE_INTEGER zero = {};
        if (handle != INVALID_HANDLE_VALUE && appending && !SetFilePointerEx(handle, zero, nullptr, FILE_END)) {
            errno = errno_of_system_error(GetLastError());
            CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        note_wide_failure(resolved.host, errno);
        return nullptr;
    }
    stream->host[0] = '\0';
    if (!reading) operator_path(resolved.host, stream->host, sizeof stream->host);
    stream->open = true;
    stream->reading = reading;
    stream->text = text;
    stream->handle = handle;
    stream->position = 0;
    return stream;
}

int stream_seek(DosStream* stream, uint32_t position) {
    if (!is_open_stream(stream)) return -1;
    if (stream->reading) {
        // A regular file takes any position; a read behind its end finds nothing.
        stream->position = position;
        return 0;
    }
    LARGE_INTEGER to;
    to.QuadPart = position;
    return SetFilePointerEx(stream->handle, to, nullptr, FILE_BEGIN) ? 0 : -1;
}

uint32_t stream_read(DosStream* stream, void* buffer, uint32_t count) {
    if (!is_open_stream(stream) || buffer == nullptr || !stream->reading) return 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (count <= READ_AHEAD_LIMIT) {
        uint32_t taken = read_through_window(stream, bytes, count);
        stream->position += taken;
        return taken;
    }
    bool failed = false;
    uint32_t done = read_at(stream->handle, bytes, count, stream->position, &failed);
    if (failed) {
        char host[HOST_PATH_SIZE] = "";
        wchar_t wide[WIDE_PATH_SIZE];
        DWORD length = GetFinalPathNameByHandleW(stream->handle, wide, WIDE_PATH_SIZE, 0);
        if (length > 0 && length < WIDE_PATH_SIZE) operator_path(wide, host, sizeof host);
        note_host_failure(host, errno_of_system_error(GetLastError()));
    }
    stream->position += done;
    return done;
}

// A work runs at once on Windows (work.cpp), in the program's own place:
// nothing else reads meanwhile.
uint32_t stream_read_apart(DosStream* stream, void* buffer, uint32_t count) {
    return stream_read(stream, buffer, count);
}

uint32_t stream_write(DosStream* stream, const void* buffer, uint32_t count) {
    if (!is_open_stream(stream) || buffer == nullptr || stream->reading) return 0;
    if (read_ahead.valid && same_file(read_ahead.state.identity, stream->state.identity)) forget_read_ahead();
    uint32_t allowed = fault_writable_bytes(count);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t done = stream->text ? write_text(stream->handle, bytes, allowed, stream->host)
                                 : write_all(stream->handle, bytes, allowed, stream->host);
    fault_count_written(done);
    if (done == allowed && allowed < count) note_host_failure(stream->host, ENOSPC);  // the diskfull fault
    return done;
}

int stream_close(DosStream* stream) {
    if (!is_open_stream(stream)) return -1;
    stream->open = false;
    if (CloseHandle(stream->handle) || stream->reading) return 0;
    note_host_failure(stream->host, errno_of_system_error(GetLastError()));
    return -1;
}

void stream_close_all(void) {
    for (int i = 0; i < STREAM_COUNT; ++i) {
        if (streams[i].open) stream_close(&streams[i]);
    }
    forget_read_ahead();
}
