// A set read as the program reads it, in the program's order and through its
// own operations, with the operator's part left out: what the tool accepts
// is what the program accepts. Only where the program writes (a diskette, a
// module's files) does the caller come in.
#include <string>

#include "diskette/diskette.h"
#include "files/files.h"
#include "frame/frame.h"
#include "program/program.h"
#include "stream/stream.h"
#include "tool.h"

namespace tool {

RunMode open_set_as_program() {
    RunMode mode{};
    in_core([&] {
        set_up_run();
        mode = read_run_mode();
    });
    return mode;
}

void read_rest_as_program(const std::function<void()>& read_payload) {
    in_core([] {
        check_message_records(RECORD_PROLOG);
        if (add_data_buffers() != 0) stop_run(run.message_buffer);
    });
    read_payload();
    in_core([] { check_message_records(RECORD_EPILOG); });
}

void read_image_as_program(const std::function<void(const GeometryRecord&)>& begin,
                           const std::function<void(const ImageTrack&)>& take_track) {
    GeometryRecord geometry;
    in_core([&] { read_image_header(&geometry); });
    // The program compares the geometry with the target diskette's first; a
    // target of the image's own geometry always agrees.
    if (!geometry_fits_writer(&geometry))
        fail("the diskette image has a geometry the program does not write (bytes per sector " +
             std::to_string(geometry_bytes_per_sector(&geometry)) + ", total sectors " +
             std::to_string(geometry_total_sectors(&geometry)) + ", sectors per track " +
             std::to_string(geometry_sectors_per_track(&geometry)) + ", heads " +
             std::to_string(geometry_heads(&geometry)) + ")");
    if (begin) begin(geometry);
    uint16_t cylinders = geometry_cylinders(&geometry);
    uint16_t heads = geometry_heads(&geometry);
    uint16_t sectors_per_track = geometry_sectors_per_track(&geometry);
    uint16_t bytes_per_sector = geometry_bytes_per_sector(&geometry);
    for (uint16_t cylinder = 0; cylinder < cylinders; cylinder++) {
        for (uint16_t head = 0; head < heads; head++) {
            in_core([&] {
                collect_track(uint8_t(cylinder), uint8_t(head), sectors_per_track, bytes_per_sector, run.data_buffer);
            });
            if (take_track)
                take_track(ImageTrack{cylinder, head, cylinders, run.data_buffer,
                                      size_t(sectors_per_track) * bytes_per_sector});
        }
    }
}

void read_module_records(const std::function<void(const FileRecord&)>& take_record) {
    in_core([] { read_module_header(); });
    FileRecord record;
    for (;;) {
        bool more = false;
        in_core([&] { more = read_file_record(&record); });
        if (!more) return;
        take_record(record);
        in_core([&] { skip_file_contents(record.size); });
    }
}

void check_set_as_program(const std::function<void(RunMode)>& on_mode) {
    std::string scratch = make_scratch_folder();
    try {
        mount_scratch_target(scratch);
        RunMode mode = open_set_as_program();
        if (on_mode) on_mode(mode);
        read_rest_as_program([mode] {
            if (mode == RUN_MODE_DISKETTE_IMAGE)
                read_image_as_program(nullptr, nullptr);
            else
                in_core([] { check_module(); });
        });
    } catch (...) {
        remove_scratch_folder(scratch);
        throw;
    }
    remove_scratch_folder(scratch);
}

}  // namespace tool
