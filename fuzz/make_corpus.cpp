// Writes the seed corpora of the fuzz targets: small volume sets, data
// sections, message sections, module streams and image streams made by the
// container writer, each framed with the settings its harness reads first.
//
//   make_corpus OUT_DIR     writes OUT_DIR/<target>/<seed name>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using pack::Bytes;

fs::path out_root;

void put_u16(Bytes& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes pattern(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : out) {
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(state >> 24);
    }
    return out;
}

void write_seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(out_root / target);
    std::ofstream out(out_root / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_corpus: cannot write %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "make_corpus: %s\n", what.c_str());
    std::exit(1);
}

std::string cp932(const std::string& utf8) {
    std::string out;
    if (!pack::utf8_to_cp932(utf8, &out)) fail("not code page 932: " + utf8);
    return out;
}

Bytes messages(const std::vector<pack::MessageText>& records) {
    std::string error;
    Bytes section = pack::make_message_section(records, &error);
    if (!error.empty()) fail(error);
    return section;
}

// A FileRecord header as the module stream holds it.
Bytes record(const std::string& name, int32_t size, uint8_t attributes = 0x20) {
    Bytes out;
    out.push_back(uint8_t(13 + name.size() + 1));
    out.push_back(attributes);
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(uint32_t(size) >> (8 * i)));
    put_u16(out, 0x2A43);  // 1 February 2001
    put_u16(out, 0x60A3);  // 12:05:06
    out.insert(out.end(), 4, 0);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    return out;
}

Bytes file_entry(const std::string& name, const Bytes& contents, uint8_t attributes = 0x20) {
    Bytes out = record(name, int32_t(contents.size()), attributes);
    append(out, contents);
    return out;
}

// A module stream behind the RunMode byte, made from a real folder.
Bytes module_from_folder() {
    fs::path folder = fs::temp_directory_path() / "reprodisk-corpus-module";
    fs::remove_all(folder);
    fs::create_directories(folder / "SUB" / "DEEP");
    auto put = [&](const fs::path& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    };
    put(folder / "README.TXT", text_bytes("reprodisk seed module\r\n"));
    put(folder / "EMPTY.DAT", {});
    put(folder / "SUB" / "DATA.BIN", pattern(700, 3));
    put(folder / "SUB" / "DEEP" / "ZEROS.BIN", Bytes(1500, 0));
    put(folder / "\xE8\xA1\xA8.TXT", text_bytes("a name whose second byte is 5Ch\r\n"));  // 表
    // Fixed stamps (1 February 2001, 12:00 UTC), so that the seeds come out
    // the same on every run.
    const struct timeval stamp[2] = {{981028800, 0}, {981028800, 0}};
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) utimes(entry.path().c_str(), stamp);
    Bytes stream;
    std::string error;
    if (!pack::module_stream_from_folder(folder.string(), &stream, &error)) fail(error);
    fs::remove_all(folder);
    return Bytes(stream.begin() + 1, stream.end());  // the harness adds the RunMode byte
}

// A tiny diskette image of the geometry, each sector filled from its number.
Bytes tiny_image(uint16_t bytes_per_sector, uint16_t total, uint16_t per_track, uint16_t heads) {
    Bytes image(size_t(bytes_per_sector) * total);
    for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i / bytes_per_sector * 13 + 1);
    auto set16 = [&](size_t at, uint16_t value) {
        image[at] = uint8_t(value);
        image[at + 1] = uint8_t(value >> 8);
    };
    image[0] = 0xEB;
    image[1] = 0x3C;
    image[2] = 0x90;
    set16(11, bytes_per_sector);
    image[13] = 1;
    set16(14, 1);
    image[16] = 2;
    set16(17, 16);
    set16(19, total);
    image[21] = 0xF8;
    set16(22, 1);
    set16(24, per_track);
    set16(26, heads);
    image[38] = 0x29;
    image[39] = 0x11;
    image[40] = 0x22;
    image[41] = 0x33;
    image[42] = 0x44;
    return image;
}

