// The PC BIOS diskette services on DOS: the equipment list (INT 11h), reset,
// read and write (INT 13h), and the diskette parameter table behind vector
// 1Eh. Transfers are cut where their buffer crosses a 64 KiB boundary, which
// the DMA controller cannot cross (see dma_boundary.h).
//
// The writer changes the table's end-of-track byte. It changes a copy of the
// program's own: for the run, vector 1Eh points at the copy, and every end of
// the run points it back at the system's table, which is never written. Not
// every vector 1Eh points at a table in memory the program may change: in
// DOSBox it points at the return instruction that dozens of unused vectors
// share.
#include <string.h>

#include "platform/dos/dma_boundary.h"
#include "platform/dos/dos.h"

namespace {

enum : uint8_t {
    FUNCTION_RESET = 0x00,
    FUNCTION_READ = 0x02,
    FUNCTION_WRITE = 0x03,
    // 11 bytes, and 3 more on machines with 2.88 MB drives; a few bytes beyond
    // a shorter table are copied and never used.
    PARAMETER_TABLE_SIZE = 16,
    PARAMETER_SECTOR_SIZE_CODE = 3,  // sector size 128 << code
    SMALLEST_SIZE_CODE = 1,
    STANDARD_SIZE_CODE = 2,
    LARGEST_SIZE_CODE = 3,
};
enum : uint16_t { VECTOR_PARAMETER_TABLE = 0x1E * 4, BOUNCE_SIZE = 1024 };

uint8_t own_parameter_table[PARAMETER_TABLE_SIZE];

// One sector that straddles a 64 KiB boundary goes through the window of
// bounce_area that crosses none.
uint8_t bounce_area[2 * BOUNCE_SIZE];
uint8_t* bounce;

// Sector size of the transfers, as the BIOS programs the DMA controller: 256
// to 1,024 bytes, from the size code of the parameter table. A table with a
// code no PC diskette has (DOSBox points vector 1Eh at no table at all) is
// taken for the 512 bytes of every standard PC format.
uint16_t transfer_sector_size(void) {
    uint8_t code = bios_diskette_parameter_table()[PARAMETER_SECTOR_SIZE_CODE];
    if (code < SMALLEST_SIZE_CODE || code > LARGEST_SIZE_CODE) code = STANDARD_SIZE_CODE;
    return (uint16_t)(128u << code);
}

uint16_t disk_call(uint8_t function, uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                   uint8_t count, const void* buffer) {
    DosRegisters registers = {};
    FarAddress address = dos_far_address(buffer);
    registers.eax = (uint32_t)function << 8 | count;
    registers.ecx = (uint32_t)cylinder << 8 | sector;
    registers.edx = (uint32_t)head << 8 | drive;
    registers.es = address.segment;
    registers.ebx = address.offset;
    dos_call_interrupt(0x13, &registers);
    return (uint16_t)registers.eax;
}

// Reads or writes count sectors in as few calls as the boundaries allow.
// Returns AX as one call would: the status of the first failing call in the
// high byte, the sectors moved in the low byte.
uint16_t transfer_sectors(uint8_t function, uint8_t drive, uint8_t cylinder, uint8_t head,
                          uint8_t sector, uint8_t count, uint8_t* buffer) {
    uint16_t size = transfer_sector_size();
    uint8_t done = 0;
    while (done < count) {
        uint8_t* at = buffer + (uint32_t)done * size;
        DmaPiece piece = next_dma_piece(dos_linear_address(at), (uint8_t)(count - done), size);
        uint16_t result;
        if (!piece.bounced) {
            result = disk_call(function, drive, cylinder, head, (uint8_t)(sector + done), piece.sectors, at);
        } else {
            if (function == FUNCTION_WRITE) memcpy(bounce, at, size);
            result = disk_call(function, drive, cylinder, head, (uint8_t)(sector + done), 1, bounce);
            if (function == FUNCTION_READ && (result >> 8) == 0) memcpy(at, bounce, size);
        }
        if ((result >> 8) != 0) return (uint16_t)((result & 0xFF00u) | (uint8_t)(done + (uint8_t)result));
        done = (uint8_t)(done + piece.sectors);
    }
    return done;
}

}  // namespace

void dos_bios_start(void) {
    uint32_t area = dos_linear_address(bounce_area);
    bounce = bounce_area + (dma_safe_window(area, BOUNCE_SIZE) - area);
    memcpy(own_parameter_table, bios_diskette_parameter_table(), sizeof own_parameter_table);
}

uint8_t* dos_own_parameter_table(void) { return own_parameter_table; }

uint16_t bios_equipment_list(void) {
    DosRegisters registers = {};
    dos_call_interrupt(0x11, &registers);
    return (uint16_t)registers.eax;
}

uint8_t bios_disk_reset(uint8_t drive) {
    return (uint8_t)(disk_call(FUNCTION_RESET, drive, 0, 0, 0, 0, nullptr) >> 8);
}

uint8_t bios_disk_read(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                       void* buffer) {
    return (uint8_t)(transfer_sectors(FUNCTION_READ, drive, cylinder, head, sector, count,
                                      static_cast<uint8_t*>(buffer)) >> 8);
}

uint16_t bios_disk_write(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector, uint8_t count,
                         const void* buffer) {
    return transfer_sectors(FUNCTION_WRITE, drive, cylinder, head, sector, count,
                            const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)));
}

uint8_t* bios_diskette_parameter_table(void) {
    const uint16_t* vector = static_cast<const uint16_t*>(dos_pointer(0, VECTOR_PARAMETER_TABLE));
    return static_cast<uint8_t*>(dos_pointer(vector[1], vector[0]));
}

// A real drive reports a changed diskette itself, through its change line.
void bios_diskette_prompted(uint8_t) {}
