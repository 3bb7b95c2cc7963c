// reprodisk-tool pack: a diskette image or a folder in, a volume set out.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>

#include "dos_program.h"
#include "frame/frame.h"
#include "host.h"
#include "pack/pack.h"
#include "tool.h"
#include "volumes/volumes.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

const char PACK_HELP[] =
    "Usage: reprodisk-tool pack (--image FILE | --dir DIR) [OPTION]... OUT.EXE\n"
    "Pack a diskette image or a folder into a self-reproducing program OUT.EXE and,\n"
    "when it does not fit one volume, its companion volumes beside it (OUT1.DAT, ...).\n"
    "\n"
    "  --image FILE        a raw diskette image of a standard PC size (160K to 1.44M,\n"
    "                      and the 1.25M format of 1,024-byte sectors); its geometry\n"
    "                      comes from its boot sector. 2.88M diskettes are refused:\n"
    "                      their 18 KiB tracks exceed the program's track buffer.\n"
    "  --dir DIR           a folder: every regular file in it and below, with its\n"
    "                      date, time and DOS attributes. Folders are not stored\n"
    "                      (the format has no folder record): an empty folder does\n"
    "                      not come back. Symbolic links are refused, and so is a\n"
    "                      file more than ten folders deep, which the program\n"
    "                      could not make.\n"
    "  --messages FILE     texts shown before and after the work (see below)\n"
    "  --volume-size SIZE  largest size of a volume file, in bytes or with k (1024)\n"
    "                      or m (1,024,000): 720k, 1440k, 1.44m. Volume 1 holds the\n"
    "                      program too. At most 10 volumes. Default: one volume.\n"
    "  --for SYSTEM        the program that carries the set: @native@ (the\n"
    "                      reprodisk program beside reprodisk-tool, the default)\n"
    "                      or dos (REPRODSK.EXE, the DOS program, which this tool\n"
    "                      carries)\n"
    "  --stub FILE         any other program to carry the set\n"
    "  --key N             scrambling key, 0 to 65535 (default: random)\n"
    "  --stamp N           the set's stamp, 1 to 4294967295 (default: now)\n"
    "  -h, --help          show this help\n"
    "\n"
    "OUT.EXE's name before the extension has at most 8 characters; a name of 8 must\n"
    "end in a digit d with d + volumes <= 10 (SETUP.EXE, DISK5.EXE, INSTALL3.EXE).\n"
    "Companions of a longer set that OUT.EXE held before are removed.\n"
    "\n"
    "The messages file is UTF-8 text, with or without a byte order mark:\n"
    "  @prolog    the lines that follow are shown before the work\n"
    "  @epilog    the lines that follow are shown after the work\n"
    "  @pause     the operator presses Enter here; the lines after it go on in\n"
    "             the open section\n"
    "  @@text     a line that begins with \"@\" (the first \"@\" is dropped)\n"
    "Every other line is text of the open section, shown as written (stored in code\n"
    "page 932). The prologue comes first. \"%\" is not allowed. A line holds at most\n"
    "248 bytes in code page 932 (240 right behind @pause). In a set of several\n"
    "volumes all records together hold at most 9,216 bytes.\n";

const std::vector<OptionRule> PACK_OPTIONS = {
    {"image", true}, {"dir", true},   {"messages", true}, {"volume-size", true},
    {"stub", true},  {"key", true},   {"stamp", true},    {"help", false},
    {"for", true},
};

