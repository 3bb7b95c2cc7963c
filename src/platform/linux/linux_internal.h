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
// What the lookup learnt of the entry at the name itself, not following a
// symbolic link: the caller that opens it need not look again.
enum EntrySeen { ENTRY_UNSEEN, ENTRY_SEEN, ENTRY_SEEN_MISSING };
struct ResolvedPath {
    int folder;                 // handle of the folder that holds the entry, or of the
                                // folder named (a root, a NUL device); borrowed from the
                                // remembered folders, good until the next lookup
    char name[HOST_NAME_SIZE];  // host name of the entry in folder (as spelled when
                                // missing); "" for a root or a NUL device
    bool is_nul_device;         // last component is "NUL": folder is the folder it names
    bool is_root;               // the path names the drive's root folder
    EntrySeen seen;             // ENTRY_SEEN: entry holds what the name was
    struct stat entry;
};
PathLookup resolve_dos_path(const char* dos_path, PathWalk walk, ResolvedPath* resolved);

// An entry found once, kept by a file the program opened there, so that the
// next call on the same DOS path finds it again without walking its folders:
// the DOS path as normalised, how it was walked, and the remembered folder
// and host name it led to. It recalls the entry only while that folder is
// still remembered (every change outside the program that the layer is told
// of, a prompt or an answer, drops the remembered folders) and only where
// the host name is the name as spelled, so that what the name leads to now
// is looked at with one call at the name.
struct EntryMemo {
    bool valid;
    PathWalk walk;
    int drive;
    char dos[DOS_PATH_LIMIT + 1];
    uint32_t folder_serial;
    int folder;
    char name[HOST_NAME_SIZE];
};
// resolve_dos_path, and, for an entry that exists or may be created under
// the name as spelled, its memo (else memo->valid is false).
PathLookup resolve_dos_path_remembering(const char* dos_path, PathWalk walk, ResolvedPath* resolved,
                                        EntryMemo* memo);
// True when dos_path, walked as walk, leads to the memo's entry without a
// look at the host: the same normalised path, and its folder still remembered.
bool entry_memo_recalls(const EntryMemo& memo, const char* dos_path, PathWalk walk);
// Make directory below a guarded folder: the name must be missing. 0, or -1.
int make_host_directory(const char* dos_path);
// The host path of the entry name in folder (of the folder itself for ""),
// for the account of a failure: the folder's path as the host named it when
// first asked for a remembered folder, else as it names it now.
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
// A descriptor for writing (access O_WRONLY or O_RDWR) of the entry
// resolved->name in the folder resolved->folder, never through a symbolic
// link, never into a file with other hard links, never over a protected
// file; what it is into *identity, and whether it was created just now (so
// that nothing but the program has given it attributes) into *created.
// -1 with errno telling why when it cannot or may not be opened: EACCES for
// a read-only file, ETXTBSY for a file the run reads, ELOOP and EMLINK for a
// link and a file with other links that appending or stamping meet.
int open_for_writing(const ResolvedPath& resolved, WriteOpen how, int access, struct stat* identity,
                     bool* created);
// Why the entry, as looked at a moment ago without following a link, may not
// be written in place (an errno value, as open_for_writing gives it for an
// existing file), or 0.
int in_place_refusal(const struct stat& entry);
// True when the file (device and inode) is one the run reads or has open.
bool is_protected_file(const struct stat& info);

// --- streams.cpp
// The kept descriptor and the bytes read ahead are dropped when they are of
// that file (device and inode): it is about to change.
void forget_kept_reader_of(const struct stat& file);
// The descriptor of the last file the program wrote and closed stays open
// for the stamp that follows (a DOS handle, then the attributes by path).
// When dos_path, walked guarded, still names that very entry, checked with
// one look at the name, as the host has it into *entry: its descriptor, or
// -1. It stays kept; lend_kept_writer hands it to a DOS handle until
// take_back_kept_writer.
int recall_kept_writer(const char* dos_path, struct stat* entry);
void lend_kept_writer(void);
// Closes fd unless it is the kept writer's, lent out.
void take_back_kept_writer(int fd);
// True when the kept writer made its file and no attributes were stored on
// it since; cleared by the call.
bool kept_writer_made_file(void);
// forget_kept_reader for what is kept on the diskette drives A: and B:.
void forget_kept_on_diskettes(void);
// True when an open stream is on the file.
bool stream_holds_file(const struct stat& file);
