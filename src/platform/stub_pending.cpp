// Placeholder bodies until the platform layer lands; replaced file by file.
#include "platform/platform.h"
#include <cstdio>
#include <cstdlib>
#include <cstdarg>
#include <cstring>
// The host's argument count and vector are handed back unchanged as the DOS ones.
void platform_start(int argc, char** argv, int* dos_argc, char*** dos_argv) { *dos_argc = argc; *dos_argv = argv; }
// Ends the process at once; no stoppable call is returned to.
void platform_exit(int status) { std::exit(status); }
void platform_set_exit_hook(PlatformExitHook) {}
// Each write is flushed, so text shows before a following read waits for input.
void console_write(const char* text) { std::fputs(text, stdout); std::fflush(stdout); }
void console_write_bytes(const char* b, size_t n) { std::fwrite(b, 1, n, stdout); std::fflush(stdout); }
// Returns the bytes stored, a kept "\n" included, or -1 at the end of input or on error; a line
// longer than size - 1 comes back in pieces over later calls.
int console_read_line(char* buffer, int size) { return std::fgets(buffer, size, stdin) ? (int)std::strlen(buffer) : -1; }
void* memory_allocate(uint32_t size) { return std::malloc(size); }
void memory_release(void* block) { std::free(block); }
uint32_t memory_available(void) { return 589824; }
int dos_current_drive(void) { return 2; }
// The DOS file services here all fail with -1, so callers take their failure paths.
int dos_find_first(const char*, uint8_t, DosFindResult*) { return -1; }
int dos_make_directory(const char*) { return -1; }
int dos_open_handle(const char*, int) { return -1; }
int dos_set_file_time(int, uint16_t, uint16_t) { return -1; }
int dos_close_handle(int) { return -1; }
int dos_set_attributes(const char*, uint8_t) { return -1; }
int dos_absolute_path(const char*, char*, size_t) { return -1; }
void dos_get_date(DosDate* d) { *d = DosDate{1994, 1, 1}; }
void dos_get_time(DosTime* t) { *t = DosTime{0, 0, 0, 0}; }
// No stream opens for any name, and the stream calls below report failure or zero bytes.
DosStream* stream_open(const char*, const char*) { return nullptr; }
int stream_seek(DosStream*, uint32_t) { return -1; }
uint32_t stream_read(DosStream*, void*, uint32_t) { return 0; }
uint32_t stream_write(DosStream*, const void*, uint32_t) { return 0; }
int stream_close(DosStream*) { return -1; }
void stream_close_all(void) {}
uint16_t bios_equipment_list(void) { return 0x41; }
uint8_t bios_disk_reset(uint8_t) { return 0x80; }
uint8_t bios_disk_read(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, void*) { return 0x80; }
uint16_t bios_disk_write(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, const void*) { return 0x8000; }
// Zero-filled static storage shared by every call: what a caller changes stays for the next call.
static uint8_t table[11];
uint8_t* bios_diskette_parameter_table(void) { return table; }
void bios_diskette_prompted(uint8_t) {}
// Returns the bytes stored, not the length wanted. With size 8 and a 12-byte result, n = 12 >= 8
// gives 7; an encoding error gives 0.
int text_format(char* buffer, size_t size, const char* format, ...) { va_list a; va_start(a, format); int n = std::vsnprintf(buffer, size, format, a); va_end(a); return n < 0 ? 0 : ((size_t)n >= size ? (int)size - 1 : n); }
void text_copy(char* buffer, size_t size, const char* source) { std::snprintf(buffer, size, "%s", source); }
// Nothing is appended unless the text already in buffer is shorter than size.
void text_append(char* buffer, size_t size, const char* source) { size_t l = std::strlen(buffer); if (l < size) std::snprintf(buffer + l, size - l, "%s", source); }
bool cp932_is_lead_byte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// A lead byte and its trail byte are passed over together, so a trail byte in the range 'a' to 'z'
// is never changed.
void text_upper_case(char* t) { for (; *t; ++t) { if (cp932_is_lead_byte((uint8_t)*t) && t[1]) { ++t; continue; } if (*t >= 'a' && *t <= 'z') *t -= 32; } }
// Returns the last backslash that is not a trail byte, or null when there is none.
const char* text_last_backslash(const char* t) { const char* last = nullptr; for (; *t; ++t) { if (cp932_is_lead_byte((uint8_t)*t) && t[1]) { ++t; continue; } if (*t == '\\') last = t; } return last; }
// The mount, drive, budget, fault and name calls below do nothing, and those that return a value
// report -1.
void platform_reset(void) {}
int platform_mount(char, const char*) { return -1; }
int platform_set_current(const char*) { return -1; }
int platform_set_floppy(uint8_t, const char*) { return -1; }
int platform_set_floppy_drives(int) { return -1; }
void platform_set_memory_budget(uint32_t) {}
int platform_add_fault(const char*) { return -1; }
int platform_dos_path(const char*, char*, size_t) { return -1; }
void console_use_input(const char*) {}
int platform_name_to_dos(const char*, char*, size_t) { return -1; }
int platform_name_to_host(const char*, char*, size_t) { return -1; }
int platform_host_attributes(const char*, uint8_t*) { return -1; }
