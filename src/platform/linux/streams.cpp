// Byte streams over host files: "rb" reads, "wb" creates or truncates, "ab"
// and "a" append (creating the file). A text file's line end on Linux is "\n",
// so "a" writes its bytes unchanged too. How a name is opened for writing,
// never through a link nor over a file the run reads, is writes.cpp's. Reads
// and writes go straight to the host, so nothing is left in a buffer when the
// process ends. Every byte written counts towards the diskfull fault.
//
// A stream that reads keeps its own position and reads at it (pread): the
// volume readers open, seek, read and close for every few bytes they take, and
// a seek then costs no call to the host.
//
// For the same reason the host descriptor of the last stream closed after
// reading stays open underneath, and the next "rb" open of a path that names
// that very file (same device, inode and mode) takes it over instead of
// opening the file again: a file removed or put in its place since is opened
// afresh, or not found, as before. When the path is spelled as before and
// its folder is still the one remembered, one look at the name tells that
// (folders.cpp's EntryMemo). To the
// program the file is opened and closed around every access as before. The
// descriptor is closed at every diskette prompt and answer (the operator may
// take the medium away), before anything is shown on the console when the
// file is on a diskette drive (A: or B:; a hard disk stays where it is), at
// a new mount or current directory, whenever the program writes or changes
// that file, and at the end of the process.
//
// Small reads (the volume readers ask for 2, then about 16,384, then 4 bytes
// per data block) are served from a read-ahead window of 64 KiB over the file
// last read, so that a block costs one host read in four rather than three
// each. The window holds bytes of one file as it was (device, inode, size and
// modification time); it is dropped at every diskette prompt and answer, a
// new mount or current directory, any write by the program to that file, and
// when the file is seen to have changed.
//
// Likewise the descriptor of the last file written is kept open when the
// program closes it, for the stamp that follows: the program opens the file
// once more as a DOS handle to set its date and time, then sets its
// attributes by path, and both take the kept descriptor when the path still
// names that very entry (one look at the name, with the checks that opening
// it would make). It is closed on the same occasions as the reader's and
// when another file is written; the program never examines the result of
// closing a file.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/linux_internal.h"

struct DosStream {
    bool open;
    bool reading;       // opened "rb": reads at position
    int fd;
    uint32_t position;  // next byte a reading stream reads
    // What the file was when opened: a reading stream's descriptor is
    // recognised by it after closing.
    struct stat identity;
    // A writing stream's host file, for the account of a failure.
    char host[HOST_PATH_SIZE];
    EntryMemo memo;  // where the entry was found, for the next open of the path
    bool created;    // a writing stream made its file
    // read_ahead_generation when the stream was opened: bytes read apart
    // under an older one may be out of date.
    uint32_t generation;
};

