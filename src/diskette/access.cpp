// The diskette access layer: the four operations through which the writer
// reaches the target diskette. Each returns the BIOS status (0 = success); none
// prints or stops. Two machine facts stay hidden here: a PC with a single
// diskette drive answers every unit as unit 0, and a changed diskette (06h) is
// answered on the read path by doing the step once more.
#include "diskette/diskette.h"

namespace {

enum : uint8_t {
    STATUS_DISKETTE_CHANGED = 0x06,
    PARAMETER_TABLE_END_OF_TRACK = 4,  // last sector number of a track
};

// With one diskette drive (bits 7-6 of the equipment word both 0) the BIOS
// knows only unit 0, whatever drive letter the operator named.
uint8_t apply_one_drive_rule(uint8_t drive) {
    uint16_t equipment = bios_equipment_list();
    if ((equipment & 0xC0) == 0) return 0;
    return drive;
}

}  // namespace

uint8_t reset_drive(uint8_t drive) { return bios_disk_reset(drive); }

uint16_t write_sectors(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector,
                       uint8_t count, const void* buffer) {
    // The BIOS stops a multi-sector transfer at its end-of-track value; set
    // it to the count so that a whole track goes in one call. Left as set.
    bios_diskette_parameter_table()[PARAMETER_TABLE_END_OF_TRACK] = count;
    return bios_disk_write(drive, cylinder, head, sector, count, buffer);
}

uint8_t read_sectors(uint8_t drive, SectorAddress address, uint8_t count, void* buffer) {
    drive = apply_one_drive_rule(drive);
    uint8_t status = reset_drive(drive);
    if (status == STATUS_DISKETTE_CHANGED) status = reset_drive(drive);
    if (status != 0) return status;
    status = bios_disk_read(drive, address.cylinder, address.head, address.sector, count,
                            buffer);
    if (status == STATUS_DISKETTE_CHANGED)
        status = bios_disk_read(drive, address.cylinder, address.head, address.sector, count,
                                buffer);
    return status;
}

uint8_t write_track(uint8_t drive, SectorAddress address, uint8_t count, const void* buffer) {
    drive = apply_one_drive_rule(drive);
    // A changed diskette is not retried here: the writer first makes sure,
    // through the serial number, that the same diskette is still in the drive.
    uint8_t status = reset_drive(drive);
    if (status != 0) return status;
    uint16_t result = write_sectors(drive, address.head, address.cylinder, address.sector,
                                    count, buffer);
    return (uint8_t)(result >> 8);
}
