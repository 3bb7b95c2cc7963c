// The decoded stream of a diskette image: RunMode 1, the image header with the
// geometry of the image's boot sector, then every sector in track order.
#include "pack/pack.h"

#include "frame/run_state.h"

namespace pack {

namespace {

const size_t TRACK_LIMIT = 16384;  // the program assembles a track in 16,384 bytes

uint16_t u16_at(const Bytes& data, size_t offset) {
    return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
}

struct ImageGeometry {
    uint16_t bytes_per_sector, total_sectors, sectors_per_track, heads;
};

bool check_geometry(const Bytes& image, ImageGeometry* geometry, std::string* error) {
    if (image.size() < 512) {
        *error = "the image is " + std::to_string(image.size()) + " bytes, smaller than a boot sector";
        return false;
    }
    ImageGeometry g{u16_at(image, 11), u16_at(image, 19), u16_at(image, 24), u16_at(image, 26)};
    bool sector_size_ok = g.bytes_per_sector == 128 || g.bytes_per_sector == 256 ||
                          g.bytes_per_sector == 512 || g.bytes_per_sector == 1024;
    if (!sector_size_ok || g.total_sectors == 0 || g.sectors_per_track == 0 ||
        g.sectors_per_track > 63 || g.heads == 0 || g.heads > 2) {
        *error = "the boot sector holds no diskette geometry (bytes per sector " +
                 std::to_string(g.bytes_per_sector) + ", total sectors " + std::to_string(g.total_sectors) +
                 ", sectors per track " + std::to_string(g.sectors_per_track) + ", heads " +
                 std::to_string(g.heads) + ")";
        return false;
    }
    uint64_t expected = uint64_t(g.bytes_per_sector) * g.total_sectors;
    if (image.size() != expected) {
        *error = "the image is " + std::to_string(image.size()) + " bytes, but its boot sector describes " +
                 std::to_string(expected) + " bytes";
        return false;
    }
    size_t track = size_t(g.sectors_per_track) * g.bytes_per_sector;
    if (track > TRACK_LIMIT) {
        *error = "a track of this diskette is " + std::to_string(track) +
                 " bytes; the program writes tracks of at most 16,384 bytes";
        return false;
    }
    unsigned cylinders = g.total_sectors / g.sectors_per_track / g.heads;
    if (cylinders == 0 || cylinders > 256) {
        *error = "the geometry gives " + std::to_string(cylinders) + " cylinders";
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
    unsigned cylinders = g.total_sectors / g.sectors_per_track / g.heads;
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