Bytes image_stream(const Bytes& image) {
    Bytes stream;
    std::string error;
    if (!pack::image_stream_from_image(image, &stream, &error)) fail(error);
    return Bytes(stream.begin() + 1, stream.end());  // the harness adds the RunMode byte
}

// A standard diskette's image stream cut after its first track: the header
// and geometry of a real format, and a stream that ends early.
Bytes first_track_of(uint16_t total, uint16_t per_track, uint8_t media) {
    Bytes image = tiny_image(512, total, per_track, 2);
    image[21] = media;
    Bytes stream = image_stream(image);
    stream.resize(20 + 1 + size_t(per_track) * (3 + 512));
    return stream;
}

// The volumes of a set, or none when the container writer refuses the plan.
std::vector<Bytes> try_set(const Bytes& message_section, const Bytes& data_section, uint64_t max_volume) {
    pack::VolumeSetPlan plan;
    plan.stub = text_bytes("MZ reprodisk seed stub");
    plan.message_section = message_section;
    plan.data_section = data_section;
    plan.stamp = 0x2F1A0C00;
    plan.max_volume_size = max_volume;
    std::vector<Bytes> volumes;
    std::string error;
    if (!pack::make_volumes(plan, &volumes, &error)) return {};
    return volumes;
}

std::vector<Bytes> make_set(const Bytes& message_section, const Bytes& data_section, uint64_t max_volume) {
    std::vector<Bytes> volumes = try_set(message_section, data_section, max_volume);
    if (volumes.empty()) fail("the container writer refused a seed set");
    return volumes;
}

// The largest volume size that spreads the set over count volumes.
std::vector<Bytes> set_of(size_t count, const Bytes& message_section, const Bytes& data_section) {
    std::vector<Bytes> volumes;
    for (uint64_t limit = data_section.size() + message_section.size() + 64; limit > 64; limit -= 4) {
        volumes = try_set(message_section, data_section, limit);
        if (volumes.size() == count) return volumes;
    }
    fail("no volume size gives " + std::to_string(count) + " volumes");
}

// A data section of small blocks (each from at most 128 decoded bytes), so
// that small volumes still hold whole blocks.
Bytes small_block_section(uint16_t key, const Bytes& stream) {
    Bytes section;
    put_u16(section, key);
    put_u16(section, 0);
    for (size_t at = 0; at < stream.size(); at += 128) {
        size_t chunk = std::min<size_t>(128, stream.size() - at);
        append(section, pack::make_block(key, pack::encode_runs(stream.data() + at, chunk)));
    }
    return section;
}

// The volume-set harness's framing: settings, then each volume but the last
// behind its 16-bit length.
Bytes frame_volumes(uint8_t settings, const std::vector<Bytes>& volumes) {
    Bytes out{settings};
    for (size_t k = 0; k + 1 < volumes.size(); k++) {
        if (volumes[k].size() > 0xFFFF) fail("a seed volume is too large");
        put_u16(out, uint16_t(volumes[k].size()));
        append(out, volumes[k]);
    }
    append(out, volumes.back());
    return out;
}

void volume_set_seeds() {
    Bytes prologue = messages({{"PROLOG", cp932("セットアップを始めます\n")},
                               {"PAUSE", "\n"},
                               {"EPILOG", cp932("終わりました\n")}});
    Bytes module = {2};
    append(module, module_from_folder());
    Bytes data = small_block_section(0x3C5A, module);
    const uint8_t SEAL = 0x04;
    write_seed("volume_set", "one_volume_module", frame_volumes(SEAL | 0, make_set(prologue, data, 0)));
    write_seed("volume_set", "three_volumes_module", frame_volumes(SEAL | 2, set_of(3, prologue, data)));
    std::vector<Bytes> two = set_of(2, {}, data);
    write_seed("volume_set", "two_volumes_diskimg5", frame_volumes(SEAL | 1 | (1 << 3), two));
    write_seed("volume_set", "two_volumes_from_floppy", frame_volumes(SEAL | 1 | 0x20 | 0x40, two));
    Bytes image = {1};
    append(image, image_stream(tiny_image(128, 8, 4, 1)));
    write_seed("volume_set", "image_to_folder_refused",
               frame_volumes(SEAL, make_set({}, pack::make_data_section(7, image), 0)));
    Bytes empty_stream = pack::make_data_section(1, {});
    write_seed("volume_set", "empty_stream", frame_volumes(SEAL, make_set({}, empty_stream, 0)));
}

