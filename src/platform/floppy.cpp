// The virtual floppy drives that stand in for the BIOS diskette services:
// unit 0 is A:, unit 1 is B:, each holding an image file or a block device.
// Sectors are addressed by cylinder, head and sector over the geometry of the
// medium, and the status codes are those a PC BIOS gives: 06h once after the
// door was opened, 04h for a sector that is not there, 80h with no medium,
// 02h on an unformatted diskette, 03h on a write-protected one.
#include <string.h>

#include "platform/platform_internal.h"

namespace {

enum : uint8_t {
    STATUS_OK = 0x00,
    STATUS_BAD_COMMAND = 0x01,
    STATUS_NO_ADDRESS_MARK = 0x02,
    STATUS_WRITE_PROTECTED = 0x03,
    STATUS_SECTOR_NOT_FOUND = 0x04,
    STATUS_CHANGED = 0x06,
    STATUS_CRC_ERROR = 0x10,
    STATUS_NOT_READY = 0x80,
};

enum { UNIT_COUNT = 2, PARAMETER_TABLE_SIZE = 11, END_OF_TRACK_BYTE = 4 };

struct Geometry {
    uint16_t cylinders;
    uint8_t heads;
    uint8_t sectors_per_track;
    uint16_t bytes_per_sector;
};

struct FloppyUnit {
    bool present;         // a medium is in the drive
    intptr_t medium;      // its host handle while present
    bool write_protected;
    bool unformatted;     // an empty image
    bool geometry_known;  // false: the medium answers "not ready"
    Geometry geometry;
    bool changed;         // the door was opened since the last call
};

struct StandardSize {
    uint64_t bytes;
    Geometry geometry;
};

const StandardSize STANDARD_SIZES[] = {
    {163840, {40, 1, 8, 512}},    {184320, {40, 1, 9, 512}},    {327680, {40, 2, 8, 512}},
    {368640, {40, 2, 9, 512}},    {737280, {80, 2, 9, 512}},    {1228800, {80, 2, 15, 512}},
    {1261568, {77, 2, 8, 1024}},  {1474560, {80, 2, 18, 512}},  {2949120, {80, 2, 36, 512}},
};

// As a 1.44 MB BIOS leaves the table: end of track (byte 4) 18.
const uint8_t DEFAULT_PARAMETER_TABLE[PARAMETER_TABLE_SIZE] = {
    0xAF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08,
};

FloppyUnit units[UNIT_COUNT];
int drive_count = 2;
uint32_t prompt_count;
uint8_t parameter_table[PARAMETER_TABLE_SIZE] = {
    0xAF, 0x02, 0x25, 0x02, 0x12, 0x1B, 0xFF, 0x6C, 0xF6, 0x0F, 0x08,
};

uint16_t word_at(const uint8_t* bytes) { return (uint16_t)(bytes[0] | bytes[1] << 8); }
uint32_t dword_at(const uint8_t* bytes) { return word_at(bytes) | (uint32_t)word_at(bytes + 2) << 16; }

bool is_power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Geometry from the BIOS parameter block of the boot sector, when it is sound
// and the medium holds every sector it describes. The block ends at byte 36,
// inside the smallest sector there is.
bool geometry_from_boot_sector(intptr_t medium, uint64_t size, Geometry* geometry) {
    enum { PARAMETER_BLOCK_END = 36 };
    uint8_t boot[PARAMETER_BLOCK_END];
    if (size < sizeof boot || floppy_medium_read(medium, boot, sizeof boot, 0) != (int64_t)sizeof boot) {
        return false;
    }
    uint32_t bytes_per_sector = word_at(boot + 11);
    uint32_t sectors_per_track = word_at(boot + 24);
    uint32_t heads = word_at(boot + 26);
    uint32_t total = word_at(boot + 19);
    if (total == 0) total = dword_at(boot + 32);
    if (!is_power_of_two(bytes_per_sector) || bytes_per_sector < 128 || bytes_per_sector > 4096) return false;
    if (sectors_per_track == 0 || sectors_per_track > 255 || heads == 0 || heads > 255) return false;
    uint32_t cylinders = total / (sectors_per_track * heads);
    if (cylinders == 0 || cylinders > 256) return false;
    if ((uint64_t)cylinders * heads * sectors_per_track * bytes_per_sector > size) return false;
    *geometry = Geometry{(uint16_t)cylinders, (uint8_t)heads, (uint8_t)sectors_per_track,
                         (uint16_t)bytes_per_sector};
    return true;
}

// A sound boot sector says how the medium was formatted; an image without one
// (raw data, an unformatted diskette's contents) has the geometry of its
// standard size. The boot sector comes first so that a medium formatted
// otherwise than its size suggests is read and written as formatted: every
// geometry the program's writer takes (at most 1,024-byte sectors, 16,384
// bytes a track, 255 heads and cylinders) is one the drive takes.
bool geometry_of_medium(intptr_t medium, uint64_t size, Geometry* geometry) {
    if (geometry_from_boot_sector(medium, size, geometry)) return true;
    for (const StandardSize& standard : STANDARD_SIZES) {
        if (standard.bytes == size) {
            *geometry = standard.geometry;
            return true;
        }
    }
    return false;
}

// Opens the medium: writable unless its permission bits (an image file) or
// the device refuse writing. 0 or -1.
int open_medium(const char* image_path, FloppyUnit* unit) {
    FloppyMedium medium;
    if (image_path == nullptr || image_path[0] == '\0' || floppy_medium_open(image_path, &medium) != 0) return -1;
    memset(unit, 0, sizeof *unit);
    unit->present = true;
    unit->medium = medium.handle;
    unit->write_protected = medium.write_protected;
    unit->unformatted = medium.size == 0;
    unit->geometry_known = medium.size != 0 && geometry_of_medium(medium.handle, medium.size, &unit->geometry);
    return 0;
}

void eject(FloppyUnit* unit) {
    if (unit->present) floppy_medium_close(unit->medium);
    unit->present = false;
    unit->medium = -1;
}

// The unit a call reaches, or null when the drive does not exist.
FloppyUnit* unit_of(uint8_t drive) {
    if (drive >= UNIT_COUNT || drive >= drive_count) return nullptr;
    return &units[drive];
}

// What every call answers first: not ready, changed once, unformatted.
// STATUS_OK when the call may go on to the sectors.
uint8_t medium_status(FloppyUnit* unit) {
    if (unit == nullptr) return STATUS_NOT_READY;
    bool changed = unit->changed;
    unit->changed = false;
    if (!unit->present) return STATUS_NOT_READY;
    if (changed) return STATUS_CHANGED;
    if (unit->unformatted) return STATUS_NO_ADDRESS_MARK;
    if (!unit->geometry_known) return STATUS_NOT_READY;
    return STATUS_OK;
}

// Checks the sectors sector to sector + count - 1 of one track.
uint8_t address_status(const FloppyUnit* unit, uint8_t cylinder, uint8_t head, uint8_t sector,
                       uint8_t count) {
    const Geometry& g = unit->geometry;
    if (count == 0) return STATUS_BAD_COMMAND;
    if (cylinder >= g.cylinders || head >= g.heads || sector == 0) return STATUS_SECTOR_NOT_FOUND;
    unsigned last = (unsigned)sector + count - 1;
    if (last > g.sectors_per_track || last > parameter_table[END_OF_TRACK_BYTE]) {
        return STATUS_SECTOR_NOT_FOUND;
    }
    return STATUS_OK;
}

uint64_t sector_offset(const Geometry& g, uint8_t cylinder, uint8_t head, uint8_t sector) {
    return (((uint64_t)cylinder * g.heads + head) * g.sectors_per_track + sector - 1) *
           g.bytes_per_sector;
}

}  // namespace

