// What the Linux files of the platform layer share among themselves beyond
// platform_internal.h: DOS paths walked as host folder handles, entries
// opened for writing, and the files the run must not write.
#pragma once

#include <sys/stat.h>

#include "platform/platform_internal.h"

// --- folders.cpp: DOS paths onto host folder handles
enum PathLookup {
    PATH_FOUND = 0,          // every component exists
    PATH_LAST_MISSING = 1,   // all but the last exist; the last is spelled as given
    PATH_FAILED = -1,        // no drive, a missing folder, a bad name, too long
};
// How folders are entered. Reading follows symbolic links wherever they
// lead; writing enters the folders below the target only where no link
// leads. Finding is reading, but for the directory test through the NUL
// device, the folder maker's, which is writing.
enum PathWalk { WALK_FOLLOWING, WALK_GUARDED, WALK_FINDING };
enum { HOST_NAME_SIZE = 768 };  // a DOS name of 255 bytes written in UTF-8
struct ResolvedPath {
    int folder;                 // handle of the folder that holds the entry, or of the
                                // folder named (a root, a NUL device); borrowed from the
                                // remembered folders, good until the next lookup
    char name[HOST_NAME_SIZE];  // host name of the entry in folder (as spelled when
                                // missing); "" for a root or a NUL device
    bool is_nul_device;         // last component is "NUL": folder is the folder it names
    bool is_root;               // the path names the drive's root folder
};
PathLookup resolve_dos_path(const char* dos_path, PathWalk walk, ResolvedPath* resolved);
// True when directory (normalised, on drive) is a folder on the host.
bool host_folder_exists(int drive, const char* directory);
// Make directory below a guarded folder: the name must be missing. 0, or -1.
int make_host_directory(const char* dos_path);
// The host path of the entry name in folder (of the folder itself for ""),
// as the host names it now, for the account of a failure.
void host_path_of_entry(int folder, const char* name, char* out, size_t size);
// note_host_failure for the entry name in folder, or for an open file.
void note_entry_failure(int folder, const char* name, int error);
void note_descriptor_failure(int fd, int error);

// --- writes.cpp: opening an entry for writing
enum WriteOpen {
    WRITE_REPLACE,   // "wb": created, or replaced, or truncated
    WRITE_APPEND,    // "ab", "a": created, or appended to
    WRITE_EXISTING,  // a DOS handle opened for writing: the file must be there
};
// A descriptor for writing (access O_WRONLY or O_RDWR) of the entry name in
// the folder handle, never through a symbolic link, never into a file with
// other hard links, never over a protected file; what it is into *identity.
// -1 with errno telling why when it cannot or may not be opened: EACCES for
// a read-only file, ETXTBSY for a file the run reads, ELOOP and EMLINK for a
// link and a file with other links that appending or stamping meet.
int open_for_writing(int folder, const char* name, WriteOpen how, int access, struct stat* identity);
// True when the file (device and inode) is one the run reads or has open.
bool is_protected_file(const struct stat& info);

// --- streams.cpp
// The kept descriptor and the bytes read ahead are dropped when they are of
// that file (device and inode): it is about to change.
void forget_kept_reader_of(const struct stat& file);
// True when an open stream is on the file.
bool stream_holds_file(const struct stat& file);
