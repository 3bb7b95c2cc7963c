// The platform layer: the DOS and PC BIOS services that the program relies on,
// provided over the host. It is the only code that knows which host it runs
// on (src/platform/linux holds the Linux half); the core (frame, volumes,
// stream, diskette, files) reaches the host only through the operations
// declared here.
//
// Paths handed in and out are DOS paths: code page 932 bytes, an optional drive
// ("A:"), "\" between directories. The layer maps them onto host folders through
// its mount table and converts names to and from UTF-8.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---------------------------------------------------------------------------
// Start and end of the process

// Reads the host options (those beginning with "--") out of argv, sets up the
// mount table, the console, the memory budget, the floppy drives and the
// faults, and leaves the DOS command line in *dos_argc / *dos_argv: argument 0
// is the DOS path of the program file, the rest are the DOS arguments in order.
// Handles --help and --version itself (prints, exits 0). A malformed host
// option is reported in English on standard error and ends the process with 1.
void platform_start(int argc, char** argv, int* dos_argc, char*** dos_argv);

// Ends the process with status. Every stream still open is closed first.
// Inside platform_run_stoppable it ends the stoppable call instead.
[[noreturn]] void platform_exit(int status);

// The one place where a stopped run is left without ending the process (the
// tool and the tests run the core many times in one process). Runs
// operation(context); a platform_exit inside it comes back here by a long
// jump, with every stream closed, and its status is returned; -1 when
// operation returned. The jump leaves the frames between: the core's and the
// platform's hold no object with a destructor, and operation must hold none
// either (it only calls into the core). Calls nest: a stop ends the innermost.
// Not on DOS, where a stop always ends the process.
typedef void (*PlatformOperation)(void* context);
int platform_run_stoppable(PlatformOperation operation, void* context);

// Work on another processor core, one piece at a time: platform_start_work
// hands operation(context) to a second core where the host has one and
// returns while it runs; where the host has no threads (DOS), or none can be
// started, it runs the work at once. platform_finish_work waits until the
// work started last has ended (at once when none runs). A work calls no
// platform service but stream_read_apart and platform_has_carryless_multiply
// (asked before), and touches nothing of the program's that the program uses
// while it runs. platform_exit waits for it
// before anything is closed.
void platform_start_work(PlatformOperation operation, void* context);
void platform_finish_work(void);
// True when no work runs: platform_finish_work would not wait.
bool platform_work_ended(void);

// Set-up used by platform_start and, directly, by reprodisk-tool and the tests.
// Each returns 0, or -1 with nothing changed when its argument is not usable.

