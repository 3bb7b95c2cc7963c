// reprodisk-tool info and verify: what a set holds, and whether every CRC of
// every volume and every block holds. Each pass opens the set afresh through
// the program's own volume, stream, diskette and file subsystems.
#include <cstring>
#include <functional>

#include "diskette/diskette.h"
#include "files/files.h"
#include "frame/frame.h"
#include "pack/pack.h"
#include "stream/stream.h"
#include "tool.h"
#include "volumes/volumes.h"

namespace tool {

namespace {

const char INFO_HELP[] =
    "Usage: reprodisk-tool info SET.EXE\n"
    "Show what a volume set holds: its volumes (name, size, number, count, stamp,\n"
    "whether both CRCs of each hold), the mode, the diskette geometry or the file\n"
    "list, the sizes before and after coding, and the message texts.\n"
    "Exit status 1 when the set cannot be read.\n"
    "\n"
    "  -h, --help    show this help\n";

const char VERIFY_HELP[] =
    "Usage: reprodisk-tool verify SET.EXE\n"
    "Check both CRCs of every volume file and the CRC of every data block, then\n"
    "read the set as the program reads it: the messages, and the module's records\n"
    "(as for an empty target folder) or the diskette image's tracks.\n"
    "Exit status 0 when all hold; 1 with the first fault named.\n"
    "\n"
    "  -h, --help    show this help\n";

// Mask for dos_find_first that also matches read-only, hidden and system files, so a volume with
// those attributes still reports its size; hidden and system files show only when the mask asks
// for them.
enum : uint8_t { FIND_ATTRIBUTES = DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM };

// Runs a part of the core that may stop; a stop becomes false and its text.
// The tool's own failures inside it (reported already) end the command.
bool core_call(const std::function<void()>& body, std::string* problem) {
    // The core leaves by throwing ToolExit; take_core_error then holds the stopped core's text. An
    // empty text means the throw was the tool's own failure, already reported, so it is rethrown
    // to end the command; otherwise the text goes to problem and the call returns false.
    try {
        body();
        return true;
    } catch (const ToolExit&) {
        *problem = take_core_error();
        if (problem->empty()) throw;
        return false;
    }
}

// size stays 0 when the file cannot be found; message_size and data_size are filled only for a
// volume that validates.
struct VolumeReport {
    std::string dos_path;
    uint32_t size = 0;
    uint32_t message_size = 0, data_size = 0;
    bool valid = false;
    std::string crc1 = "-", crc2 = "-";  // "good", "bad", or "-" when not reached
    std::string problem;
};

// A count of 0 means the set could not be read as a set at all; command_info fails on it before
// printing anything.
struct SetReport {
    std::vector<VolumeReport> volumes;
    unsigned count = 0;
    uint32_t stamp = 0;
    std::string problem;  // the first fault, naming the file and the check
};

// CRC_NOT_REACHED, and any other value, gives "-".
const char* crc_word(CrcResult result) {
    switch (result) {
    case CRC_HOLDS:
        return "good";
    case CRC_DIFFERS:
        return "bad";
    default:
        return "-";
    }
}

// number must be at least 1, since number - 1 indexes volume_codes; validate_volume judges the
// file as the volume of that number in the set.
void validate_one(VolumeReport* volume, uint8_t number) {
    run.current_volume = number;
    run.volume_codes[number - 1] = '0';
    DosFindResult found{};
    // If the file is missing, size stays 0 and validate_volume itself reports that it cannot be
    // opened.
    if (dos_find_first(volume->dos_path.c_str(), FIND_ATTRIBUTES, &found) == 0) volume->size = found.size;
    int result = -1;
    // The CRC results are read whatever validate_volume returns, so a refused volume still shows
    // how far the pass got: a changed prefix gives "bad" and "-", a change behind the header gives
    // "good" and "bad".
    in_core([&] { result = validate_volume(volume->dos_path.c_str()); });
    volume->crc1 = crc_word(run.crc1_result);
    volume->crc2 = crc_word(run.crc2_result);
    if (result == 0) {
        volume->valid = true;
        volume->message_size = run.message_cursor.size;
        volume->data_size = run.data_cursor.size;
        return;
    }
    std::string text = message_text();
    std::string name = file_name_of(host_path_of(volume->dos_path));
    // The core's message is replaced where the CRC results say more: CRC_DIFFERS in crc1_result
    // means the prefix failed and the pass stopped, so any other CRC error is CRC2. An I/O error
    // on volume 1 means the trailer or its sizes do not fit the file.
    switch (run.error_id) {
    case MSG_CRC_ERROR:
        text = run.crc1_result == CRC_DIFFERS ? "CRC1 (the program part in front of the container) does not hold"
                                              : "CRC2 (the whole volume) does not hold";
        break;
    case MSG_FILE_IO_ERROR:
        if (number == 1) text = "no volume set at its end (" + text + ")";
        break;
    default:
        break;
    }
    volume->problem = name + ": " + text;
}

// Every volume of the set, each validated as the program validates it.
SetReport check_volumes(const std::string& set_path) {
    // Volume 1 is the program file itself; its header fixes run.volume_count and run.set_stamp,
    // and every later volume is checked against those values.
    SetReport report;
    open_session(set_path);
    // validate_volume reads through run.io_buffer, so it must exist before the first call.
    run.io_buffer = static_cast<uint8_t*>(memory_allocate(IO_BUFFER_SIZE));

    VolumeReport first;
    first.dos_path = run.program_path;
    validate_one(&first, 1);
    report.volumes.push_back(first);
    if (!first.valid) {
        report.problem = first.problem;
        return report;
    }
    report.count = run.volume_count;
    report.stamp = run.set_stamp;
    // The count is reset to 0 so that command_info fails before printing a table for a count that
    // cannot be used.
    if (report.count == 0 || report.count > MAX_VOLUMES) {
        report.problem = file_name_of(set_path) + ": the header gives a volume count of " +
                         std::to_string(report.count) + " (1 to 10 are possible)";
        report.count = 0;
        return report;
    }

    // Entry k - 1 of the table holds the DOS path of volume k; build_volume_names derives entries
    // 1 onward from the program path in entry 0.
    char buffers[MAX_VOLUMES][260] = {};
    char* table[MAX_VOLUMES];
    for (int i = 0; i < MAX_VOLUMES; i++) table[i] = buffers[i];
    text_copy(table[0], 260, run.program_path);
    if (build_volume_names(table, "DAT", report.count) != 0) {
        report.problem = file_name_of(set_path) + ": the name cannot carry a set of " +
                         std::to_string(report.count) + " volumes";
        return report;
    }
    // A refused volume does not end the loop, so every volume gets its CRC words; only the first
    // fault becomes the set's problem. With 3 volumes where 2 and 3 both fail, the problem names
    // volume 2.
    for (unsigned k = 2; k <= report.count; k++) {
        VolumeReport volume;
        volume.dos_path = table[k - 1];
        validate_one(&volume, static_cast<uint8_t>(k));
        report.volumes.push_back(volume);
        if (!volume.valid && report.problem.empty()) report.problem = volume.problem;
    }
    return report;
}

struct BlockReport {
    unsigned blocks = 0;
    uint64_t decoded = 0;
    std::string problem;
};

// Every block of the data section, read and checked by the program's block
// reader one block at a time, so that a fault can be given its number. Each
// block has the largest room a buffer of the stream ever gives it.
BlockReport check_blocks(const std::string& set_path) {
    // A fresh session, so the block reader starts from volume 1 and does not depend on the state
    // left by check_volumes. opened stays -1 when open_volume_set stops the run, and core_call
    // catches that stop.
    BlockReport report;
    open_session(set_path);
    std::string problem;
    bool ok = core_call(
        [&] {
            int opened = -1;
            in_core([&] {
                if (open_volume_set(run.program_path) != 0) stop_run(run.message_buffer);
                opened = open_block_reader();
            });
            if (opened != 0) {
                report.problem =
                    run.error_id == MSG_FILE_IO_ERROR ? "the data section ends before its key" : message_text();
                return;
            }
            // One buffer serves every block; it has the largest room a stream buffer ever gives,
            // so no block is refused for want of room.
            std::vector<uint8_t> decoded(LARGEST_BUFFER_ROOM);
            for (;;) {
                uint32_t size = 0;
                int result = 0;
                uint8_t* into = decoded.data();
                in_core([&] { result = read_data_block(into, LARGEST_BUFFER_ROOM, &size); });
                // 0 means no blocks remain; a positive result counts one block and adds its
                // decoded size; a negative one names the failing block from 1, so a fault after 4
                // good blocks reads "block 5".
                if (result == 0) return;
                if (result < 0) {
                    report.problem = file_name_of(host_path_of(run.current_path)) + ": block " +
                                     std::to_string(report.blocks + 1) + ": " + message_text();
                    return;
                }
                report.blocks++;
                report.decoded += size;
            }
        },
        &problem);
    // A problem set inside the body is more precise than the core's text, so it is kept.
    if (!ok && report.problem.empty()) report.problem = problem;
    return report;
}

// The key is bytes per sector times total sectors: 512 × 2880 = 1474560 gives "1.44 MB"; any
// product not in the table is printed as "nonstandard N-byte".
std::string diskette_size_name(uint64_t bytes) {
    struct Size {
        uint64_t bytes;
        const char* name;
    };
    const Size sizes[] = {{163840, "160 KB"},  {184320, "180 KB"},   {327680, "320 KB"},
                          {368640, "360 KB"},  {737280, "720 KB"},   {1228800, "1.2 MB"},
                          {1261568, "1.25 MB"}, {1474560, "1.44 MB"}, {2949120, "2.88 MB"}};
    for (const Size& size : sizes)
        if (size.bytes == bytes) return size.name;
    return "nonstandard " + std::to_string(bytes) + "-byte";
}

// Fixed order R, H, S, A, with '-' for each bit not set: read-only and archive give "R--A".
std::string attribute_letters(uint8_t attributes) {
    std::string letters = "----";
    if (attributes & DOS_ATTR_READ_ONLY) letters[0] = 'R';
    if (attributes & DOS_ATTR_HIDDEN) letters[1] = 'H';
    if (attributes & DOS_ATTR_SYSTEM) letters[2] = 'S';
    if (attributes & DOS_ATTR_ARCHIVE) letters[3] = 'A';
    return letters;
}

// When the text does not convert from code page 932, its raw bytes are shown instead.
std::string utf8_of(const char* cp932) {
    std::string text;
    return pack::cp932_to_utf8(cp932, &text) ? text : std::string(cp932);
}

// The texts of one tag as the program takes them, in its order; "[Enter]"
// where the program waits for the operator.
void read_message_texts(int tag, const char* heading, std::string* out) {
    *out += std::string(heading) + "\n";
    // The epilogue is read after the payload, and skip_other_records runs first so that
    // next_message_record is at the epilogue's texts.
    if (tag == RECORD_EPILOG) in_core([] { skip_other_records(); });
    bool any = false;
    for (;;) {
        // A pause the program would wait on shows only as a change of pauses_passed across one
        // call, even on the call that returns no text, so it is compared around each call.
        uint16_t pauses_before = run.message_window.pauses_passed;
        const char* text = nullptr;
        in_core([&] { text = next_message_record(tag); });
        if (run.message_window.pauses_passed != pauses_before) {
            *out += "  [Enter]\n";
            any = true;
        }
        if (!text) break;
        std::string lines = utf8_of(text);
        size_t start = 0;
        // Each line gets its own "  | " prefix: "a\nb\n" gives two lines, and the last newline
        // adds no empty line because start then reaches the end.
        while (start < lines.size()) {
            size_t end = lines.find('\n', start);
            *out += "  | " + lines.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
            start = end == std::string::npos ? lines.size() : end + 1;
        }
        any = true;
    }
    // "(none)" only when there was neither a text nor a pause.
    if (!any) *out += "  (none)\n";
}

void print_volumes(FILE* out, const std::string& set_path, const SetReport& set) {
    std::fprintf(out, "Set %s: %u volume%s, stamp %lu\n", file_name_of(set_path).c_str(), set.count,
                 set.count == 1 ? "" : "s", static_cast<unsigned long>(set.stamp));
    for (size_t k = 0; k < set.volumes.size(); k++) {
        const VolumeReport& v = set.volumes[k];
        std::fprintf(out, "  volume %zu of %u  %-14s %10lu bytes  CRC1 %s  CRC2 %s\n", k + 1, set.count,
                     file_name_of(host_path_of(v.dos_path)).c_str(), static_cast<unsigned long>(v.size),
                     v.crc1.c_str(), v.crc2.c_str());
    }
}

void read_image_contents(std::string* out) {
    *out += "Mode: diskette image\n";
    // The geometry callback gives the size name from bytes per sector times total sectors.
    read_image_as_program(
        [out](const GeometryRecord& geometry) {
            unsigned bytes_per_sector = geometry_bytes_per_sector(&geometry);
            unsigned total = geometry_total_sectors(&geometry);
            unsigned heads = geometry_heads(&geometry);
            char line[256];
            std::snprintf(line, sizeof line,
                          "Geometry: %s diskette, %u bytes per sector, %u sectors, %u sectors per track, %u head%s, "
                          "%u cylinders, media %02X\n",
                          diskette_size_name(uint64_t(bytes_per_sector) * total).c_str(), bytes_per_sector, total,
                          unsigned(geometry_sectors_per_track(&geometry)), heads, heads == 1 ? "" : "s",
                          unsigned(geometry_cylinders(&geometry)), geometry.bytes[10]);
            *out += line;
        },
        nullptr);
}

void read_module_contents(std::string* out) {
    *out += "Mode: files\n";
    unsigned count = 0;
    uint64_t bytes = 0;
    read_module_records([&](const FileRecord& record) {
        char size[32];
        // The total is summed in 64 bits so that many large files cannot overflow it.
        std::snprintf(size, sizeof size, "%10ld", static_cast<long>(record.size));
        *out += "  " + format_dos_stamp(record.date, record.time) + "  " + attribute_letters(record.attributes) + " " +
                size + "  " + utf8_of(record.name) + "\n";
        count++;
        bytes += uint64_t(record.size);
    });
    *out += "  " + std::to_string(count) + " file" + (count == 1 ? "" : "s") + ", " + std::to_string(bytes) + " bytes\n";
}

// The messages and the contents, read as the program reads them: the
// prologue, the payload, then the epilogue. Shown messages first; what was
// read before a fault is shown before the fault is reported.
void print_contents(FILE* out, const std::string& set_path) {
    // Messages and contents are gathered into separate strings, because the prologue is read
    // before the payload but is printed in a fixed order whatever happens.
    open_session(set_path);
    std::string before, after, contents, problem;
    bool ok = false;
    try {
        ok = core_call(
            [&] {
                RunMode mode = open_set_as_program();
                read_message_texts(RECORD_PROLOG, "Messages before the work:", &before);
                in_core([] {
                    // The payload is read through data buffers, so they are added after the
                    // prologue and before either kind of contents is read.
                    if (add_data_buffers() != 0) stop_run(run.message_buffer);
                });
                if (mode == RUN_MODE_DISKETTE_IMAGE)
                    read_image_contents(&contents);
                else
                    read_module_contents(&contents);
                read_message_texts(RECORD_EPILOG, "Messages after the work:", &after);
            },
            &problem);
    } catch (const ToolExit&) {
        // The tool's own failure still prints what was gathered before it is rethrown.
        std::fputs((before + after + contents).c_str(), out);
        throw;
    }
    std::fputs((before + after + contents).c_str(), out);
    // A core stop is reported only after the partial output has been printed.
    if (!ok) fail(problem);
}

int usage_error(const char* command) {
    fail(std::string(command) + " needs one volume set SET.EXE (see reprodisk-tool " + command + " --help)");
}

}  // namespace

int command_info(const std::vector<std::string>& raw_args) {
    Arguments args = parse_arguments(raw_args, {{"help", false}}, "info");
    if (args.has("help")) {
        std::fputs(INFO_HELP, tool_output());
        return 0;
    }
    if (args.operands.size() != 1) return usage_error("info");
    const std::string& set_path = args.operands[0];
    FILE* out = tool_output();

    SetReport set = check_volumes(set_path);
    // Only a set that could not be read at all stops here; for any other fault the volume table is
    // printed first, so that its CRC columns show the bad volume.
    if (set.count == 0) fail(set.problem);
    print_volumes(out, set_path, set);
    if (!set.problem.empty()) fail(set.problem);
    BlockReport blocks = check_blocks(set_path);
    if (!blocks.problem.empty()) fail(blocks.problem);
    // Every volume is valid by now, so these sums cover the whole set.
    uint64_t coded = 0, messages = 0;
    for (const VolumeReport& v : set.volumes) {
        coded += v.data_size;
        messages += v.message_size;
    }
    print_contents(out, set_path);
    std::fprintf(out, "Data: %llu bytes decoded, %llu bytes coded in %u blocks\n",
                 static_cast<unsigned long long>(blocks.decoded), static_cast<unsigned long long>(coded),
                 blocks.blocks);
    std::fprintf(out, "Message section: %llu bytes\n", static_cast<unsigned long long>(messages));
    return 0;
}

int command_verify(const std::vector<std::string>& raw_args) {
    Arguments args = parse_arguments(raw_args, {{"help", false}}, "verify");
    if (args.has("help")) {
        std::fputs(VERIFY_HELP, tool_output());
        return 0;
    }
    if (args.operands.size() != 1) return usage_error("verify");
    const std::string& set_path = args.operands[0];

    // The checks run in order, each on a fresh session, and the command fails on the first
    // problem: the volume CRCs, then the block CRCs, then the reading of the set as the program
    // reads it.
    SetReport set = check_volumes(set_path);
    if (!set.problem.empty()) fail(set.problem);
    BlockReport blocks = check_blocks(set_path);
    if (!blocks.problem.empty()) fail(blocks.problem);
    // The CRCs hold; the set must also read as the program reads it.
    open_session(set_path);
    std::string problem;
    if (!core_call([] { check_set_as_program(nullptr); }, &problem)) fail(problem);
    std::fprintf(tool_output(), "%s: %u volume%s and %u blocks, every CRC holds\n",
                 file_name_of(set_path).c_str(), set.count, set.count == 1 ? "" : "s", blocks.blocks);
    return 0;
}

}  // namespace tool
