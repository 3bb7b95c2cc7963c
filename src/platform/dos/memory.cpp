// Memory on DOS: every block the program asks for is a DOS memory block
// (INT 21h 48h), reached through its flat offset from the data segment. The
// start-up gave back all memory behind the stack, so the blocks come from
// what DOS has free.
#include "platform/dos/dos.h"

void* memory_allocate(uint32_t size) {
    if (size == 0 || size > PLATFORM_MAX_BLOCK) return nullptr;
    DosRegisters registers = {};
    registers.eax = 0x4800;
    registers.ebx = (size + 15u) / 16u;
    if (!dos_call(&registers)) return nullptr;
    return dos_pointer((uint16_t)registers.eax, 0);
}

void memory_release(void* block) {
    if (block == nullptr) return;
    DosRegisters registers = {};
    registers.eax = 0x4900;
    registers.es = dos_far_address(block).segment;
    dos_call(&registers);
}

uint32_t memory_available(void) {
    DosRegisters registers = {};
    registers.eax = 0x4800;
    registers.ebx = 0xFFFF;
    dos_call(&registers);
    return (uint32_t)(uint16_t)registers.ebx * 16u;
}
