// Start and end of the process on DOS: the DOS version, the command line from
// the program segment prefix, the program's path from behind its environment,
// the handlers for Ctrl-C and critical errors, and the one way out. DOS has
// no host options: the command line is the program's alone.
#include <string.h>

#include "platform/dos/dos.h"

namespace {

enum : uint8_t { VECTOR_PARAMETER_TABLE = 0x1E, VECTOR_BREAK = 0x23, VECTOR_CRITICAL_ERROR = 0x24 };
enum : uint16_t {
    PSP_ENVIRONMENT = 0x2C,
    PSP_TAIL_LENGTH = 0x80,
    PSP_TAIL = 0x81,
    ENVIRONMENT_LIMIT = 32768,
};
enum { TAIL_SIZE = 128, ARGUMENT_LIMIT = TAIL_SIZE / 2, PROGRAM_PATH_SIZE = 261 };

const char message_old_dos[] = "This program needs DOS 3.3 or later.\n";

char tail[TAIL_SIZE];
char program_path[PROGRAM_PATH_SIZE];
char* arguments[ARGUMENT_LIMIT + 2];

// A vector the program points elsewhere, and where it pointed before.
struct SavedVector {
    uint8_t number;
    bool changed;
    FarAddress before;
};
SavedVector saved_vectors[] = {
    {VECTOR_BREAK, false, {}},
    {VECTOR_CRITICAL_ERROR, false, {}},
    {VECTOR_PARAMETER_TABLE, false, {}},
};

[[noreturn]] void end_process(int status) {
    DosRegisters registers = {};
    registers.eax = 0x4C00u | (uint8_t)status;
    dos_call(&registers);
    for (;;) {
    }
}

bool dos_version_is_enough(void) {
    DosRegisters registers = {};
    registers.eax = 0x3000;
    dos_call(&registers);
    uint8_t major = (uint8_t)registers.eax;
    uint8_t minor = (uint8_t)(registers.eax >> 8);
    return major > 3 || (major == 3 && minor >= 30);
}

FarAddress get_vector(uint8_t number) {
    DosRegisters registers = {};
    registers.eax = 0x3500u | number;
    dos_call(&registers);
    return FarAddress{registers.es, (uint16_t)registers.ebx};
}

void set_vector(uint8_t number, FarAddress handler) {
    DosRegisters registers = {};
    registers.eax = 0x2500u | number;
    registers.ds = handler.segment;
    registers.edx = handler.offset;
    dos_call(&registers);
}

void change_vector(SavedVector* saved, FarAddress address) {
    saved->before = get_vector(saved->number);
    saved->changed = true;
    set_vector(saved->number, address);
}

FarAddress handler_address(void (*handler)(void)) {
    return FarAddress{dos_code_segment, (uint16_t)(uintptr_t)handler};
}

// The command tail: at most 127 bytes behind its length, ended by a carriage
// return. Arguments are separated by blanks and tabs; there is no quoting.
int split_command_tail(void) {
    const uint8_t* psp = static_cast<const uint8_t*>(dos_pointer(dos_psp_segment, 0));
    size_t length = psp[PSP_TAIL_LENGTH];
    if (length > TAIL_SIZE - 1) length = TAIL_SIZE - 1;
    size_t used = 0;
    while (used < length && psp[PSP_TAIL + used] != '\r') {
        tail[used] = (char)psp[PSP_TAIL + used];
        ++used;
    }
    tail[used] = '\0';

    int count = 1;
    char* cursor = tail;
    while (*cursor != '\0' && count <= ARGUMENT_LIMIT) {
        while (*cursor == ' ' || *cursor == '\t') *cursor++ = '\0';
        if (*cursor == '\0') break;
        arguments[count++] = cursor;
        while (*cursor != '\0' && *cursor != ' ' && *cursor != '\t') ++cursor;
    }
    arguments[count] = nullptr;
    return count;
}

// Behind the environment's variables (each ended by a NUL, the list by an
// empty one) DOS 3.0 and later put a word count of further strings and the
// program's full path. A path longer than the program takes is kept one byte
// too long, so that the run sees that it was cut.
void read_program_path(void) {
    program_path[0] = '\0';
    uint16_t environment = *static_cast<const uint16_t*>(dos_pointer(dos_psp_segment, PSP_ENVIRONMENT));
    if (environment == 0) return;
    const char* block = static_cast<const char*>(dos_pointer(environment, 0));
    uint32_t at = 0;
    while (at < ENVIRONMENT_LIMIT && block[at] != '\0') {
        while (at < ENVIRONMENT_LIMIT && block[at] != '\0') ++at;
        ++at;
    }
    at += 1;
    if (at + 2 >= ENVIRONMENT_LIMIT) return;
    uint16_t strings = (uint16_t)((uint8_t)block[at] | (uint8_t)block[at + 1] << 8);
    if (strings == 0) return;
    at += 2;
    size_t length = 0;
    while (length < PROGRAM_PATH_SIZE - 1 && at + length < ENVIRONMENT_LIMIT && block[at + length] != '\0') {
        program_path[length] = block[at + length];
        ++length;
    }
    program_path[length] = '\0';
}

}  // namespace

bool dos_call(DosRegisters* registers) {
    dos_call_interrupt(0x21, registers);
    return (registers->flags & DOS_CARRY_FLAG) == 0;
}

bool dos_call_with_path(uint8_t function, const char* path, DosRegisters* registers) {
    FarAddress address = dos_far_address(path);
    registers->eax = (registers->eax & 0x00FFu) | (uint32_t)function << 8;
    registers->ds = address.segment;
    registers->edx = address.offset;
    return dos_call(registers);
}

void dos_restore_vectors(void) {
    for (SavedVector& saved : saved_vectors) {
        if (saved.changed) set_vector(saved.number, saved.before);
        saved.changed = false;
    }
}

void platform_start(int, char**, int* dos_argc, char*** dos_argv) {
    if (!dos_version_is_enough()) {
        dos_write_text(2, message_old_dos, sizeof message_old_dos - 1);
        end_process(1);
    }
    change_vector(&saved_vectors[0], handler_address(dos_break_handler));
    change_vector(&saved_vectors[1], handler_address(dos_critical_error_handler));
    dos_files_start();
    dos_bios_start();
    change_vector(&saved_vectors[2], dos_far_address(dos_own_parameter_table()));
    read_program_path();
    platform_protect_file(program_path);
    arguments[0] = program_path;
    *dos_argc = split_command_tail();
    *dos_argv = arguments;
}

void platform_exit(int status) {
    dos_close_all_files();
    dos_restore_vectors();
    end_process(status);
}

// Ctrl-C or Ctrl-Break: the run ends where it stands, without the core, whose
// frames lie below on this stack. What the program changed outside itself is
// put back; the files it wrote keep what reached them.
void dos_end_on_break(void) {
    dos_close_all_files();
    dos_restore_vectors();
    end_process(1);
}
