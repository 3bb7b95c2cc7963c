// reprodisk-tool extract: the set's payload without the program's questions:
// a module's files into a folder, or a diskette image into an image file.
#include <algorithm>
#include <cerrno>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "diskette/diskette.h"
#include "files/files.h"
#include "frame/frame.h"
#include "host.h"
#include "pack/pack.h"
#include "stream/stream.h"
#include "tool.h"
#include "volumes/volumes.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

const char EXTRACT_HELP[] =
    "Usage: reprodisk-tool extract SET.EXE (--to DIR | --image FILE) [--force]\n"
    "Take the payload out of a volume set without questions.\n"
    "\n"
    "  --to DIR      a set of files: write them into DIR (made when missing), with\n"
    "                their folders, dates, times and attributes, exactly as the\n"
    "                program does; a file that is there already is not replaced\n"
    "                unless --force is given, and what no extraction replaces (a\n"
    "                folder where a file goes, a file where a folder goes, a\n"
    "                file of the set itself) stops it before anything is written\n"
    "  --image FILE  a diskette image: write it as a raw image file of the\n"
    "                diskette's full size; an existing FILE is not replaced unless\n"
    "                --force is given\n"
    "  --force       replace the files that are there, read-only ones too\n"
    "  -h, --help    show this help\n";

// What stands where the module would write, found before anything is
// written: names that no extraction may replace (a file or a link where a
// folder goes, a folder where a file goes, a file of the set being read,
// anything but a file or a link), and files that only --force replaces.
struct NamesInTheWay {
    std::vector<std::string> refused;   // "PATH: why"
    std::vector<std::string> existing;  // paths
};

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The entry of folder that the program takes for name, as its drives find
// names: the exact name, else the first in byte order that matches ignoring
// the case of ASCII letters. Empty when there is none.
fs::path entry_for(const fs::path& folder, const std::string& name) {
    std::error_code failure;
    if (host::entry_kind(host::text_of(folder / host::path_of(name))) != host::ENTRY_MISSING)
        return folder / host::path_of(name);
    std::string best;
    for (const auto& entry : fs::directory_iterator(folder, failure)) {
        std::string candidate = host::text_of(entry.path().filename());
        if (equal_ignoring_ascii_case(candidate, name) && (best.empty() || candidate < best)) best = candidate;
    }
    return best.empty() ? fs::path() : folder / host::path_of(best);
}

// The files of the set, as the host tells files apart.
std::vector<host::FileIdentity> files_of_the_set() {
    std::vector<host::FileIdentity> files;
    for (int k = 0; k < run.volume_count && k < MAX_VOLUMES; k++) {
        host::FileIdentity identity;
        if (run.volume_paths[k] != nullptr && host::file_identity(host_path_of(run.volume_paths[k]), &identity))
            files.push_back(identity);
    }
    return files;
}

