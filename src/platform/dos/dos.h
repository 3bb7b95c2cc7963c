// What the files of the DOS platform layer share: the interrupt glue, the
// segments the start-up found, and the conversion between the program's flat
// pointers and the segment:offset addresses that DOS and the BIOS take.
//
// Compiled code addresses everything through 32-bit offsets from the start of
// the data segment (DS = ES = SS), which unreal mode lets reach the whole
// first megabyte: a DOS memory block at segment S is at offset (S - DS) x 16,
// and memory below the data segment at an offset that wraps around 4 GiB.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

// Registers handed to an interrupt and back; the layout is that of
// interrupts.S.
struct DosRegisters {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
    uint16_t ds, es;
    uint16_t flags;
};
enum : uint16_t { DOS_CARRY_FLAG = 0x0001 };

extern "C" {
void dos_call_interrupt(uint8_t number, DosRegisters* registers);
void dos_enter_unreal_mode(void);
void dos_break_handler(void);           // INT 23h
void dos_critical_error_handler(void);  // INT 24h
[[noreturn]] void dos_end_on_break(void);
extern uint16_t dos_data_segment;
extern uint16_t dos_code_segment;
extern uint16_t dos_psp_segment;
}

struct FarAddress {
    uint16_t segment;
    uint16_t offset;
};

inline uint32_t dos_linear_address(const void* pointer) {
    return (uint32_t)dos_data_segment * 16u + (uint32_t)(uintptr_t)pointer;
}

// The far address of a pointer, normalised: the offset is below 16, so that a
// transfer of up to 65,520 bytes stays within its segment.
inline FarAddress dos_far_address(const void* pointer) {
    uint32_t linear = dos_linear_address(pointer);
    return FarAddress{(uint16_t)(linear >> 4), (uint16_t)(linear & 15u)};
}

inline void* dos_pointer(uint16_t segment, uint16_t offset) {
    return (void*)(uintptr_t)(((uint32_t)segment - dos_data_segment) * 16u + offset);
}

// INT 21h with registers; true when DOS reports success (carry clear).
bool dos_call(DosRegisters* registers);
// INT 21h function ah with DS:DX = the far address of path. The carry flag's
// answer, the registers left in *registers.
bool dos_call_with_path(uint8_t function, const char* path, DosRegisters* registers);

// --- start.cpp
// The vectors the program changed, put back.
void dos_restore_vectors(void);

// --- files.cpp
void dos_files_start(void);
// Writes count bytes to handle as text: each "\n" as "\r\n". The bytes of
// pointer taken; fewer when a write fell short.
uint32_t dos_write_text(uint16_t handle, const void* pointer, uint32_t count);
// Closes every file the program opened.
void dos_close_all_files(void);

// --- bios.cpp
// Copies the diskette parameter table that vector 1Eh points at.
void dos_bios_start(void);
// That copy, which vector 1Eh points at during the run.
uint8_t* dos_own_parameter_table(void);
