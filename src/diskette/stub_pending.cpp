// Placeholder bodies until the diskette writer lands.
#include "diskette/diskette.h"
#include "frame/frame.h"
// Every drive operation here fails: 80h is a nonzero BIOS status, and callers treat any nonzero
// status as an error.
uint8_t reset_drive(uint8_t) { return 0x80; }
// The status is the high byte, as write_track takes it with result >> 8, so 8000h carries the same
// 80h.
uint16_t write_sectors(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, const void*) { return 0x8000; }
uint8_t read_sectors(uint8_t, SectorAddress, uint8_t, void*) { return 0x80; }
uint8_t write_track(uint8_t, SectorAddress, uint8_t, const void*) { return 0x80; }
// Returning 0 judges every diskette's geometry different from the image's.
int geometry_matches(const GeometryRecord*, const GeometryRecord*) { return 0; }
// The writer's entry points stop the run with one fixed text and touch no drive.
void write_diskette_image(void) { stop_run("diskette writer not available\n"); }
uint16_t geometry_bytes_per_sector(const GeometryRecord*) { return 0; }
uint16_t geometry_total_sectors(const GeometryRecord*) { return 0; }
uint16_t geometry_sectors_per_track(const GeometryRecord*) { return 0; }
uint16_t geometry_heads(const GeometryRecord*) { return 0; }
void read_image_header(GeometryRecord*) { stop_run("diskette writer not available\n"); }
void collect_track(uint8_t, uint8_t, uint16_t, uint16_t, uint8_t*) { stop_run("diskette writer not available\n"); }