namespace {

enum { STREAM_COUNT = 16 };

DosStream streams[STREAM_COUNT];

// The descriptor of the last reading stream closed, still open on the host.
struct KeptReader {
    bool kept;
    int fd;
    struct stat identity;
    EntryMemo memo;
};
KeptReader kept_reader;

// The descriptor of the last writing stream closed: kept, or lent to a DOS
// handle, which gives it back when it is closed.
enum WriterState { WRITER_NONE, WRITER_KEPT, WRITER_LENT };
struct KeptWriter {
    WriterState state;
    int fd;
    struct stat identity;
    EntryMemo memo;
    bool made_file;
};
KeptWriter kept_writer;

enum : uint32_t { READ_AHEAD_SIZE = 65536, READ_AHEAD_LIMIT = 32768 };

// Bytes read ahead of a reading stream's position.
struct ReadAhead {
    bool valid;
    struct stat identity;       // the file they come from, as it was when they were read
    uint32_t start;             // file position of bytes[0]
    uint32_t length;            // bytes held
    uint8_t bytes[READ_AHEAD_SIZE];
};
ReadAhead read_ahead;

// Counts the times the bytes read ahead were dropped.
uint32_t read_ahead_generation;

// The window of stream_read_apart, a read-ahead window of its own: one work
// reads at a time, and only works touch it. Its bytes serve a stream of the
// same file, as it was, opened since they were read or in the same
// generation; the program's own window is dropped meanwhile as before.
struct ApartWindow {
    bool valid;
    struct stat identity;
    uint32_t generation;
    uint32_t start;    // file position of bytes[0]
    uint32_t length;   // bytes held
    uint8_t bytes[READ_AHEAD_SIZE];
};
ApartWindow apart_window;

bool has_same_contents(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool is_same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode;
}

bool is_same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void drop_kept_reader(void) {
    if (!kept_reader.kept) return;
    kept_reader.kept = false;
    close(kept_reader.fd);
}

void drop_kept_writer(void) {
    if (kept_writer.state == WRITER_KEPT) close(kept_writer.fd);
    kept_writer.state = WRITER_NONE;  // a lent descriptor is the handle's to close
}

// The kept descriptor when the entry name in folder still is the file it was
// opened on (it then leaves the keeping, its identity into *identity), else -1.
int take_kept_reader(int folder, const char* name, struct stat* identity) {
    if (!kept_reader.kept) return -1;
    struct stat now;
    if (fstatat(folder, name, &now, 0) != 0 || !is_same_file(now, kept_reader.identity)) {
        drop_kept_reader();
        return -1;
    }
    kept_reader.kept = false;
    *identity = now;
    return kept_reader.fd;
}

// The kept descriptor when path is spelled as the path it was opened by and
// its remembered folder still holds that very file, else -1 (the path is
// then walked as usual).
int recall_kept_reader(const char* path, DosStream* stream) {
    if (!kept_reader.kept || !entry_memo_recalls(kept_reader.memo, path, WALK_FOLLOWING)) return -1;
    int fd = take_kept_reader(kept_reader.memo.folder, kept_reader.memo.name, &stream->identity);
    if (fd >= 0) stream->memo = kept_reader.memo;
    return fd;
}

// Keeps the descriptor of a reading stream being closed, in place of the one
// kept before.
void keep_reader(const DosStream* stream) {
    drop_kept_reader();
    kept_reader.kept = true;
    kept_reader.fd = stream->fd;
    kept_reader.identity = stream->identity;
    kept_reader.memo = stream->memo;
}

void keep_writer(const DosStream* stream) {
    drop_kept_writer();
    kept_writer.state = WRITER_KEPT;
    kept_writer.fd = stream->fd;
    kept_writer.identity = stream->identity;
    kept_writer.memo = stream->memo;
    kept_writer.made_file = stream->created;
}

// A descriptor of the regular file name in folder opened for reading (what
// it is into *identity), or -1 with errno telling why. Reading follows a
// symbolic link.
int open_regular_file(int folder, const char* name, struct stat* identity) {
    int fd = openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    int reason = 0;
    if (fstat(fd, identity) != 0)
        reason = errno;
    else if (!S_ISREG(identity->st_mode))
        reason = S_ISDIR(identity->st_mode) ? EISDIR : EINVAL;
    if (reason != 0) {
        close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

bool is_open_stream(const DosStream* stream) {
    return stream != nullptr && stream >= streams && stream < streams + STREAM_COUNT &&
           stream->open;
}

DosStream* free_stream(void) {
    for (int i = 0; i < STREAM_COUNT; ++i) {
        if (!streams[i].open) return &streams[i];
    }
    return nullptr;
}

void start_stream(DosStream* stream, int fd, bool reading) {
    stream->generation = read_ahead_generation;
    stream->open = true;
    stream->reading = reading;
    stream->fd = fd;
    stream->position = 0;
}

// Moves count bytes through host calls, one after another until all are
// through: call(done) moves what it can of the rest and returns what the host
// call returned. A call that a signal interrupted is made again; the first
// refusal (its errno in *reason) or end of file ends it. Returns the bytes
// moved.
template <typename HostCall>
uint32_t transfer_all(uint32_t count, int* reason, HostCall call) {
    uint32_t done = 0;
    *reason = 0;
    while (done < count) {
        ssize_t moved = call(done);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0) *reason = errno;
        if (moved <= 0) break;
        done += (uint32_t)moved;
    }
    return done;
}

uint32_t pread_full(int fd, uint8_t* bytes, uint32_t count, uint64_t position) {
    int reason;
    return transfer_all(count, &reason, [&](uint32_t done) {
        return pread(fd, bytes + done, count - done, (off_t)(position + done));
    });
}

bool read_ahead_holds(const DosStream* stream, uint32_t count) {
    uint64_t from = stream->position;
    return read_ahead.valid && has_same_contents(read_ahead.identity, stream->identity) && from >= read_ahead.start &&
           from + count <= (uint64_t)read_ahead.start + read_ahead.length;
}

// Up to count bytes (at most READ_AHEAD_LIMIT) at the stream's position, out
// of the window, which is read anew from that position when it does not hold
// them all; fewer only at the end of the file.
uint32_t read_through_window(const DosStream* stream, uint8_t* bytes, uint32_t count) {
    if (!read_ahead_holds(stream, count)) {
        read_ahead.valid = false;
        uint32_t got = pread_full(stream->fd, read_ahead.bytes, READ_AHEAD_SIZE, stream->position);
        if (got == 0) return 0;
        read_ahead.identity = stream->identity;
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
uint32_t write_all(int fd, const uint8_t* bytes, uint32_t count, const char* host_path) {
    int reason;
    uint32_t done = transfer_all(count, &reason, [&](uint32_t done_so_far) {
        return write(fd, bytes + done_so_far, count - done_so_far);
    });
    if (done < count) note_host_failure(host_path, reason);
    return done;
}

}  // namespace

void streams_reset(void) { stream_close_all(); }

void forget_kept_reader(void) {
    drop_kept_reader();
    drop_kept_writer();
}

void forget_kept_on_diskettes(void) {
    if (kept_reader.kept && kept_reader.memo.drive <= 1) drop_kept_reader();
    if (kept_writer.state == WRITER_KEPT && kept_writer.memo.drive <= 1) drop_kept_writer();
}

int recall_kept_writer(const char* dos_path, struct stat* entry) {
    if (kept_writer.state != WRITER_KEPT || !entry_memo_recalls(kept_writer.memo, dos_path, WALK_GUARDED)) return -1;
    if (fstatat(kept_writer.memo.folder, kept_writer.memo.name, entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !is_same_inode(*entry, kept_writer.identity)) {
        drop_kept_writer();  // something else is at the name now
        return -1;
    }
    return kept_writer.fd;
}

void lend_kept_writer(void) {
    if (kept_writer.state == WRITER_KEPT) kept_writer.state = WRITER_LENT;
}

void take_back_kept_writer(int fd) {
    if (kept_writer.state == WRITER_LENT && kept_writer.fd == fd) {
        kept_writer.state = WRITER_KEPT;
        return;
    }
    close(fd);
}

bool kept_writer_made_file(void) {
    bool made = kept_writer.state != WRITER_NONE && kept_writer.made_file;
    kept_writer.made_file = false;
    return made;
}

void forget_kept_reader_of(const struct stat& file) {
    if (kept_reader.kept && is_same_inode(kept_reader.identity, file)) drop_kept_reader();
    if (read_ahead.valid && is_same_inode(read_ahead.identity, file)) forget_read_ahead();
}

bool stream_holds_file(const struct stat& file) {
    for (const DosStream& stream : streams) {
        if (stream.open && is_same_inode(stream.identity, file)) return true;
    }
    return false;
}

void forget_read_ahead(void) {
    read_ahead.valid = false;
    read_ahead_generation++;
}

void forget_remembered_host_state(void) {
    forget_resolved_paths();
    forget_kept_reader();
    forget_read_ahead();
}

DosStream* stream_open(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    bool reading = strcmp(mode, "rb") == 0;
    bool appending = strcmp(mode, "ab") == 0 || strcmp(mode, "a") == 0;
    if (!reading && !appending && strcmp(mode, "wb") != 0) return nullptr;
    DosStream* stream = free_stream();
    if (stream == nullptr) return nullptr;
    stream->host[0] = '\0';
    stream->created = false;
    if (reading) {
        int fd = recall_kept_reader(path, stream);
        if (fd >= 0) {
            start_stream(stream, fd, reading);
            return stream;
        }
    } else {
        drop_kept_writer();  // one file written at a time
    }
    ResolvedPath resolved;
    PathLookup lookup =
        resolve_dos_path_remembering(path, reading ? WALK_FOLLOWING : WALK_GUARDED, &resolved, &stream->memo);
    if (lookup == PATH_FAILED || resolved.is_nul_device || resolved.is_root) return nullptr;
    if (lookup == PATH_LAST_MISSING && reading) return nullptr;
    int fd = -1;
    if (reading) {
        fd = take_kept_reader(resolved.folder, resolved.name, &stream->identity);
        if (fd < 0) fd = open_regular_file(resolved.folder, resolved.name, &stream->identity);
    } else {
        WriteOpen how = appending ? WRITE_APPEND : WRITE_REPLACE;
        fd = open_for_writing(resolved, how, O_WRONLY, &stream->identity, &stream->created);
    }
    if (fd < 0) {
        note_entry_failure(resolved.folder, resolved.name, errno);
        return nullptr;
    }
    if (!reading) host_path_of_entry(resolved.folder, resolved.name, stream->host, sizeof stream->host);
    start_stream(stream, fd, reading);
    return stream;
}

int stream_seek(DosStream* stream, uint32_t position) {
    if (!is_open_stream(stream)) return -1;
    if (stream->reading) {
        // A regular file takes any position; a read behind its end finds nothing.
        stream->position = position;
        return 0;
    }
    return lseek(stream->fd, (off_t)position, SEEK_SET) == (off_t)position ? 0 : -1;
}

uint32_t stream_read(DosStream* stream, void* buffer, uint32_t count) {
    if (!is_open_stream(stream) || buffer == nullptr) return 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (stream->reading && count <= READ_AHEAD_LIMIT) {
        uint32_t taken = read_through_window(stream, bytes, count);
        stream->position += taken;
        return taken;
    }
    int reason;
    uint32_t done = transfer_all(count, &reason, [&](uint32_t done_so_far) {
        return stream->reading
                   ? pread(stream->fd, bytes + done_so_far, count - done_so_far, (off_t)stream->position + done_so_far)
                   : read(stream->fd, bytes + done_so_far, count - done_so_far);
    });
    if (reason != 0) note_descriptor_failure(stream->fd, reason);
    if (stream->reading) stream->position += done;
    return done;
}

uint32_t stream_read_apart(DosStream* stream, void* buffer, uint32_t count) {
    if (!is_open_stream(stream) || !stream->reading || buffer == nullptr) return 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    if (count > READ_AHEAD_LIMIT) {
        uint32_t done = pread_full(stream->fd, bytes, count, stream->position);
        stream->position += done;
        return done;
    }
    ApartWindow& window = apart_window;
    uint64_t from = stream->position;
    bool holds = window.valid && window.generation == stream->generation &&
                 has_same_contents(window.identity, stream->identity) && from >= window.start &&
                 from + count <= (uint64_t)window.start + window.length;
    if (!holds) {
        window.valid = false;
        uint32_t got = pread_full(stream->fd, window.bytes, READ_AHEAD_SIZE, stream->position);
        if (got == 0) return 0;
        window.valid = true;
        window.identity = stream->identity;
        window.generation = stream->generation;
        window.start = stream->position;
        window.length = got;
    }
    uint32_t offset = stream->position - window.start;
    uint32_t available = window.length - offset;
    uint32_t taken = count < available ? count : available;
    memcpy(bytes, window.bytes + offset, taken);
    stream->position += taken;
    return taken;
}

uint32_t stream_write(DosStream* stream, const void* buffer, uint32_t count) {
    if (!is_open_stream(stream) || buffer == nullptr) return 0;
    if (read_ahead.valid && is_same_inode(read_ahead.identity, stream->identity)) forget_read_ahead();
    uint32_t allowed = fault_writable_bytes(count);
    uint32_t done = write_all(stream->fd, static_cast<const uint8_t*>(buffer), allowed, stream->host);
    fault_count_written(done);
    if (done == allowed && allowed < count) note_host_failure(stream->host, ENOSPC);  // the diskfull fault
    return done;
}

int stream_close(DosStream* stream) {
    if (!is_open_stream(stream)) return -1;
    stream->open = false;
    if (stream->reading) {
        keep_reader(stream);
        return 0;
    }
    if (stream->memo.valid) {
        keep_writer(stream);
        return 0;
    }
    if (close(stream->fd) == 0) return 0;
    note_host_failure(stream->host, errno);
    return -1;
}

void stream_close_all(void) {
    for (int i = 0; i < STREAM_COUNT; ++i) {
        if (streams[i].open) stream_close(&streams[i]);
    }
    forget_kept_reader();
    forget_read_ahead();
}
