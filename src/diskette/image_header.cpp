// The image stream header and the geometry check: the first phase of writing
// a diskette image. The target diskette is never formatted here; its existing
// format must be the image's.
#include <string.h>

#include "diskette/writer_internal.h"
#include "frame/frame.h"
#include "stream/stream.h"

namespace {

enum {
    GEOMETRY_BYTES_PER_SECTOR = 0,
    GEOMETRY_SECTORS_PER_CLUSTER = 2,
    GEOMETRY_FAT_COUNT = 5,
    GEOMETRY_ROOT_ENTRIES = 6,
    GEOMETRY_TOTAL_SECTORS = 8,
    GEOMETRY_MEDIA_DESCRIPTOR = 10,
    GEOMETRY_SECTORS_PER_FAT = 11,
    GEOMETRY_SECTORS_PER_TRACK = 13,
    GEOMETRY_HEADS = 15,
    SKIPPED_RECORD_SIZE = 15,
    // A diskette controller formats sectors of 128 << N bytes; the writer
    // takes those up to the size of its boot sector buffer.
    MIN_SECTOR_SIZE = 128,
    MAX_SECTOR_SIZE = BOOT_SECTOR_BUFFER_SIZE,
    // The loop counters of the track loop are bytes.
    MAX_TRACK_COUNTER = 255,
};

uint16_t geometry_word(const GeometryRecord* geometry, int offset) {
    return (uint16_t)(geometry->bytes[offset] | (geometry->bytes[offset + 1] << 8));
}

int words_equal(const GeometryRecord* a, const GeometryRecord* b, int offset) {
    return geometry_word(a, offset) == geometry_word(b, offset);
}

int bytes_equal(const GeometryRecord* a, const GeometryRecord* b, int offset) {
    return a->bytes[offset] == b->bytes[offset];
}

void skip_header_table(void) {
    int8_t count = 0;
    read_image_bytes(&count, 1);
    uint8_t record[SKIPPED_RECORD_SIZE];
    // A count of 128 to 255 is negative as a signed byte: no records follow.
    for (int8_t i = 0; i < count; i++) read_image_bytes(record, SKIPPED_RECORD_SIZE);
}

// One read of sector 0/0/1 into the landing area filled with fill.
uint8_t read_boot_sector_over(ImageWriter* writer, uint8_t fill) {
    SectorAddress boot = {0, 0, 1};
    memset(writer->landing, fill, sizeof writer->landing);
    return read_sectors(run.target_drive, boot, 1, writer->landing);
}

int landing_untouched_from(const ImageWriter* writer, uint32_t limit, uint8_t fill) {
    if (limit > sizeof writer->landing) return 0;
    for (uint32_t i = limit; i < sizeof writer->landing; i++)
        if (writer->landing[i] != fill) return 0;
    return 1;
}

void check_target_geometry(const ImageWriter* writer) {
    GeometryRecord disk;
    memcpy(disk.bytes, writer->boot_sector + BOOT_SECTOR_GEOMETRY_OFFSET, sizeof disk.bytes);
    if (!geometry_matches(&disk, &writer->image_geometry))
        stop_with_error(MSG_WRONG_DISKETTE_TYPE, nullptr);
    // Equal formats the writer cannot take (2.88 MB tracks, sectors over
    // 1,024 bytes, a blank target under an image with no geometry) are
    // refused here too, before anything is written.
    if (!geometry_fits_writer(&writer->image_geometry))
        stop_with_error(MSG_WRONG_DISKETTE_TYPE, nullptr);
}

void prepare_boot_sector(ImageWriter* writer) {
    ensure_diskette(run.target_drive, 'T');
    int fits = 0;
    if (read_target_boot_sector(writer, 0, &fits) != 0) stop_with_error(MSG_DISKETTE_IO_ERROR, nullptr);
    check_target_geometry(writer);
    if (!fits) stop_with_error(MSG_WRONG_DISKETTE_TYPE, nullptr);
}

}  // namespace

void read_image_bytes(void* destination, uint16_t count) {
    int32_t delivered = read_stream(destination, count);
    if (delivered < 0) stop_run(run.message_buffer);
    if (delivered != (int32_t)count) stop_with_error(MSG_DATA_FORMAT_ERROR, nullptr);
}

uint16_t geometry_bytes_per_sector(const GeometryRecord* geometry) {
    return geometry_word(geometry, GEOMETRY_BYTES_PER_SECTOR);
}

uint16_t geometry_total_sectors(const GeometryRecord* geometry) {
    return geometry_word(geometry, GEOMETRY_TOTAL_SECTORS);
}