// Back to the defaults: C: is the host root "/" with the host's current
// directory, no other drive, no floppy medium, two floppy drives, the default
// memory budget (589,824 bytes) with nothing lent, no faults, console cp932
// pass-through on standard input and output.
void platform_reset(void);
// Mounts host_directory as DOS drive letter ('A' to 'Z').
int platform_mount(char drive_letter, const char* host_directory);
// Current drive and directory, as --cd=X:\PATH gives them.
int platform_set_current(const char* dos_path);
// The medium in floppy unit 0 or 1: an image file or a block device. One
// opened for writing is locked against every other run while it is in the
// drive; a medium another run holds ends the process at once (one English
// line on standard error, status 1).
int platform_set_floppy(uint8_t unit, const char* image_path);
int platform_set_floppy_drives(int count);   // 1 or 2
void platform_set_memory_budget(uint32_t bytes);
// One --fault= value: write:C.H:SS[:N], verify:C.H, swap:K:IMAGE or diskfull:BYTES.
int platform_add_fault(const char* fault_text);
// The DOS path of a host file through the mount with the longest host prefix
// that holds it; -1 when no mounted drive holds it or it does not fit.
int platform_dos_path(const char* host_path, char* out, size_t size);
// Host names and DOS names: UTF-8 to code page 932 and back. 0, or -1 when
// the name has a character the other side cannot hold or does not fit.
int platform_name_to_dos(const char* host_name, char* out, size_t size);
int platform_name_to_host(const char* dos_name, char* out, size_t size);
// DOS attributes of a host file (read-only from the write permission bits;
// hidden, system, archive where the host file system keeps them). 0 or -1.
int platform_host_attributes(const char* host_path, uint8_t* attributes);
// The host's account of the last file operation that failed (opening,
// reading, writing or closing a file, making a directory, setting a file's
// attributes): its host path into host_path (size bytes) and the host's
// reason, an errno value, as the result; 0 when none has failed since the
// reset. A full disk is ENOSPC, also when the diskfull fault stands in for it.
int platform_last_failure(char* host_path, size_t size);
// reprodisk-tool extract --force: a read-only file at a name the run writes
// is replaced (removed, then created anew) instead of refused. Off after a
// reset.
void platform_set_replace_read_only(bool replace);
// Tests: standard input is replaced by these bytes (null: standard input again).
void console_use_input(const char* bytes);
// reprodisk-tool: what the console writes, converted as the console encoding
// asks, goes to sink instead of standard output, which the tool then writes
// itself (null: standard output again, as after a reset).
typedef void (*ConsoleSink)(const char* bytes, size_t count);
void console_use_output(ConsoleSink sink);
// Console encoding, as --console gives it: auto converts only when standard
// output is a terminal with a UTF-8 locale. 0, or -1 for an unknown mode.
enum PlatformConsole { PLATFORM_CONSOLE_AUTO, PLATFORM_CONSOLE_CP932, PLATFORM_CONSOLE_UTF8 };
int platform_set_console(int mode);

// ---------------------------------------------------------------------------
// The program file and the operator

// Whether anything is appended to the executable image of the program file
// at dos_path, as a volume set is: 1 when bytes follow the image, 0 when the
// file ends exactly where its image ends (nothing is appended), -1 when this
// layer cannot tell (not an executable it knows, or unreadable). Each host
// knows its own executable format.
int platform_program_appended(const char* dos_path);

// A hint for the operator in English on standard error, one line, behind the
// console output so far; what the console shows stays as it is.
void platform_hint(const char* text);

// ---------------------------------------------------------------------------
// Console. Texts are code page 932 bytes; the layer converts them to UTF-8 on
// the way out (and answers back) when the console encoding asks for it.

// Writes the text and flushes, so that a prompt is visible before input is read.
void console_write(const char* text);
void console_write_bytes(const char* bytes, size_t count);

// Reads one line from standard input into buffer, at most size - 1 bytes, the
// line end included when it fits (fgets semantics), NUL-terminated. Returns
// the number of bytes stored, or -1 at end of input.
int console_read_line(char* buffer, int size);

// ---------------------------------------------------------------------------
// Processor

// Whether the processor has carry-less multiplication (PCLMULQDQ) and SSE4.1,
// which the fast CRC-32 needs. Asked of the processor once; a host that has
// no such instructions answers false.
bool platform_has_carryless_multiply(void);

// ---------------------------------------------------------------------------
// Memory: blocks of up to 64,512 bytes lent from the conventional-memory budget
// (--memory). An allocation that does not fit the budget fails, as under DOS.

enum : uint32_t { PLATFORM_MAX_BLOCK = 64512 };

void* memory_allocate(uint32_t size);   // null when it cannot be had
void memory_release(void* block);        // null is allowed
uint32_t memory_available(void);         // bytes of the budget still free

// ---------------------------------------------------------------------------
// DOS services

// Current drive: 0 = A, 1 = B, 2 = C, ...
int dos_current_drive(void);

// DOS file attributes.
enum : uint8_t {
    DOS_ATTR_READ_ONLY = 0x01,
    DOS_ATTR_HIDDEN = 0x02,
    DOS_ATTR_SYSTEM = 0x04,
    DOS_ATTR_VOLUME = 0x08,
    DOS_ATTR_DIRECTORY = 0x10,
    DOS_ATTR_ARCHIVE = 0x20,
};

