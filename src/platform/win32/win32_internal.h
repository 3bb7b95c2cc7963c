// What the Windows files of the platform layer share among themselves beyond
// platform_internal.h: host paths in UTF-16, DOS paths resolved onto them,
// entries opened for writing, and the files the run must not write.
//
// Host paths cross the layer's seam (platform_mount, platform_dos_path,
// platform_set_floppy, platform_last_failure) as UTF-8, as on Linux; inside
// the layer they are UTF-16 and reach the system through its wide calls.
#pragma once

#include <windows.h>

#include "platform/platform_internal.h"

enum { WIDE_PATH_SIZE = HOST_PATH_SIZE + 16 };

// --- names.cpp: UTF-8 and UTF-16, with nothing replaced on the way. 0 with
// out terminated, or -1 for a text that is no valid UTF-8 / UTF-16 or does
// not fit.
int utf8_to_wide(const char* text, wchar_t* out, size_t size);
int wide_to_utf8(const wchar_t* text, char* out, size_t size);
// A code page 932 name as UTF-16 and back, by the round-trip rule. 0 or -1.
int name_cp932_to_wide(const char* dos_name, size_t length, wchar_t* out, size_t size);
int name_wide_to_cp932(const wchar_t* host_name, size_t length, char* out, size_t size);
// The errno value that stands for a system error code.
int errno_of_system_error(DWORD error);

// --- folders.cpp: DOS paths onto host paths
enum PathLookup {
    PATH_FOUND = 0,          // every component exists
    PATH_LAST_MISSING = 1,   // all but the last exist; the last is spelled as given
    PATH_FAILED = -1,        // no drive, a missing folder, a bad name, too long
};
// How folders are entered. Reading follows links wherever they lead;
// writing enters the folders below the target only where no link (a reparse
// point) leads. Finding is reading, but for the directory test through the
// NUL device, the folder maker's, which is writing.
enum PathWalk { WALK_FOLLOWING, WALK_GUARDED, WALK_FINDING };
struct ResolvedPath {
    // The entry's host path ("\\?\" form, so that no device name and no
    // trailing dot or blank is taken for anything but a name); for a NUL
    // device, the folder it lies in.
    wchar_t host[WIDE_PATH_SIZE];
    bool is_nul_device;  // last component is "NUL": host is the folder it names
    bool is_root;        // the path names the drive's root folder
};
PathLookup resolve_dos_path(const char* dos_path, PathWalk walk, ResolvedPath* resolved);
// Make directory below a guarded folder: the name must be missing. 0, or -1.
int make_host_directory(const char* dos_path);
// The full host path of a mounted drive's root and the components of
// directory below it, in "\\?\" form. 0, or -1 when a name cannot be converted
// or the result does not fit.
int host_path_below(int drive, const char* directory, wchar_t* out, size_t size);
// note_host_failure for a host path in UTF-16.
void note_wide_failure(const wchar_t* host_path, int error);
// The host path as the operator writes it (without the "\\?\" prefix), UTF-8.
void operator_path(const wchar_t* host_path, char* out, size_t size);

// --- writes.cpp: opening an entry for writing
enum WriteOpen {
    WRITE_REPLACE,   // "wb": created, or replaced, or truncated
    WRITE_APPEND,    // "ab", "a": created, or appended to
    WRITE_EXISTING,  // a DOS handle opened for writing: the file must be there
};
// Who a file is: the volume and the file index within it.
struct FileIdentity {
    DWORD volume;
    uint64_t index;
};
bool identity_of_handle(HANDLE handle, FileIdentity* identity);
bool same_file(const FileIdentity& a, const FileIdentity& b);
// A handle for writing (and reading, for read_too) of the entry at host_path,
// never through a link, never into a file with other hard links, never over
// a protected file; what it is into *identity. INVALID_HANDLE_VALUE with
// errno telling why when it cannot or may not be opened: EACCES for a
// read-only file, ETXTBSY for a file the run reads, ELOOP and EMLINK for a
// link and a file with other links that appending or stamping meet.
HANDLE open_for_writing(const wchar_t* host_path, WriteOpen how, bool read_too, FileIdentity* identity);
// True when the file is one the run reads or has open.
bool is_protected_file(const FileIdentity& identity);

// --- streams.cpp
// The kept handle and the bytes read ahead are dropped when they are of that
// file: it is about to change.
void forget_kept_reader_of(const FileIdentity& file);
// True when an open stream is on the file.
bool stream_holds_file(const FileIdentity& file);

// --- program_file.cpp
// The running executable's name without folder and ".exe", for messages.
const char* host_program_name(void);