void floppy_reset(void) {
    for (FloppyUnit& unit : units) {
        eject(&unit);
        unit.changed = false;
    }
    drive_count = 2;
    prompt_count = 0;
    memcpy(parameter_table, DEFAULT_PARAMETER_TABLE, sizeof parameter_table);
}

int floppy_insert(uint8_t unit_number, const char* image_path) {
    if (unit_number >= UNIT_COUNT) return -1;
    if (image_path == nullptr) {
        eject(&units[unit_number]);
        return 0;
    }
    FloppyUnit medium;
    if (open_medium(image_path, &medium) != 0) return -1;
    medium.changed = units[unit_number].changed;
    eject(&units[unit_number]);
    units[unit_number] = medium;
    return 0;
}

int platform_set_floppy(uint8_t unit, const char* image_path) { return floppy_insert(unit, image_path); }

int platform_set_floppy_drives(int count) {
    if (count != 1 && count != 2) return -1;
    drive_count = count;
    return 0;
}

uint16_t bios_equipment_list(void) { return (uint16_t)(0x0001 | (drive_count - 1) << 6); }

uint8_t bios_disk_reset(uint8_t drive) {
    uint8_t status = medium_status(unit_of(drive));
    // A reset reaches no sector: an unformatted diskette resets like any other.
    if (status == STATUS_NO_ADDRESS_MARK) return STATUS_OK;
    return status;
}