struct DosFindResult {
    uint32_t size;        // file size in bytes
    uint8_t attributes;   // DOS attributes of the entry
};

// Find first (INT 21h 4Eh). Returns 0 when an entry matches, -1 otherwise.
// "DIR\NUL" is found exactly when DIR is an existing directory. Directories
// match only when attribute_mask has DOS_ATTR_DIRECTORY, as under DOS.
int dos_find_first(const char* path, uint8_t attribute_mask, DosFindResult* found);

// Make directory (INT 21h 39h). 0 on success, -1 on failure.
int dos_make_directory(const char* path);

// Handles (INT 21h 3Dh, 5701h, 3Eh). open_handle returns a handle >= 0, or -1.
// Access mode 2 (read and write) fails on a read-only file.
int dos_open_handle(const char* path, int access_mode);
int dos_set_file_time(int handle, uint16_t dos_date, uint16_t dos_time);
int dos_close_handle(int handle);

// Set attributes by path (INT 21h 4301h). 0 on success, -1 on failure.
int dos_set_attributes(const char* path, uint8_t attributes);

// Makes path absolute (drive, full directory) into out (size bytes).
// 0 on success, -1 when it does not fit or names no drive that exists.
int dos_absolute_path(const char* path, char* out, size_t size);

struct DosDate {
    uint16_t year;   // e.g. 1994, 2026
    uint8_t month;   // 1-12
    uint8_t day;     // 1-31
};
struct DosTime {
    uint8_t hour, minute, second, hundredths;
};
// Date and time of day (INT 21h 2Ah, 2Ch), local time.
void dos_get_date(DosDate* date);
void dos_get_time(DosTime* time);

// Byte streams: "rb", "wb" and "ab" move bytes unchanged; "a" appends to a
// text file of the system (the debug log), whose line end is "\n" on Linux
// and "\r\n" on DOS: each "\n" written goes out as the system's line end.
// Seeks count from the start of the file.
// "wb", "ab" and "a" never write through a symbolic link or into a file
// with other hard links (see platform_set_target); "ab" and "a" refuse such
// a name.
struct DosStream;
DosStream* stream_open(const char* path, const char* mode);
int stream_seek(DosStream* stream, uint32_t position);   // 0 or -1
uint32_t stream_read(DosStream* stream, void* buffer, uint32_t count);
// stream_read for a work (platform_start_work) on a "rb" stream that nothing
// else uses until the work has ended: it reads at the stream's position and
// touches nothing but the stream, neither what the layer keeps of the files
// it has read nor its account of failures. Fewer bytes than count at the end
// of the file or on a failure, which the caller finds again by reading the
// same bytes with stream_read.
uint32_t stream_read_apart(DosStream* stream, void* buffer, uint32_t count);
uint32_t stream_write(DosStream* stream, const void* buffer, uint32_t count);
int stream_close(DosStream* stream);                     // 0 or -1
void stream_close_all(void);

// ---------------------------------------------------------------------------
// What the run writes and what it reads. Neither is a DOS service: they tell
// the layer what it must keep safe, in the terms of DOS paths.

// The module's target, as the operator typed it: a drive ("A:"), a folder, or
// "" for the current folder. Told once, before the first file is written.
// The folders on the way to the target are the operator's choice and are
// entered wherever they lead. Below it, a folder is entered only when it is
// a folder of its own (a symbolic link there is no folder: the directory
// test does not find it and nothing is made or written through it), and a
// name that is a link, or a file that shares its contents with another name
// (a hard link), is replaced rather than written through; attributes and
// times are set on the entry itself. Until a target is told, the same holds
// below the root of every drive.
// The first write below the target locks its folder against every other run
// until the process ends (on a diskette drive, A: or B:, the lock is let go
// whenever the console shows something, as the operator may be asked to
// change diskettes, and the next write takes it again). A folder that
// another run holds ends the process at once: one English line on standard
// error, status 1.
void platform_set_target(const char* dos_path);

