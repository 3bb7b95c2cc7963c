// Diskette writer: the BIOS access layer, the image stream header with the
// geometry check, and the track writing loop.
#pragma once

#include "frame/run_state.h"

struct SectorAddress {
    uint8_t cylinder, head, sector;
};

// A copy of bytes 11 to 27 of a DOS boot sector.
struct GeometryRecord {
    uint8_t bytes[17];
};

uint8_t reset_drive(uint8_t drive);
uint16_t write_sectors(uint8_t drive, uint8_t head, uint8_t cylinder, uint8_t sector,
                       uint8_t count, const void* buffer);
uint8_t read_sectors(uint8_t drive, SectorAddress address, uint8_t count, void* buffer);
uint8_t write_track(uint8_t drive, SectorAddress address, uint8_t count, const void* buffer);

int geometry_matches(const GeometryRecord* disk, const GeometryRecord* image);
void write_diskette_image(void);
