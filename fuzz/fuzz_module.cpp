// The module stream: header, file records, names of every form, joins with
// every kind of target, sizes, contents across volumes and refills, a full
// disk. The decoded stream is packed by the container writer, so every input
// reaches the file writer, and the real program extracts it.
//
// Layout of the scratch folder (mounted as C:):
//   PROG/            the program and its companions (or drive A:)
//   BOX/OUT/         the target
//   BOX/SENTINEL/    a sibling of the target that must stay empty
// After every input nothing may have appeared outside the target: the root
// holds PROG and BOX, BOX holds OUT and SENTINEL, SENTINEL is empty, and the
// volume files are unchanged.
//
// Input: one settings byte, then the module stream behind the RunMode byte.
//   bits 0-1  target: C:\BOX\OUT, C:\BOX\OUT\, OUT from the current directory
//             C:\BOX, or D: (a drive whose root is BOX/OUT)
//   bit  2    the target folder exists before the run
//   bit  3    the disk fills after 4,096 bytes (else after 4 MiB)
//   bit  4    "/debug"
//   bit  5    volumes of at most 4,096 bytes: the stream crosses volumes
//   bit  6    the program runs from drive A: and the target is A:\OUT, on the
//             same floppy drive (the file is closed around volume requests)
//   bit  7    a small memory budget: buffer 0 only, refilled often
#include "fuzz_support.h"

#include <map>

namespace {

using namespace fuzz;

struct Layout {
    fs::path root, program, box, target, sentinel;
};

Layout make_layout() {
    Layout layout;
    layout.root = scratch_root();
    layout.program = layout.root / "PROG";
    layout.box = layout.root / "BOX";
    layout.target = layout.box / "OUT";
    layout.sentinel = layout.box / "SENTINEL";
    fs::create_directory(layout.program);
    fs::create_directory(layout.box);
    fs::create_directory(layout.sentinel);
    return layout;
}

std::map<std::string, uintmax_t> sizes_of(const fs::path& folder) {
    std::map<std::string, uintmax_t> sizes;
    for (const auto& entry : fs::directory_iterator(folder))
        sizes[entry.path().filename()] = entry.is_regular_file() ? entry.file_size() : 0;
    return sizes;
}

void expect_entries(const fs::path& folder, const std::set<std::string>& allowed) {
    for (const std::string& name : entries_of(folder))
        if (!allowed.count(name)) fail_check("entry outside the target:", (folder / name).string());
}

void check_nothing_outside(const Layout& layout, const std::map<std::string, uintmax_t>& program_files,
                           bool target_beside_program) {
    expect_entries(layout.root, {"PROG", "BOX"});
    expect_entries(layout.box, {"OUT", "SENTINEL"});
    expect_entries(layout.sentinel, {});
    std::set<std::string> allowed = {"SETUP.LOG"};
    if (target_beside_program) allowed.insert("OUT");
    for (const auto& [name, size] : program_files) allowed.insert(name);
    expect_entries(layout.program, allowed);
    std::map<std::string, uintmax_t> now = sizes_of(layout.program);
    for (const auto& [name, size] : program_files)
        if (now[name] != size) fail_check("a volume file changed:", name);
    if (!fs::is_directory(layout.sentinel)) fail_check("the sentinel folder is gone", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input(data, size);
    const uint8_t settings = input.byte();
    const int target_form = settings & 3;
    const bool shared_floppy = settings & 0x40;

    Bytes stream = {2};
    Bytes rest = input.rest();
    stream.insert(stream.end(), rest.begin(), rest.end());
    Bytes data_section = pack::make_data_section(0xA55A, stream);
    std::vector<Bytes> volumes = make_set({}, data_section, (settings & 0x20) ? 4096 : 0);
    if (volumes.empty()) volumes = make_set({}, data_section);

    begin_input(yes_answers(200));
    Layout layout = make_layout();
    put_set(layout.program, volumes);
    const std::map<std::string, uintmax_t> program_files = sizes_of(layout.program);
    if (settings & 0x04) fs::create_directory(layout.target);

    platform_mount('C', layout.root.c_str());
    platform_set_current("C:\\");
    std::string program = "C:\\PROG\\SETUP.EXE";
    std::string target;
    if (shared_floppy) {
        platform_mount('A', layout.program.c_str());
        program = "A:\\SETUP.EXE";
        target = "A:\\OUT";
    } else if (target_form == 0) {
        target = "C:\\BOX\\OUT";
    } else if (target_form == 1) {
        target = "C:\\BOX\\OUT\\";
    } else if (target_form == 2) {
        platform_set_current("C:\\BOX");
        target = "OUT";
    } else {
        fs::create_directory(layout.target);
        platform_mount('D', layout.target.c_str());
        target = "D:";
    }
    platform_add_fault((settings & 0x08) ? "diskfull:4096" : "diskfull:4194304");
    if (settings & 0x80) platform_set_memory_budget(100000);

    std::vector<std::string> arguments = {program, target};
    if (settings & 0x10) arguments.push_back("/debug");
    int status = run_program_with(arguments);
    end_input();
    if (status != 0 && status != 1) fail_check("exit status", std::to_string(status));
    check_nothing_outside(layout, program_files, shared_floppy);
    return 0;
}