// The whole of an input file; a file the system will not read ends the
// command naming it and the system's reason.
pack::Bytes read_whole_file(const std::string& path, const char* what) {
    std::error_code failure;
    if (!fs::is_regular_file(host::path_of(path), failure)) fail(std::string(what) + " \"" + path + "\": no such file");
    int fd = host::open_for_reading(path);
    if (fd < 0) fail(path + ": " + pack::system_reason(errno));
    pack::Bytes bytes;
    uint8_t chunk[1 << 16];
    for (;;) {
        long long got = host::read_some(fd, chunk, sizeof chunk);
        if (got < 0) {
            int reason = errno;
            host::close_file(fd);
            fail(path + ": " + pack::system_reason(reason));
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    host::close_file(fd);
    return bytes;
}

// A whole number within [low, high], or the command fails naming the option.
uint64_t parse_number(const std::string& option, const std::string& text, uint64_t low, uint64_t high) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        fail("--" + option + ": \"" + text + "\" is not a whole number");
    uint64_t value = std::stoull(text);
    if (value < low || value > high)
        fail("--" + option + ": " + text + " is outside " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

// Bytes, or a decimal number with k (1,024) or m (1,024,000, the diskette
// makers' megabyte: 1.44m is 1,474,560) that comes out whole.
uint64_t parse_volume_size(const std::string& text) {
    std::string number = text;
    uint64_t unit = 1;
    if (!number.empty() && (number.back() == 'k' || number.back() == 'K')) unit = 1024;
    if (!number.empty() && (number.back() == 'm' || number.back() == 'M')) unit = 1024000;
    if (unit != 1) number.pop_back();
    size_t dot = number.find('.');
    std::string whole = number.substr(0, dot);
    std::string fraction = dot == std::string::npos ? "" : number.substr(dot + 1);
    bool digits_only = !whole.empty() && whole.size() <= 12 &&
                       whole.find_first_not_of("0123456789") == std::string::npos &&
                       fraction.size() <= 6 && fraction.find_first_not_of("0123456789") == std::string::npos &&
                       (dot == std::string::npos || !fraction.empty());
    if (!digits_only) fail("--volume-size: \"" + text + "\" is not a size (bytes, or a number with k or m)");
    uint64_t scale = 1;
    for (size_t i = 0; i < fraction.size(); i++) scale *= 10;
    uint64_t scaled = std::stoull(whole) * scale + (fraction.empty() ? 0 : std::stoull(fraction));
    if ((scaled * unit) % scale != 0) fail("--volume-size: \"" + text + "\" is not a whole number of bytes");
    uint64_t bytes = scaled * unit / scale;
    if (bytes == 0 || bytes > 0xFFFFFFFFull) fail("--volume-size: \"" + text + "\" is out of range");
    return bytes;
}

std::string default_stub() {
    std::string self = host::own_executable();
    if (self.empty()) fail("cannot find the reprodisk executable; name one with --stub");
    return host::beside(self, host::NATIVE_PROGRAM);
}

// The program in front of the set: --stub, the DOS program, or reprodisk.
pack::Bytes stub_of(const Arguments& args) {
    if (args.values.count("stub")) {
        if (args.values.count("for")) fail("--for and --stub both name the program; give one of them");
        return read_whole_file(args.values.at("stub"), "stub");
    }
    std::string system = args.values.count("for") ? args.values.at("for") : host::NATIVE_SYSTEM;
    if (system == host::NATIVE_SYSTEM) return read_whole_file(default_stub(), "stub");
    if (system != "dos")
        fail("--for: \"" + system + "\" is not a system this tool packs for (" + host::NATIVE_SYSTEM + " or dos)");
    if (dos_program_size == 0) fail("--for dos: this reprodisk-tool was built without the DOS program (it needs g++)");
    return pack::Bytes(dos_program_bytes, dos_program_bytes + dos_program_size);
}

uint16_t random_key() {
    std::random_device source;
    return static_cast<uint16_t>(source());
}

// The decoded stream, read as it is coded: an image is small and read whole,
// a folder's files are read piece by piece.
std::unique_ptr<pack::StreamSource> decoded_stream_of(const Arguments& args) {
    std::string error;
    if (args.values.count("image")) {
        const std::string& path = args.values.at("image");
        pack::Bytes image = read_whole_file(path, "image");
        pack::Bytes stream;
        if (!pack::image_stream_from_image(image, &stream, &error)) fail("image \"" + path + "\": " + error);
        return pack::memory_source(std::move(stream));
    }
    std::unique_ptr<pack::StreamSource> source = pack::module_source_of_folder(args.values.at("dir"), &error);
    if (!source) fail(error);
    return source;
}

pack::Bytes message_section_of(const Arguments& args) {
    if (!args.values.count("messages")) return {};
    const std::string& path = args.values.at("messages");
    pack::Bytes file = read_whole_file(path, "messages file");
    std::vector<pack::MessageText> records;
    std::string error;
    if (!pack::parse_messages_file(std::string(file.begin(), file.end()), &records, &error))
        fail("messages file \"" + path + "\": " + error);
    pack::Bytes section = pack::make_message_section(records, &error);
    if (section.empty() && !records.empty()) fail("messages file \"" + path + "\": " + error);
    return section;
}

// The set OUT.EXE holds before pack replaces it: its volume count and stamp,
// as the program's validation of volume 1 finds them; a count of 0 when the
// file is no volume 1 of a set.
struct EarlierSet {
    unsigned count = 0;
    uint32_t stamp = 0;
};

// The DOS paths of the volumes of a set of count volumes whose volume 1 is
// the session's program; empty when the name cannot carry them.
std::vector<std::string> volume_paths_of_session(unsigned count) {
    char buffers[MAX_VOLUMES][VOLUME_PATH_SIZE] = {};
    char* table[MAX_VOLUMES];
    for (int i = 0; i < MAX_VOLUMES; i++) table[i] = buffers[i];
    text_copy(table[0], VOLUME_PATH_SIZE, run.program_path);
    if (build_volume_names(table, "DAT", static_cast<int>(count)) != 0) return {};
    return std::vector<std::string>(table, table + count);
}

// Validates dos_path as volume `number` of the set the run state holds.
bool validates_as_volume(const std::string& dos_path, unsigned number) {
    if (run.io_buffer == nullptr) run.io_buffer = static_cast<uint8_t*>(memory_allocate(IO_BUFFER_SIZE));
    if (run.io_buffer == nullptr) return false;
    run.current_volume = static_cast<uint8_t>(number);
    run.volume_codes[number - 1] = '0';
    bool valid = false;
    if (run_core([&] { valid = validate_volume(dos_path.c_str()) == 0; }) < 0) return valid;
    take_core_error();
    return false;
}

EarlierSet earlier_set_at(const std::string& out) {
    EarlierSet earlier;
    std::error_code failure;
    if (!fs::is_regular_file(host::path_of(out), failure) || !open_session_quietly(out)) return earlier;
    if (!validates_as_volume(run.program_path, 1) || run.volume_count > MAX_VOLUMES) return earlier;
    earlier.count = run.volume_count;
    earlier.stamp = run.set_stamp;
    return earlier;
}

// A set of fewer volumes than the one it replaced leaves the earlier set's
// last companions beside it, where the program would never look but a
// person would take them for part of the set. Those that validate as
// volumes of that earlier set (its count, its stamp, their own number) are
// removed; any other file of such a name is left alone.
void remove_stale_companions(const std::string& out, const EarlierSet& earlier, size_t written_count) {
    if (earlier.count <= written_count || !open_session_quietly(out)) return;
    std::vector<std::string> paths = volume_paths_of_session(earlier.count);
    for (size_t k = written_count + 1; k <= paths.size(); k++) {
        run.volume_count = static_cast<uint8_t>(earlier.count);
        run.set_stamp = earlier.stamp;
        if (!validates_as_volume(paths[k - 1], static_cast<unsigned>(k))) continue;
        std::string host_path = host_path_of(paths[k - 1]);
        std::error_code failure;
        if (fs::remove(host::path_of(host_path), failure))
            std::fprintf(tool_output(), "%s: removed, volume %zu of the %u-volume set that %s held before\n",
                         host_path.c_str(), k, earlier.count, file_name_of(out).c_str());
    }
}

}  // namespace

int command_pack(const std::vector<std::string>& raw_args) {
    Arguments args = parse_arguments(raw_args, PACK_OPTIONS, "pack");
    if (args.has("help")) {
        // The default system is the one the tool runs on.
        std::string help = PACK_HELP;
        help.replace(help.find("@native@"), 8, host::NATIVE_SYSTEM);
        std::fputs(help.c_str(), tool_output());
        return 0;
    }
    if (args.has("image") == args.has("dir")) fail("pack needs exactly one of --image and --dir (see reprodisk-tool pack --help)");
    if (args.operands.size() != 1) fail("pack needs one output name OUT.EXE (see reprodisk-tool pack --help)");
    const std::string out = args.operands[0];
    // The set replaces OUT.EXE: never when it is one of the inputs.
    for (const char* input : {"image", "stub", "messages"}) {
        std::error_code failure;
        if (args.values.count(input) && fs::equivalent(host::path_of(out), host::path_of(args.values.at(input)), failure))
            fail("\"" + out + "\" is the --" + input + " file; the set would overwrite it");
    }

    pack::VolumeSetPlan plan;
    plan.stub = stub_of(args);
    uint16_t key = args.values.count("key") ? static_cast<uint16_t>(parse_number("key", args.values.at("key"), 0, 65535))
                                            : random_key();
    plan.stamp = args.values.count("stamp")
                     ? static_cast<uint32_t>(parse_number("stamp", args.values.at("stamp"), 1, 0xFFFFFFFFull))
                     : static_cast<uint32_t>(std::time(nullptr));
    plan.max_volume_size = args.values.count("volume-size") ? parse_volume_size(args.values.at("volume-size")) : 0;
    plan.message_section = message_section_of(args);

    std::unique_ptr<pack::StreamSource> source = decoded_stream_of(args);
    const EarlierSet earlier = earlier_set_at(out);
    pack::WrittenSet written;
    std::string error;
    if (!pack::write_streamed_set(plan, key, *source, out, &written, &error)) fail(error);

    FILE* output = tool_output();
    for (size_t k = 0; k < written.paths.size(); k++)
        std::fprintf(output, "%s: volume %zu of %zu, %llu bytes\n", written.paths[k].c_str(), k + 1,
                     written.paths.size(), static_cast<unsigned long long>(written.sizes[k]));
    std::fprintf(output, "%llu bytes of data coded into %llu bytes\n",
                 static_cast<unsigned long long>(written.decoded_size),
                 static_cast<unsigned long long>(written.data_section_size));
    remove_stale_companions(out, earlier, written.paths.size());
    return 0;
}

}  // namespace tool
