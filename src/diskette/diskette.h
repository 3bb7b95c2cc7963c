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

// Geometry values of a GeometryRecord (little-endian fields of the BIOS
// parameter block, offsets counted from boot sector byte 11).
uint16_t geometry_bytes_per_sector(const GeometryRecord* geometry);
uint16_t geometry_total_sectors(const GeometryRecord* geometry);
uint16_t geometry_sectors_per_track(const GeometryRecord* geometry);
uint16_t geometry_heads(const GeometryRecord* geometry);
// Whole cylinders of a geometry the writer takes: total sectors / sectors per
// track / heads, the incomplete last cylinder left out.
uint16_t geometry_cylinders(const GeometryRecord* geometry);

// The one rule for which geometries the writer takes: 1 for sectors of 128,
// 256, 512 or 1,024 bytes, 1 to 255 sectors per track and heads, a track
// (sectors per track x bytes per sector) that fits the 16,384-byte
// data_buffer, and 1 to 255 whole cylinders; 0 otherwise. The program checks
// it before its first write, and every other reader or writer of an image
// stream (the tool's pack and extract) holds to it too. It also keeps readers
// of an image stream clear of a division by zero.
int geometry_fits_writer(const GeometryRecord* geometry);

// Reads the image stream header that follows the RunMode byte (two ignored
// fields, the geometry, the skipped table) into *geometry. Stops the run when
// the stream fails or ends inside the header.
void read_image_header(GeometryRecord* geometry);

// Reads the SectorRecords of one track (sectors 1 to sectors_per_track of
// cylinder and head, in order) into track, sector s at (s - 1) * bytes_per_sector.
// Stops the run with MSG_DATA_FORMAT_ERROR on an address out of order and when
// the stream ends inside the track; the caller has checked that the track fits.
void collect_track(uint8_t cylinder, uint8_t head, uint16_t sectors_per_track,
                   uint16_t bytes_per_sector, uint8_t* track);
