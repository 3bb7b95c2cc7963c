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
};

struct ImageWriter {
    GeometryRecord image_geometry;                   // from the image stream header
    uint8_t boot_sector[BOOT_SECTOR_BUFFER_SIZE];    // target's sector 0/0/1, last read
    uint8_t serial_number[SERIAL_NUMBER_SIZE];       // target's own, captured before writing
};

// Phase 1: header, the operator's consent, the target's boot sector, the
// geometry check and the serial number. Stops the run on any failure.
void prepare_target_diskette(ImageWriter* writer);

// Phase 2: every track of the image onto the target, with the retry, the
// progress line and the read-back verify. Stops the run on any failure.
void write_image_tracks(ImageWriter* writer);