Bytes data_stream_seed(uint8_t settings, const uint16_t sizes[4], const Bytes& section) {
    Bytes out{settings};
    for (int i = 0; i < 4; i++) put_u16(out, sizes[i]);
    append(out, section);
    return out;
}

void data_stream_seeds() {
    const uint16_t mixed[4] = {1, 100, 4096, 65535};
    const uint16_t small[4] = {3, 0, 17, 512};
    Bytes stream = {2};
    append(stream, module_from_folder());
    write_seed("data_stream", "module_sections", data_stream_seed(0x04, mixed, pack::make_data_section(0x3C5A, stream)));

    // Every run form at its limits, an empty block, an odd payload.
    const uint16_t key = 0xBEEF;
    Bytes section;
    put_u16(section, key);
    put_u16(section, 0);
    append(section, pack::make_block(key, {}));
    append(section, pack::make_block(key, {0x80, 0x00, 0x40, 0x55, 0x03, 'a', 'b', 'c'}));
    append(section, pack::make_block(key, {0xA1, 0x10, 0x7F, 0x01, 0xDF, 0xFF, 0x02, 0x3F}));
    Bytes literal = {0x81, 0x10};
    append(literal, pattern(272, 9));
    append(section, pack::make_block(key, literal));
    append(section, pack::make_block(key, {0x41, 0x7E, 0x01}));
    write_seed("data_stream", "run_forms", data_stream_seed(0x04, small, section));

    // A long stream of zeros (few blocks, many fills) through little memory
    // and across two volumes.
    Bytes zeros = {2};
    zeros.resize(200000, 0);
    const uint16_t large[4] = {16384, 1, 40000, 7};
    write_seed("data_stream", "refills_two_volumes",
               data_stream_seed(0x04 | 0x08 | 0x02, large, pack::make_data_section(0x0101, zeros)));
    write_seed("data_stream", "no_memory", data_stream_seed(0x04 | 0x03, large, pack::make_data_section(2, zeros)));
}

void message_record_seeds() {
    Bytes basic = messages({{"PROLOG", cp932("ようこそ\n")},
                            {"PROLOG", "\n"},
                            {"PAUSE", "\n"},
                            {"NOTE", "not shown\n"},
                            {"EPILOG", cp932("おしまい\n")},
                            {"PAUSE", "\n"},
                            {"PAUSE", "\n"},
                            {"EPILOG", "last\n"}});
    Bytes out{0x00, 0x00};
    append(out, basic);
    write_seed("message_records", "tags_and_pauses", out);

    // More than the window holds: records straddle refills.
    std::vector<pack::MessageText> many;
    for (int i = 0; i < 50; i++) many.push_back({i < 25 ? "PROLOG" : "EPILOG", std::string(200, char('A' + i % 26)) + "\n"});
    out = {0x02, 0x00};
    append(out, messages(many));
    write_seed("message_records", "refilled_window", out);

    out = {0x01, 0x03};
    append(out, messages({{"EPILOG", "only an epilogue\n"}, {"PAUSE", "\n"}}));
    write_seed("message_records", "answers_run_out", out);

    out = {0x04, 0x00};
    append(out, messages({{"PROLOG", "two volumes\n"}, {"EPILOG", "after volume 2\n"}}));
    write_seed("message_records", "epilogue_after_volume_2", out);
}

Bytes module_seed(uint8_t settings, const Bytes& stream) {
    Bytes out{settings};
    append(out, stream);
    return out;
}

