// Working data that the two phases of write_diskette_image share: the image
// header and geometry check (image_header.cpp) and the track loop
// (track_writer.cpp).
#pragma once

#include "diskette/diskette.h"

enum {
    // Holds one sector of every format the writer takes, the 1,024-byte
    // sectors of the 1.25 MB format included; larger sectors are refused
    // before the first write.
    BOOT_SECTOR_BUFFER_SIZE = 1024,
    BOOT_SECTOR_GEOMETRY_OFFSET = 11,
    BOOT_SECTOR_SERIAL_OFFSET = 39,
    SERIAL_NUMBER_SIZE = 4,
    // The drive, not the program, decides how many bytes a sector read
    // delivers; boot sector reads land in room for the largest sector a
    // diskette controller knows (size code 7), so no medium can overrun it.
    SECTOR_LANDING_SIZE = 16384,
};

// Reads exactly count bytes of the image stream: a failed refill stops with
// the stream's own text, a stream that ends early is a damaged image.
void read_image_bytes(void* destination, uint16_t count);

struct ImageWriter {
    GeometryRecord image_geometry;                   // from the image stream header
    uint8_t boot_sector[BOOT_SECTOR_BUFFER_SIZE];    // target's sector 0/0/1, last read
    uint8_t serial_number[SERIAL_NUMBER_SIZE];       // target's own, captured before writing
    uint8_t landing[SECTOR_LANDING_SIZE];            // where boot sector reads arrive
};

// Reads the target's boot sector (0/0/1) into boot_sector and returns the
// BIOS status. *fits is 1 when the drive delivered no more than
// bytes_per_sector bytes (0: as many as the sector's own parameter block
// says) and that size fits boot_sector; the buffers of the track loop are
// sized from the parameter block, so a medium whose sectors are larger than
// it claims is refused.
uint8_t read_target_boot_sector(ImageWriter* writer, uint16_t bytes_per_sector, int* fits);

// Phase 1: header, the operator's consent, the target's boot sector, the
// geometry check and the serial number. Stops the run on any failure.
void prepare_target_diskette(ImageWriter* writer);

// Phase 2: every track of the image onto the target, with the retry, the
// progress line and the read-back verify. Stops the run on any failure.
void write_image_tracks(ImageWriter* writer);