uint8_t bios_disk_read(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                       uint8_t count, void* buffer) {
    FloppyUnit* unit = unit_of(drive);
    uint8_t status = medium_status(unit);
    if (status == STATUS_OK) status = address_status(unit, cylinder, head, sector, count);
    if (status != STATUS_OK) return status;
    size_t length = (size_t)count * unit->geometry.bytes_per_sector;
    uint64_t offset = sector_offset(unit->geometry, cylinder, head, sector);
    int64_t got = floppy_medium_read(unit->medium, buffer, length, offset);
    if (got < 0) return STATUS_CRC_ERROR;
    if ((size_t)got != length) return STATUS_SECTOR_NOT_FOUND;
    if (fault_corrupt_read(cylinder, head)) static_cast<uint8_t*>(buffer)[length - 1] ^= 0xFF;
    return STATUS_OK;
}

uint16_t bios_disk_write(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                         uint8_t count, const void* buffer) {
    FloppyUnit* unit = unit_of(drive);
    uint8_t status = medium_status(unit);
    if (status == STATUS_OK) status = address_status(unit, cylinder, head, sector, count);
    if (status == STATUS_OK) status = fault_write_status(cylinder, head);
    if (status == STATUS_OK && unit->write_protected) status = STATUS_WRITE_PROTECTED;
    if (status != STATUS_OK) return (uint16_t)(status << 8);
    uint16_t bytes_per_sector = unit->geometry.bytes_per_sector;
    size_t length = (size_t)count * bytes_per_sector;
    uint64_t offset = sector_offset(unit->geometry, cylinder, head, sector);
    int64_t put = floppy_medium_write(unit->medium, buffer, length, offset);
    if (put < 0) put = 0;
    fault_track_written(cylinder, head);
    uint8_t written = (uint8_t)((size_t)put / bytes_per_sector);
    if ((size_t)put != length) return (uint16_t)(STATUS_CRC_ERROR << 8 | written);
    return written;
}

uint8_t* bios_diskette_parameter_table(void) { return parameter_table; }

void bios_diskette_prompted(uint8_t drive) {
    ++prompt_count;
    forget_remembered_host_state();
    // With one drive, the operator changes the diskette in it whichever
    // letter the prompt named.
    uint8_t unit = drive_count == 1 ? 0 : drive;
    if (unit >= UNIT_COUNT) return;
    const char* swapped_in = fault_swap_image(prompt_count);
    if (swapped_in != nullptr && floppy_insert(unit, swapped_in) != 0) eject(&units[unit]);
    units[unit].changed = true;
}
