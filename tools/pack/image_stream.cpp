// The decoded stream of a diskette image: RunMode 1, the image header with the
// geometry of the image's boot sector, then every sector in track order.
#include "pack/pack.h"

#include <algorithm>

#include "diskette/diskette.h"

namespace pack {

namespace {

// pack makes sets for real diskette drives: two heads at most, and sectors
// numbered 1 to 63, all that the BIOS addresses. The program itself takes
// more (images of other media, for emulators), so these limits are checked
// after its rule.
const unsigned DRIVE_HEADS = 2;
const unsigned DRIVE_SECTORS_PER_TRACK = 63;

uint16_t u16_at(const Bytes& data, size_t offset) {
    return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
}

struct ImageGeometry {
    uint16_t bytes_per_sector, total_sectors, sectors_per_track, heads;
};

std::string geometry_values(const ImageGeometry& g) {
    return "bytes per sector " + std::to_string(g.bytes_per_sector) + ", total sectors " +
           std::to_string(g.total_sectors) + ", sectors per track " + std::to_string(g.sectors_per_track) +
           ", heads " + std::to_string(g.heads);
}

// A DOS boot sector describes its diskette: a sector size, the number of
// sectors, sectors per track and heads. A raw boot image's first sector is
// code there.
bool describes_a_diskette(const ImageGeometry& g) {
    bool sector_size = g.bytes_per_sector == 128 || g.bytes_per_sector == 256 || g.bytes_per_sector == 512 ||
                       g.bytes_per_sector == 1024;
    return sector_size && g.total_sectors != 0 && g.sectors_per_track != 0 && g.heads != 0;
}

// The program's own rule first, then the size of the image, then the limits
// of real drives.
bool check_geometry(const Bytes& image, ImageGeometry* geometry, std::string* error) {
    if (image.size() < 512) {
        *error = "the image is " + std::to_string(image.size()) + " bytes, smaller than a boot sector";
        return false;
    }
    GeometryRecord record;
    std::copy(image.begin() + 11, image.begin() + 11 + sizeof record.bytes, record.bytes);
    ImageGeometry g{u16_at(image, 11), u16_at(image, 19), u16_at(image, 24), u16_at(image, 26)};
    if (!describes_a_diskette(g)) {
        // Said for a newcomer: the image may be a perfectly good boot floppy.
        *error = "no DOS boot sector: a raw boot image (such as a rescue floppy whose first sector is code) "
                 "cannot be packed, since the program writes onto a formatted DOS diskette of the format "
                 "that sector gives and puts the target's serial number into its bytes 39 to 42";
        return false;
    }
    if (!geometry_fits_writer(&record)) {
        *error = "the boot sector holds no diskette geometry the program can write (" + geometry_values(g) +
                 "; it writes sectors of 128, 256, 512 or 1,024 bytes, tracks of at most 16,384 bytes, "
                 "1 to 255 heads and 1 to 255 whole cylinders)";
        return false;
    }
    uint64_t expected = uint64_t(g.bytes_per_sector) * g.total_sectors;
    if (image.size() != expected) {
        *error = "the image is " + std::to_string(image.size()) + " bytes, but its boot sector describes " +
                 std::to_string(expected) + " bytes";
        return false;
    }
    if (g.heads > DRIVE_HEADS || g.sectors_per_track > DRIVE_SECTORS_PER_TRACK) {
        *error = "the geometry has " + std::to_string(g.heads) + " heads and " + std::to_string(g.sectors_per_track) +
                 " sectors per track; pack makes sets for real diskette drives, which have at most " +
                 std::to_string(DRIVE_HEADS) + " heads and " + std::to_string(DRIVE_SECTORS_PER_TRACK) +
                 " sectors per track";
        return false;
    }
    *geometry = g;
    return true;
}

}  // namespace

bool image_stream_from_image(const Bytes& image, Bytes* stream, std::string* error) {
    ImageGeometry g;
    if (!check_geometry(image, &g, error)) return false;

    stream->clear();
    stream->reserve(1 + 21 + image.size() + image.size() / g.bytes_per_sector * 3);
    stream->push_back(RUN_MODE_DISKETTE_IMAGE);
    stream->insert(stream->end(), {0, 0, 0});  // the ignored word and byte
    stream->insert(stream->end(), image.begin() + 11, image.begin() + 28);
    stream->push_back(0);  // no skipped table

    // Sectors of an incomplete last cylinder are not carried: the program
    // writes whole cylinders only.
    GeometryRecord record;
    std::copy(image.begin() + 11, image.begin() + 11 + sizeof record.bytes, record.bytes);
    unsigned cylinders = geometry_cylinders(&record);
    for (unsigned cylinder = 0; cylinder < cylinders; cylinder++)
        for (unsigned head = 0; head < g.heads; head++)
            for (unsigned sector = 1; sector <= g.sectors_per_track; sector++) {
                size_t lba = (size_t(cylinder) * g.heads + head) * g.sectors_per_track + (sector - 1);
                size_t offset = lba * g.bytes_per_sector;
                stream->push_back(static_cast<uint8_t>(cylinder));
                stream->push_back(static_cast<uint8_t>(head));
                stream->push_back(static_cast<uint8_t>(sector));
                stream->insert(stream->end(), image.begin() + offset,
                               image.begin() + offset + g.bytes_per_sector);
            }
    return true;
}

}  // namespace pack