void module_seeds() {
    Bytes folder = module_from_folder();
    write_seed("module", "folder_to_directory", module_seed(0x00, folder));
    write_seed("module", "folder_to_drive_root", module_seed(0x03 | 0x10, folder));
    write_seed("module", "folder_shared_floppy", module_seed(0x40 | 0x20 | 0x80, folder));

    // Header flag 1 with three skipped entries, then files of the sizes that
    // matter: empty, one chunk, a chunk and a byte; a read-only file.
    Bytes sized = {1, 0, 3};
    sized.resize(sized.size() + 45, 0xEE);
    append(sized, file_entry("E.TXT", {}));
    append(sized, file_entry("RO.TXT", text_bytes("read only\r\n"), 0x21));
    append(sized, file_entry("P%s%n.TXT", text_bytes("percent\r\n")));
    append(sized, file_entry("A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\K\\L.TXT", text_bytes("deep\r\n")));
    write_seed("module", "sizes_and_depth", module_seed(0x01 | 0x04, sized));

    // Hostile names: each stops the run before anything is written.
    const char* hostile[] = {"..\\ESCAPE.TXT", "\\ROOT.TXT", "C:\\DRIVE.TXT", "SUB\\..\\..\\UP.TXT",
                             "A\\\\B.TXT", "TRAIL\\", ".\\DOT.TXT", "\x95"};
    for (size_t i = 0; i < sizeof hostile / sizeof hostile[0]; i++) {
        Bytes stream = {0, 0};
        append(stream, file_entry("OK.TXT", text_bytes("fine\r\n")));
        append(stream, file_entry(hostile[i], text_bytes("hostile\r\n")));
        write_seed("module", "hostile_name_" + std::to_string(i), module_seed(uint8_t(i & 3), stream));
    }

    // A size beyond the stream and a negative size.
    Bytes long_size = {0, 0};
    append(long_size, record("LONG.BIN", 100000));
    append(long_size, pattern(300, 4));
    write_seed("module", "size_past_stream", module_seed(0x02, long_size));
    Bytes negative = {0, 0};
    append(negative, record("NEG.BIN", -5));
    write_seed("module", "negative_size", module_seed(0x00, negative));
    Bytes full = {0, 0};
    append(full, file_entry("BIG.BIN", Bytes(5000, 0x5A)));
    write_seed("module", "disk_full", module_seed(0x08, full));
}

Bytes image_seed(uint8_t settings, const Bytes& stream) {
    Bytes out{settings};
    append(out, stream);
    return out;
}

void image_seeds() {
    const uint8_t OWN_MEDIUM = 7, OWN_GEOMETRY = 0x08;
    Bytes tiny = image_stream(tiny_image(128, 8, 4, 1));
    write_seed("image", "tiny_diskette", image_seed(OWN_MEDIUM | OWN_GEOMETRY, tiny));
    write_seed("image", "tiny_no_verify_one_drive", image_seed(OWN_MEDIUM | OWN_GEOMETRY | 0x10 | 0x20, tiny));
    write_seed("image", "tiny_write_retried", image_seed(OWN_MEDIUM | OWN_GEOMETRY | 0x40, tiny));
    Bytes two_heads = image_stream(tiny_image(256, 8, 2, 2));
    write_seed("image", "two_heads_verify_fault", image_seed(OWN_MEDIUM | OWN_GEOMETRY | 0x80, two_heads));
    Bytes large_sectors = image_stream(tiny_image(1024, 4, 2, 1));
    write_seed("image", "kilobyte_sectors", image_seed(OWN_MEDIUM | OWN_GEOMETRY, large_sectors));
    // The header of a 360 KB diskette and its first track, onto a 360 KB
    // diskette (the stream ends early) and onto a 720 KB one (wrong type).
    Bytes first_track = first_track_of(720, 9, 0xFD);
    write_seed("image", "360k_first_track", image_seed(1, first_track));
    write_seed("image", "360k_onto_720k", image_seed(2, first_track));
    // A skipped table of two records before the first sector.
    Bytes skipped = tiny;
    skipped[20] = 2;
    skipped.insert(skipped.begin() + 21, 30, 0xCC);
    write_seed("image", "skipped_table", image_seed(OWN_MEDIUM | OWN_GEOMETRY, skipped));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus OUT_DIR\n");
        return 2;
    }
    out_root = argv[1];
    platform_reset();
    volume_set_seeds();
    data_stream_seeds();
    message_record_seeds();
    module_seeds();
    image_seeds();
    return 0;
}