// The run reads the file at dos_path (a volume of its set): from now on no
// write of the run reaches that file under any name, and a write to it fails
// as a file that cannot be opened does, before anything of it is changed.
// The running program and every open stream (the debug log) are kept so
// without being told. 0, or -1 when there is no such file.
int platform_protect_file(const char* dos_path);

// ---------------------------------------------------------------------------
// PC BIOS diskette services (INT 11h, INT 13h, the table behind vector 1Eh)

// INT 11h: bits 7-6 = number of diskette drives - 1, bit 0 = drives present.
uint16_t bios_equipment_list(void);

// INT 13h 00h: returns the status (AH).
uint8_t bios_disk_reset(uint8_t drive);
// INT 13h 02h: returns the status (AH).
uint8_t bios_disk_read(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                       uint8_t count, void* buffer);
// INT 13h 03h: returns AX (status in the high byte, sectors written in the low).
uint16_t bios_disk_write(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                         uint8_t count, const void* buffer);

// The diskette parameter table reached through interrupt vector 1Eh (11 bytes;
// byte 4 is the last sector number of a track).
uint8_t* bios_diskette_parameter_table(void);

// The operator was asked to put a diskette into drive (0 = A, 1 = B) and
// pressed Enter: the door was opened, so the next BIOS call on that unit
// answers 06h once. Also where a swap fault puts another diskette in.
void bios_diskette_prompted(uint8_t drive);

// ---------------------------------------------------------------------------
// Binary32: the 32-bit floating-point figures of the progress display, done
// with integer operations alone, so that a build without a coprocessor prints
// the same digits as any other. Rounding is to nearest, ties to even.

struct Binary32 {
    uint32_t bits;  // IEEE 754 single precision: sign, 8 exponent bits, 23 fraction bits
};

// The value nearest to numerator / denominator; 0 when either is 0.
Binary32 binary32_from_ratio(uint32_t numerator, uint32_t denominator);
Binary32 binary32_add(Binary32 a, Binary32 b);

enum { BINARY32_MAX_DECIMALS = 20, BINARY32_TEXT_SIZE = 64 };
// The exact value with decimals digits after the point (at most
// BINARY32_MAX_DECIMALS, none and no point for 0), rounded half to even, as
// printf's "%.*f" shows it: "-" for a negative sign, "inf" and "nan". Writes
// at most size - 1 bytes and terminates; returns the length of the whole text.
int binary32_fixed_text(Binary32 value, int decimals, char* out, size_t size);

// ---------------------------------------------------------------------------
// Bounded text helpers (the core formats every text through these)

// printf-style formatting into buffer of size bytes; never writes past it;
// always terminates. Returns the number of bytes stored (not counting the NUL).
// Conversions: %d and %u (int, or long with "l"), %c, %s and %%, with the flags
// "-" and "0", a width, and a precision for %s. A conversion it does not do
// ends the conversions: it and the rest of the format are stored as they stand.
int text_format(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The same for a format whose one value is a figure: %f, or %.Nf for N
// decimals (6 without), with width and flags as above; and %%.
int text_format_figure(char* buffer, size_t size, const char* format, Binary32 figure);
// Copies at most size - 1 bytes and terminates.
void text_copy(char* buffer, size_t size, const char* source);
// Appends within size.
void text_append(char* buffer, size_t size, const char* source);

// Code page 932 aware helpers: a lead byte (81h-9Fh, E0h-FCh) takes the next
// byte with it, so a trail byte 5Ch is never a "\" and a trail byte in the
// range of ASCII letters is never upper-cased.
bool cp932_is_lead_byte(uint8_t byte);
// Upper-cases ASCII letters a to z in place, leaving double-byte characters whole.
void text_upper_case(char* text);
// Position of the last "\" that is a separator, or null.
const char* text_last_backslash(const char* text);