uint16_t geometry_sectors_per_track(const GeometryRecord* geometry) {
    return geometry_word(geometry, GEOMETRY_SECTORS_PER_TRACK);
}

uint16_t geometry_heads(const GeometryRecord* geometry) {
    return geometry_word(geometry, GEOMETRY_HEADS);
}

uint16_t geometry_cylinders(const GeometryRecord* geometry) {
    return (uint16_t)(geometry_total_sectors(geometry) / geometry_sectors_per_track(geometry) /
                      geometry_heads(geometry));
}

// The reserved sectors (offset 3) are left out: a diskette formatted with
// another number of them still takes the image, whose boot sector replaces it.
int geometry_matches(const GeometryRecord* disk, const GeometryRecord* image) {
    return words_equal(disk, image, GEOMETRY_BYTES_PER_SECTOR) &&
           bytes_equal(disk, image, GEOMETRY_SECTORS_PER_CLUSTER) &&
           bytes_equal(disk, image, GEOMETRY_FAT_COUNT) &&
           words_equal(disk, image, GEOMETRY_ROOT_ENTRIES) &&
           words_equal(disk, image, GEOMETRY_TOTAL_SECTORS) &&
           bytes_equal(disk, image, GEOMETRY_MEDIA_DESCRIPTOR) &&
           words_equal(disk, image, GEOMETRY_SECTORS_PER_FAT) &&
           words_equal(disk, image, GEOMETRY_SECTORS_PER_TRACK) &&
           words_equal(disk, image, GEOMETRY_HEADS);
}

int geometry_fits_writer(const GeometryRecord* geometry) {
    uint32_t bytes_per_sector = geometry_bytes_per_sector(geometry);
    uint32_t sectors_per_track = geometry_sectors_per_track(geometry);
    uint32_t heads = geometry_heads(geometry);
    uint32_t total_sectors = geometry_total_sectors(geometry);
    bool power_of_two = (bytes_per_sector & (bytes_per_sector - 1)) == 0;
    if (!power_of_two || bytes_per_sector < MIN_SECTOR_SIZE || bytes_per_sector > MAX_SECTOR_SIZE) return 0;
    if (sectors_per_track == 0 || sectors_per_track > MAX_TRACK_COUNTER) return 0;
    if (heads == 0 || heads > MAX_TRACK_COUNTER) return 0;
    if (sectors_per_track * bytes_per_sector > DATA_BUFFER_SIZE) return 0;
    uint32_t cylinders = total_sectors / sectors_per_track / heads;
    return cylinders >= 1 && cylinders <= MAX_TRACK_COUNTER;
}

uint8_t read_target_boot_sector(ImageWriter* writer, uint16_t bytes_per_sector, int* fits) {
    // A byte past the sector that two reads over two different fillings both
    // leave alone was not delivered: the drive's sector is no larger than that.
    *fits = 0;
    uint8_t status = read_boot_sector_over(writer, 0x00);
    if (status != 0) return status;
    uint32_t limit = bytes_per_sector;
    if (limit == 0) limit = (uint32_t)(writer->landing[11] | (writer->landing[12] << 8));
    int untouched_low = landing_untouched_from(writer, limit, 0x00);
    memcpy(writer->boot_sector, writer->landing, sizeof writer->boot_sector);
    status = read_boot_sector_over(writer, 0xFF);
    if (status != 0) return status;
    int untouched_high = landing_untouched_from(writer, limit, 0xFF);
    *fits = limit <= sizeof writer->boot_sector && untouched_low && untouched_high;
    return 0;
}

void read_image_header(GeometryRecord* geometry) {
    uint8_t ignored[3];
    read_image_bytes(ignored, 2);
    read_image_bytes(ignored, 1);
    read_image_bytes(geometry->bytes, sizeof geometry->bytes);
    skip_header_table();
}

void prepare_target_diskette(ImageWriter* writer) {
    read_image_header(&writer->image_geometry);
    ensure_diskette(run.target_drive, 'N');
    if (!ask_yes_no(msg(MSG_ERASE_WARNING_YN), "")) exit_program(1);
    prepare_boot_sector(writer);
    memcpy(writer->serial_number, writer->boot_sector + BOOT_SECTOR_SERIAL_OFFSET,
           SERIAL_NUMBER_SIZE);
    print_text(msg(MSG_CREATING_DISKETTE));
    log_line(msg(MSG_CREATING_DISKETTE));
}

void write_diskette_image(void) {
    // Static: the landing area is too large for a stack frame of the program.
    static ImageWriter writer;
    memset(&writer, 0, sizeof writer);
    prepare_target_diskette(&writer);
    write_image_tracks(&writer);
}
