// The message section: records of every tag, the 9,216-byte window and its
// refill, PAUSE records and the operator's Enter, records that are too long or
// not complete. The real program runs over a module with no files, so the
// prologue and the epilogue are both read.
//
// Input: one settings byte, one answer count, then the message section.
//   bit 0  the operator's answers run out after the answer count's lines
//   bit 1  "/debug"
//   bit 2  the data section is spread over two volumes, so the epilogue is
//          read after the set has moved on to volume 2
#include "fuzz_support.h"

namespace {

using namespace fuzz;

// RunMode 2, header flag 0 and, for the two-volume case, one file whose
// contents fill the second volume.
Bytes module_stream(bool with_file) {
    Bytes stream = {2, 0, 0};
    if (!with_file) return stream;
    const char name[] = "A.TXT";
    const uint32_t size = 600;
    stream.push_back(uint8_t(13 + sizeof name));
    stream.push_back(0x20);
    for (int i = 0; i < 4; i++) stream.push_back(uint8_t(size >> (8 * i)));
    const uint8_t stamp[8] = {0x43, 0x2A, 0xA3, 0x20, 0, 0, 0, 0};
    stream.insert(stream.end(), stamp, stamp + 8);
    stream.insert(stream.end(), name, name + sizeof name);
    for (uint32_t i = 0; i < size; i++) stream.push_back(uint8_t(i * 7 + 1));
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input(data, size);
    const uint8_t settings = input.byte();
    const uint8_t answer_count = input.byte();
    const Bytes section = input.rest();
    const bool two_volumes = settings & 0x04;

    Bytes data_section = pack::make_data_section(0x1234, module_stream(two_volumes));
    uint64_t volume_limit = two_volumes ? 22 + 22 + section.size() + 64 : 0;
    // A set of several volumes holds at most 9,216 bytes of messages; larger
    // sections go into one volume.
    std::vector<Bytes> volumes = make_set(section, data_section, volume_limit);
    if (volumes.empty()) volumes = make_set(section, data_section);
    if (volumes.empty()) fail_check("the container writer refused the set", "");

    begin_input((settings & 0x01) ? yes_answers(answer_count) : yes_answers(300));
    const fs::path program_folder = scratch_root() / "PROG";
    fs::create_directory(program_folder);
    put_set(program_folder, volumes);
    platform_mount('C', program_folder.c_str());
    platform_set_current("C:\\");

    std::vector<std::string> arguments = {"C:\\SETUP.EXE", "C:\\OUT"};
    if (settings & 0x02) arguments.push_back("/debug");
    int status = run_program_with(arguments);
    end_input();
    if (status != 0 && status != 1) fail_check("exit status", std::to_string(status));
    return 0;
}
