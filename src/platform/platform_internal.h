// What the files of the platform layer share among themselves: the mount
// table's lookups, the name conversion, the console and floppy set-up, and the
// fault hooks. Nothing outside src/platform includes this header, but the
// console test, which asks what the console chose.
//
// The files in src/platform itself do not depend on the host (the virtual
// floppy drive, the faults, the memory budget, the text helpers, the host
// options); each host's folder (linux/, win32/) gives them what they call
// below, under the same names.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

enum { HOST_PATH_SIZE = 4096, DOS_PATH_LIMIT = 259 };

// --- names.cpp: code page 932 <-> UTF-8, one name at a time
// 0, or -1 when a character cannot be converted, the result does not convert
// back to exactly the name given, or it does not fit.
int name_cp932_to_utf8(const char* dos_name, size_t length, char* out, size_t size);
int name_utf8_to_cp932(const char* host_name, size_t length, char* out, size_t size);
// Console texts: converted as the C library does, a character without an
// exact counterpart to its nearest one. 0, or -1 as above.
int text_cp932_to_utf8(const char* text, size_t length, char* out, size_t size);
int text_utf8_to_cp932(const char* text, size_t length, char* out, size_t size);
// Upper-cases ASCII letters only; equal when the names match that way.
bool name_equal_ignoring_ascii_case(const char* a, const char* b);

// --- host_locale.cpp (per host): the codeset of the operator's locale
bool host_locale_is_utf8(void);
bool host_locale_is_cp932(void);

// --- mounts.cpp (per host): which host folder each drive is
// The line of --drive in the usage text, with the host's default drives.
extern const char HOST_DRIVE_OPTION_HELP[];
// The line of --floppy in the usage text, with what the host takes as a drive.
extern const char HOST_FLOPPY_OPTION_HELP[];
// True when directory (normalised, on drive) is a folder on the host
// (folders.cpp of each host).
bool host_folder_exists(int drive, const char* directory);

// --- drives.cpp: the table of drives and the normal form of DOS paths
enum { DRIVE_COUNT = 26 };
// 0 for A to 25 for Z, either case; -1 for anything else.
int drive_index_of_letter(char letter);
// No drive mounted, C: current.
void drives_clear(void);
// Drive (0 = A) is host_folder, at its root.
void drive_set_mount(int drive, const char* host_folder);
// The drive's current directory below its root ("A\B"); one too long for a
// DOS path leaves it at the root.
void drive_set_current_directory(int drive, const char* directory);
void set_current_drive(int drive);
bool drive_is_mounted(int drive);
// Drive and directory below the drive's root ("A\\B", "" for the root) of a
// DOS path: made absolute, "." and ".." resolved, never above the root. 0, or
// -1 for a drive that is not mounted, a bad name or a path too long for DOS.
int normalise_dos_path(const char* dos_path, int* drive, char* directory, size_t size);
// Length of the next component of text, up to a separator that is not a trail byte.
size_t component_length(const char* text);
// The host folder mounted as drive (0 = A), as the host's mounts.cpp gave it,
// or null when none is.
const char* mounted_host_folder(int drive);
void mounts_reset(void);

// --- folders.cpp, writes.cpp (per host): what the layer must keep safe
// Folder handles are remembered until something outside the program may have
// changed the host folders: the operator answering at the console, a
// diskette prompt, a mount, a new current directory or target.
void forget_resolved_paths(void);
// Drops what is held open on the diskette drives A: and B:, the lock of a
// target there included: the console is about to show something, maybe a
// request to change diskettes.
void forget_diskette_folders(void);
void folders_reset(void);
// The host file at host_path is one the run reads (the program file): no
// write of the run reaches it.
void protect_host_file(const char* host_path);
void writes_reset(void);
// Ends the process with one line on standard error: host_path (a folder or
// a diskette image) is being written by another run.
[[noreturn]] void refuse_busy(const char* host_path);

// --- hints.cpp: help on standard error where newcomers stumble
// Looks at the DOS arguments (UTF-8, as the host gave them) once the drives
// are set up; floppy_images are the --floppy images of A: and B: (or null).
void hint_about_dos_arguments(char* const* arguments, int count, const char* const floppy_images[2]);

// --- console.cpp
void console_reset(void);
// True when the console converts between code page 932 and UTF-8.
bool console_converts(void);

// --- streams.cpp / dos_services.cpp
void streams_reset(void);
// The descriptors closed streams left open underneath are closed: a reading
// stream's, for the next "rb" open of its file, and a writing stream's, for
// the stamp of its file. Called wherever the host files may be about to
// change or the medium be taken out.
void forget_kept_reader(void);
// Drops the bytes read ahead (the operator may have changed the file).
void forget_read_ahead(void);
// Everything remembered of the host (folder handles, the kept reader, the
// bytes read ahead) is dropped: the operator answered, a prompt was shown,
// a drive was mounted or the current directory changed, so any of it may
// have changed outside the program.
void forget_remembered_host_state(void);
void handles_reset(void);

// --- host_failures.cpp: the last host file operation that failed, kept for
// platform_last_failure. error is an errno value (0 is taken for EIO).
void note_host_failure(const char* host_path, int error);
void host_failures_reset(void);

// --- memory.cpp
void memory_reset(void);

// --- floppy.cpp
void floppy_reset(void);
// Puts a medium into unit (image path), or takes it out (null). 0 or -1.
int floppy_insert(uint8_t unit, const char* image_path);

// --- faults.cpp
void faults_reset(void);
// Bytes of a write of count bytes that the disk still takes (diskfull).
uint32_t fault_writable_bytes(uint32_t count);
void fault_count_written(uint32_t count);
// Status a write touching track cylinder.head answers, or 0 when none is due.
uint8_t fault_write_status(uint8_t cylinder, uint8_t head);
// A write reached track cylinder.head; arms its verify fault.
void fault_track_written(uint8_t cylinder, uint8_t head);
// True when this read of track cylinder.head must come back with a byte changed.
bool fault_corrupt_read(uint8_t cylinder, uint8_t head);
// The image that the prompt number prompt_number swaps in, or null.
const char* fault_swap_image(uint32_t prompt_number);

// --- floppy_media.cpp (per host): the image file or device in a floppy drive
struct FloppyMedium {
    intptr_t handle;       // the host's handle of the open medium
    uint64_t size;         // bytes it holds
    bool write_protected;  // its permission bits or the device refuse writing
};
// True when image_path is something a floppy drive can hold: an image file
// or a block device.
bool floppy_medium_exists(const char* image_path);
// Opens it for reading and, unless write-protected, writing. 0 or -1.
int floppy_medium_open(const char* image_path, FloppyMedium* medium);
// Bytes read or written at offset (fewer at the end of the medium), or -1.
int64_t floppy_medium_read(intptr_t handle, void* buffer, size_t count, uint64_t offset);
int64_t floppy_medium_write(intptr_t handle, const void* buffer, size_t count, uint64_t offset);
void floppy_medium_close(intptr_t handle);

// --- program_file.cpp (per host)
// The real host path of the program file: program (--program) when given,
// else the running executable. 0, or -1 when it cannot be found.
int host_program_file(const char* program, char* out, size_t size);
// What the host sets up for the process before anything else runs.
void host_process_start(void);
// The command line as the host gives it, in UTF-8: on Linux argv as it is;
// on Windows the process's own command line read anew as UTF-16 (the C
// library's argv holds it in the system's code page). A command line made
// up by a caller is left as it is.
void host_arguments(int* argc, char*** argv);