void look_at_name(const fs::path& target, const std::string& dos_name, bool force,
                  const std::vector<host::FileIdentity>& set_files, NamesInTheWay* found) {
    std::string name;
    if (!pack::cp932_to_utf8(dos_name, &name)) return;  // the extraction refuses it itself
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        size_t end = name.find('\\', start);
        parts.push_back(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    fs::path folder = target;
    for (size_t i = 0; i + 1 < parts.size(); i++) {
        fs::path entry = entry_for(folder, parts[i]);
        if (entry.empty()) return;  // made by the extraction, and all below it
        if (host::entry_kind(host::text_of(entry)) != host::ENTRY_FOLDER) {
            found->refused.push_back(host::text_of(entry) + ": " + pack::system_reason(EEXIST));
            return;
        }
        folder = entry;
    }
    fs::path entry_path = entry_for(folder, parts.back());
    if (entry_path.empty()) return;
    const std::string entry = host::text_of(entry_path);
    host::EntryKind kind = host::entry_kind(entry);
    host::FileIdentity identity;
    if (kind == host::ENTRY_MISSING) return;
    if (kind == host::ENTRY_FOLDER) {
        found->refused.push_back(entry + ": " + pack::system_reason(EISDIR));
    } else if (kind != host::ENTRY_FILE && kind != host::ENTRY_LINK) {
        found->refused.push_back(entry + ": not a file, cannot be replaced");
    } else if (kind == host::ENTRY_FILE && host::file_identity(entry, &identity) &&
               std::find(set_files.begin(), set_files.end(), identity) != set_files.end()) {
        found->refused.push_back(entry + ": a file of the set being read");
    } else if (!force) {
        found->existing.push_back(entry);
    }
}

// Every name the module would write, looked at in the target folder as the
// user named it; the stream is read to its end on the way.
NamesInTheWay names_in_the_way(const std::string& folder, bool force) {
    NamesInTheWay found;
    const auto set_files = files_of_the_set();
    read_module_records([&](const FileRecord& record) {
        look_at_name(host::path_of(folder), record.name, force, set_files, &found);
    });
    return found;
}

std::string and_more(size_t count) {
    return count > 1 ? " (and " + std::to_string(count - 1) + " more)" : "";
}

void run_in_core(const std::function<void()>& body) {
    try {
        body();
    } catch (const ToolExit&) {
        report_core_error();  // a stop of the core: its line; the tool's own were printed already
        throw;
    }
}

void extract_files(const std::string& set_path, const std::string& folder, bool force) {
    std::error_code failure;
    bool folder_exists = host::entry_kind(folder) != host::ENTRY_MISSING;
    if (folder_exists && !fs::is_directory(host::path_of(folder), failure)) fail("\"" + folder + "\": not a folder");
    fs::path absolute_path = fs::absolute(host::path_of(folder), failure).lexically_normal();
    if (absolute_path.has_relative_path() && !absolute_path.has_filename()) absolute_path = absolute_path.parent_path();
    std::string absolute = host::text_of(absolute_path);

    // A first pass reads the whole set as the program would, writing nothing
    // into the folder (the module's names go into an empty scratch folder):
    // the set must hold files that the program would take into an empty
    // folder. Then, in a folder that is there, nothing in the way may stop
    // the extraction half done, and without --force none of the files may be
    // there already. Nothing is written before both have passed.
    open_session(set_path);
    run_in_core([&] {
        check_set_as_program([](RunMode mode) {
            if (mode != RUN_MODE_MODULE) fail("the set holds a diskette image: use --image FILE");
        });
    });
    NamesInTheWay in_the_way;
    if (folder_exists) {
        open_session(set_path);
        mount_target(absolute, folder);
        run_in_core([&] {
            open_set_as_program();
            in_the_way = names_in_the_way(folder, force);
        });
    }
    if (!in_the_way.refused.empty()) fail(in_the_way.refused[0] + and_more(in_the_way.refused.size()));
    if (!in_the_way.existing.empty())
        fail("\"" + in_the_way.existing[0] + "\" is there already" + and_more(in_the_way.existing.size()) +
             "; use --force to replace");

    fs::create_directories(host::path_of(folder), failure);
    if (failure) fail(folder + ": " + pack::system_reason(failure.value()));
    if (!fs::is_directory(host::path_of(folder), failure)) fail("\"" + folder + "\": cannot be made");
    open_session(set_path);
    mount_target(absolute, folder);
    // What --force replaces: read-only files too, the tool's own earlier
    // output among them.
    platform_set_replace_read_only(force);
    run_in_core([&] {
        open_set_as_program();
        read_rest_as_program([] { in_core([] { extract_module(); }); });
    });
}

// The image the user asked for, and why the host would not have it written.
[[noreturn]] void fail_writing(const std::string& image_path) { fail(image_path + ": " + pack::system_reason(errno)); }

void extract_image(const std::string& set_path, const std::string& image_path, bool force) {
    std::error_code failure;
    if (!force && host::entry_kind(image_path) != host::ENTRY_MISSING)
        fail("\"" + image_path + "\" is there already; use --force to replace it");
    if (fs::is_directory(host::path_of(image_path), failure)) fail("\"" + image_path + "\" is a folder");

    // Written beside the target under another name and renamed at the end, so
    // that a failure leaves no half image and the old file as it was.
    const std::string target = host::text_of(fs::absolute(host::path_of(image_path), failure));
    const std::string partial = target + ".partial-" + std::to_string(host::process_id());

    open_session(set_path);
    int image = -1;
    uint32_t heads = 0;
    bool completed = false;
    try {
        run_in_core([&] {
            if (open_set_as_program() != RUN_MODE_DISKETTE_IMAGE) fail("the set holds files: use --to DIR");
            read_rest_as_program([&] {
                read_image_as_program(
                    [&](const GeometryRecord& geometry) {
                        // Remembered before it exists: an interrupt from here
                        // on removes it.
                        pack::remember_temporary_file(partial);
                        image = host::open_for_writing(partial);
                        if (image < 0) fail_writing(image_path);
                        // Sectors of an incomplete last cylinder are not in the
                        // stream: zeros.
                        uint64_t size = uint64_t(geometry_bytes_per_sector(&geometry)) * geometry_total_sectors(&geometry);
                        if (!host::set_size(image, size)) fail_writing(image_path);
                        heads = geometry_heads(&geometry);
                    },
                    [&](const ImageTrack& track) {
                        uint64_t offset = (uint64_t(track.cylinder) * heads + track.head) * track.size;
                        if (!host::write_all_at(image, track.bytes, track.size, offset)) fail_writing(image_path);
                        if (output_is_terminal() && track.head + 1u == heads)
                            std::fprintf(tool_output(), "cylinder %u of %u\r", track.cylinder + 1u, unsigned(track.cylinders));
                    });
            });
            int closing = image;
            image = -1;
            if (!host::close_file(closing)) fail_writing(image_path);
            completed = true;
        });
    } catch (...) {
        if (image >= 0) host::close_file(image);
        fs::remove(host::path_of(partial), failure);
        pack::forget_temporary_file(partial);
        throw;
    }
    if (!completed) fs::remove(host::path_of(partial), failure);
    bool renamed = host::replace_file(partial, target);
    int reason = errno;
    if (!renamed) fs::remove(host::path_of(partial), failure);
    pack::forget_temporary_file(partial);
    if (!renamed) {
        errno = reason;
        fail_writing(image_path);
    }
    if (output_is_terminal()) std::fprintf(tool_output(), "%40s\r", "");
    std::fprintf(tool_output(), "%s: %ju bytes\n", image_path.c_str(), uintmax_t(fs::file_size(host::path_of(target), failure)));
}

}  // namespace

int command_extract(const std::vector<std::string>& raw_args) {
    Arguments args = parse_arguments(raw_args, {{"to", true}, {"image", true}, {"force", false}, {"help", false}},
                                     "extract");
    if (args.has("help")) {
        std::fputs(EXTRACT_HELP, tool_output());
        return 0;
    }
    if (args.operands.size() != 1) fail("extract needs one volume set SET.EXE (see reprodisk-tool extract --help)");
    if (args.has("to") == args.has("image"))
        fail("extract needs exactly one of --to and --image (see reprodisk-tool extract --help)");
    bool force = args.has("force");
    if (args.has("to"))
        extract_files(args.operands[0], args.values.at("to"), force);
    else
        extract_image(args.operands[0], args.values.at("image"), force);
    return 0;
}

}  // namespace tool
