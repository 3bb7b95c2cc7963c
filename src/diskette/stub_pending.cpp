// Placeholder bodies until the diskette writer lands.
#include "diskette/diskette.h"
#include "frame/frame.h"
uint8_t reset_drive(uint8_t) { return 0x80; }
uint16_t write_sectors(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, const void*) { return 0x8000; }
uint8_t read_sectors(uint8_t, SectorAddress, uint8_t, void*) { return 0x80; }
uint8_t write_track(uint8_t, SectorAddress, uint8_t, const void*) { return 0x80; }
int geometry_matches(const GeometryRecord*, const GeometryRecord*) { return 0; }
void write_diskette_image(void) { stop_run("diskette writer not available\n"); }
