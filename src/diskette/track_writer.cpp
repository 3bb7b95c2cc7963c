// The track writing loop: the second phase of writing a diskette image. The
// image comes one track at a time (all sectors of one head of one cylinder)
// from the stream, goes to the diskette in one BIOS call, is written once more
// after a failure when the same diskette is still in the drive, and is read
// back and compared unless verifying is off.
#include <string.h>

#include "diskette/writer_internal.h"
#include "frame/frame.h"
#include "stream/stream.h"

namespace {

// The geometry of the track loop, taken once from the target's boot sector
// (equal to the image's after the geometry check); the boot sector buffer is
// overwritten later by the confirmation reads.
struct TrackLayout {
    uint16_t bytes_per_sector;
    uint16_t total_sectors;
    uint16_t sectors_per_track;
    uint16_t heads;
    uint16_t cylinders;
    uint16_t track_size;     // sectors per track x bytes per sector, at most 16,384
    Binary32 percent_per_track;  // a 32-bit float, as the progress has always been figured
};

TrackLayout layout_from_boot_sector(const uint8_t* boot_sector) {
    GeometryRecord geometry;
    memcpy(geometry.bytes, boot_sector + BOOT_SECTOR_GEOMETRY_OFFSET, sizeof geometry.bytes);
    TrackLayout layout;
    layout.bytes_per_sector = geometry_bytes_per_sector(&geometry);
    layout.total_sectors = geometry_total_sectors(&geometry);
    layout.sectors_per_track = geometry_sectors_per_track(&geometry);
    layout.heads = geometry_heads(&geometry);
    // geometry_fits_writer has ruled out the zero divisors and a track
    // larger than data_buffer.
    layout.cylinders = geometry_cylinders(&geometry);
    layout.track_size = (uint16_t)(layout.sectors_per_track * layout.bytes_per_sector);
    // The 32-bit float nearest to the exact share of one track.
    layout.percent_per_track =
        binary32_from_ratio((uint32_t)layout.sectors_per_track * 100u, layout.total_sectors);
    return layout;
}

void log_percent_per_track(const TrackLayout* layout) {
    text_format_figure(run.message_buffer, sizeof run.message_buffer, "1 track is %f %%\n",
                       layout->percent_per_track);
    log_line(run.message_buffer);
}

// The verify buffer lives to the end of the run. Without it the writer goes
// on without verifying; that is no failure.
uint8_t* allocate_verify_buffer(const TrackLayout* layout) {
    if (run.no_verify) return nullptr;
    uint8_t* buffer = (uint8_t*)memory_allocate(layout->track_size);
    if (buffer == nullptr) {
        log_line("no buf for read verify\n");
        run.no_verify = 1;
        return nullptr;
    }
    text_format(run.message_buffer, sizeof run.message_buffer, "read verify buf(%d) allocated\n",
                (int)layout->track_size);
    log_line(run.message_buffer);
    return buffer;
}

void put_serial_number(const ImageWriter* writer, uint8_t* boot_sector) {
    memcpy(boot_sector + BOOT_SECTOR_SERIAL_OFFSET, writer->serial_number, SERIAL_NUMBER_SIZE);
}

// A failed write may mean the operator changed the diskette: the same one is
// still in the drive when its boot sector carries the captured serial number.
// Then the track is written once more.
void retry_track(ImageWriter* writer, SectorAddress address, const TrackLayout* layout) {
    int fits = 0;
    if (read_target_boot_sector(writer, layout->bytes_per_sector, &fits) != 0)
        stop_with_error(MSG_DISKETTE_IO_ERROR, nullptr);
    // A diskette whose sectors are larger than the image's is another one too.
    if (!fits) stop_with_error(MSG_WRONG_DISKETTE, nullptr);
    if (memcmp(writer->boot_sector + BOOT_SECTOR_SERIAL_OFFSET, writer->serial_number,
               SERIAL_NUMBER_SIZE) != 0)
        stop_with_error(MSG_WRONG_DISKETTE, nullptr);
    if (write_track(run.target_drive, address, (uint8_t)layout->sectors_per_track,
                    run.data_buffer) != 0)
        stop_with_error(MSG_DISKETTE_IO_ERROR, nullptr);
    text_format(run.message_buffer, sizeof run.message_buffer, "%d.%d retried.\n",
                (int)address.cylinder, (int)address.head);
    log_line(run.message_buffer);
}

void write_one_track(ImageWriter* writer, SectorAddress address, const TrackLayout* layout) {
    ensure_diskette(run.target_drive, 'T');
    if (write_track(run.target_drive, address, (uint8_t)layout->sectors_per_track,
                    run.data_buffer) != 0)
        retry_track(writer, address, layout);
}

// The running sum is a 32-bit float too, rounded at every addition.
void show_progress(Binary32* percent_done, const TrackLayout* layout) {
    *percent_done = binary32_add(*percent_done, layout->percent_per_track);
    text_format_figure(run.message_buffer, sizeof run.message_buffer, msg(MSG_PERCENT_DONE),
                       *percent_done);
    print_text(run.message_buffer);
}

void verify_track(SectorAddress address, const TrackLayout* layout, uint8_t* verify_buffer) {
    if (read_sectors(run.target_drive, address, (uint8_t)layout->sectors_per_track,
                     verify_buffer) != 0)
        stop_with_error(MSG_DISKETTE_IO_ERROR, nullptr);
    if (memcmp(run.data_buffer, verify_buffer, layout->track_size) != 0)
        stop_with_error(MSG_DISKETTE_IO_ERROR, nullptr);
    // No line end: the verify lines of a run follow one another on one line.
    text_format(run.message_buffer, sizeof run.message_buffer, "%d.%d verified..",
                (int)address.cylinder, (int)address.head);
    log_line(run.message_buffer);
}

}  // namespace

void collect_track(uint8_t cylinder, uint8_t head, uint16_t sectors_per_track,
                   uint16_t bytes_per_sector, uint8_t* track) {
    uint8_t* position = track;
    // Counted in 16 bits so that a count of 255 ends the loop.
    for (uint16_t sector = 1; sector <= sectors_per_track; sector++) {
        SectorAddress address;
        read_image_bytes(&address, sizeof address);
        if (address.cylinder != cylinder || address.head != head || address.sector != sector)
            stop_with_error(MSG_DATA_FORMAT_ERROR, nullptr);
        read_image_bytes(position, bytes_per_sector);
        position += bytes_per_sector;
    }
}

void write_image_tracks(ImageWriter* writer) {
    TrackLayout layout = layout_from_boot_sector(writer->boot_sector);
    log_percent_per_track(&layout);
    uint8_t* verify_buffer = allocate_verify_buffer(&layout);
    Binary32 percent_done = {0};
    for (uint16_t cylinder = 0; cylinder < layout.cylinders; cylinder++) {
        for (uint16_t head = 0; head < layout.heads; head++) {
            SectorAddress address = {(uint8_t)cylinder, (uint8_t)head, 1};
            collect_track(address.cylinder, address.head, layout.sectors_per_track,
                          layout.bytes_per_sector, run.data_buffer);
            if (cylinder == 0 && head == 0) put_serial_number(writer, run.data_buffer);
            write_one_track(writer, address, &layout);
            show_progress(&percent_done, &layout);
            if (!run.no_verify) verify_track(address, &layout, verify_buffer);
        }
    }
    print_text(msg(MSG_DISKETTE_DONE));
    log_line(msg(MSG_DISKETTE_DONE));
}
