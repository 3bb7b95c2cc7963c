// The data section: leading words, blocks (length, CRC, descrambling,
// run-length expansion), the decoded-data buffers under small memory budgets,
// and read_stream with request sizes chosen by the input.
//
// Input: one settings byte, four 16-bit request sizes, then the data section
// exactly as a volume holds it (key, second word, blocks).
//   bits 0-1  memory budget: the default, room for a few buffers, room for
//             the smallest buffer 0 only, too little for buffer 0
//   bit  2    seal: recompute each block's CRC, so that inputs reach the
//             descrambling and the expansion
//   bit  3    spread the data section over several volumes (the share of
//             each follows from the first request size), so that reads
//             cross volume boundaries
//
// Whenever the program delivers the whole stream without a failure, what it
// delivered must equal an independent decoding of the section.
#include "fuzz_support.h"
#include "stream/stream.h"
#include "volumes/volumes.h"

namespace {

using namespace fuzz;

const uint32_t MEMORY_BUDGETS[] = {589824, 150000, 80000, 60000};
// Reading stops (without the comparison) once this much has been delivered:
// small requests over a stream of long fill runs would otherwise take long.
enum { BLOCK_LIMIT = 16384, DELIVERED_LIMIT = 2 << 20, STUB_AND_FRAME = 22 + 22 };

uint16_t load_u16(const Bytes& bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

uint32_t load_u32(const Bytes& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void seal_blocks(Bytes& section) {
    size_t at = 4;
    while (at + 2 <= section.size()) {
        size_t length = load_u16(section, at);
        if (length > BLOCK_LIMIT || at + 2 + length + 4 > section.size()) return;
        uint32_t crc = crc32_update(section.data() + at, uint32_t(2 + length), 0);
        for (int i = 0; i < 4; i++) section[at + 2 + length + i] = uint8_t(crc >> (8 * i));
        at += 2 + length + 4;
    }
}

// The decoding as the format describes it, written apart from the program:
// false when the section is damaged. It sets no limit on a block's decoded
// size (the program's limit depends on the room left in its buffers), so a
// section the program decodes whole is always one this decodes whole.
bool reference_decode(const Bytes& section, Bytes* out) {
    if (section.size() < 4) return false;
    const uint16_t key = load_u16(section, 0);
    size_t at = 4;
    while (at < section.size()) {
        if (at + 2 > section.size()) return false;
        size_t length = load_u16(section, at);
        if (length > BLOCK_LIMIT || at + 2 + length + 4 > section.size()) return false;
        if (crc32_update(section.data() + at, uint32_t(2 + length), 0) != load_u32(section, at + 2 + length))
            return false;
        Bytes payload(section.begin() + long(at + 2), section.begin() + long(at + 2 + length));
        for (size_t i = 0; i + 1 < length; i += 2) {
            uint16_t word = uint16_t(load_u16(payload, i) - key);
            payload[i] = uint8_t(word);
            payload[i + 1] = uint8_t(word >> 8);
        }
        if (length % 2) payload[length - 1] = uint8_t(payload[length - 1] - uint8_t(key));
        size_t in = 0;
        while (in < length) {
            uint8_t control = payload[in];
            size_t count;
            if (control & 0x80) {
                if (in + 2 > length) return false;
                count = size_t(control & 0x1F) << 8 | payload[in + 1];
                in += 2;
            } else {
                count = control & 0x3F;
                in += 1;
            }
            if (control & 0x40) {
                if (in >= length) return false;
                out->insert(out->end(), count, payload[in]);
                in += 1;
            } else {
                if (in + count > length) return false;
                out->insert(out->end(), payload.begin() + long(in), payload.begin() + long(in + count));
                in += count;
            }
        }
        at += 2 + length + 4;
    }
    return true;
}

// Set-up as the run does it, then the stream read to its end in requests of
// the chosen sizes into destination (65,536 bytes, the caller's: a stop
// leaves this frame by a long jump). Returns true when the stream ended
// without a failure.
bool read_whole_stream(const uint16_t sizes[4], uint8_t* destination, Bytes* delivered) {
    set_up_run();
    if (add_data_buffers() != 0) stop_run(run.message_buffer);
    // Every fourth request at least asks for bytes, so each round either
    // delivers or reaches the end.
    for (unsigned reads = 0; delivered->size() < DELIVERED_LIMIT; reads++) {
        uint16_t n = sizes[reads % 4];
        int32_t got = read_stream(destination, n);
        if (got < 0) return false;
        if (got > n) fail_check("read_stream delivered more than asked:", std::to_string(got));
        delivered->insert(delivered->end(), destination, destination + got);
        if (n > 0 && got == 0) {
            // At the end every later request delivers nothing too.
            if (read_stream(destination, 1) != 0) fail_check("bytes after the end", "");
            close_data_stream();
            close_message_window();
            release_volume_paths();
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input(data, size);
    const uint8_t settings = input.byte();
    uint16_t sizes[4];
    for (uint16_t& n : sizes) n = input.u16();
    if (sizes[0] == 0 && sizes[1] == 0 && sizes[2] == 0 && sizes[3] == 0) sizes[0] = 1;
    Bytes section = input.rest();
    if (settings & 0x04) seal_blocks(section);

    uint64_t volume_limit = 0;
    if ((settings & 0x08) && !section.empty()) {
        // Volume 1 holds the stub, its frame and the first share of the data;
        // each later volume holds the share and 22 bytes more. A share of at
        // least a ninth keeps the set within ten volumes.
        size_t share = 1 + sizes[0] % section.size();
        if (share < section.size() / 9 + 1) share = section.size() / 9 + 1;
        volume_limit = STUB_AND_FRAME + share;
    }
    std::vector<Bytes> volumes = make_set({}, section, volume_limit);
    if (volumes.empty()) volumes = make_set({}, section);

    begin_input(yes_answers());
    put_set(scratch_root(), volumes);
    platform_mount('C', scratch_root().c_str());
    platform_set_memory_budget(MEMORY_BUDGETS[settings & 3]);
    text_copy(run.program_path, sizeof run.program_path, "C:\\SETUP.EXE");
    text_copy(run.program_name, sizeof run.program_name, "SETUP");
    run.program_drive = 2;

    Bytes delivered;
    bool whole = false;
    std::vector<uint8_t> destination(65536);
    int status = run_guarded([&] { whole = read_whole_stream(sizes, destination.data(), &delivered); });
    end_input();
    if (status != -1 && status != 1) fail_check("exit status", std::to_string(status));

    if (whole) {
        Bytes expected;
        if (!reference_decode(section, &expected)) fail_check("a damaged section was read whole", "");
        if (expected != delivered)
            fail_check("decoded bytes differ:", std::to_string(delivered.size()) + " delivered, " +
                                                    std::to_string(expected.size()) + " expected");
    }
    return 0;
}
