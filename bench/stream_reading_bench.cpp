// The data stream end to end, over a volume file on disk: fill_data_buffer
// (read, check, descramble and expand block after block into one buffer) and
// read_stream in 16,384-byte reads, as the writers use it. The volume is made
// by the container writer from a decoded stream shaped like a diskette image.
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "frame/frame.h"
#include "pack/pack.h"
#include "stream/stream.h"
#include "volumes/volumes.h"

namespace {

constexpr size_t DECODED_BYTES = 8 * 1024 * 1024;
constexpr uint16_t READ_SIZE = 16384;
constexpr uint16_t LARGEST_ROOM = 63488;  // recorded size of a 64,512-byte buffer

// A read that fails becomes an exception here, so that a benchmark can
// report it; a stop inside the program ends the process with its message.
struct ProgramStopped {
    int status;
};

// Stretches of incompressible bytes, of zeros (empty sectors) and of short
// runs of 1 to 64 bytes, half of them fills, in random order.
std::vector<uint8_t> diskette_like_stream(size_t size) {
    std::vector<uint8_t> noise = random_bytes(size, 31);
    std::vector<uint8_t> stream;
    stream.reserve(size);
    stream.push_back(1);  // RunMode: a diskette image
    std::mt19937 generator(32);
    while (stream.size() < size) {
        uint32_t kind = generator() % 20;
        size_t length = 512 + generator() % 8192;
        size_t end = std::min(size, stream.size() + length);
        if (kind < 7) {
            stream.insert(stream.end(), noise.begin() + long(stream.size()), noise.begin() + long(end));
        } else if (kind < 12) {
            stream.resize(end, 0);
        } else {
            while (stream.size() < end) {
                uint32_t draw = generator();
                size_t run = std::min<size_t>(1 + (draw >> 1) % 64, end - stream.size());
                if (draw & 1)
                    stream.insert(stream.end(), run, uint8_t(draw >> 24));
                else
                    stream.insert(stream.end(), noise.begin() + long(stream.size()),
                                  noise.begin() + long(stream.size() + run));
            }
        }
    }
    return stream;
}

// The volume set, made once: one volume, SETUP.EXE, in a scratch folder.
struct PackedStream {
    std::string folder;
    std::vector<uint8_t> decoded;
    size_t data_section_bytes = 0;
    std::string error;
};

// Removes the scratch folder when the process ends.
struct FolderRemover {
    std::string path;
    ~FolderRemover() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

const PackedStream& packed_stream() {
    static FolderRemover remover;
    static PackedStream packed = [] {
        PackedStream p;
        char name[] = "/tmp/reprodisk-bench-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            p.error = "no scratch folder under /tmp";
            return p;
        }
        p.folder = name;
        remover.path = p.folder;
        p.decoded = diskette_like_stream(DECODED_BYTES);
        pack::VolumeSetPlan plan;
        plan.stub = std::vector<uint8_t>(64, 0x90);
        plan.message_section = pack::make_message_section({}, &p.error);
        plan.data_section = pack::make_data_section(0x5A3C, p.decoded);
        plan.stamp = 0x12345678;
        p.data_section_bytes = plan.data_section.size();
        std::vector<pack::Bytes> volumes;
        if (plan.data_section.size() <= 4 || !pack::make_volumes(plan, &volumes, &p.error)) {
            if (p.error.empty()) p.error = "the container writer made no data section";
            return p;
        }
        std::ofstream out(p.folder + "/SETUP.EXE", std::ios::binary);
        out.write(reinterpret_cast<const char*>(volumes[0].data()), std::streamsize(volumes[0].size()));
        return p;
    }();
    return packed;
}

// Console output of the stream (its "reading data" lines) goes to /dev/null
// while a benchmark runs, and back afterwards for the report.
struct QuietConsole {
    int saved = -1;
    QuietConsole() {
        std::fflush(stdout);
        saved = dup(1);
        int null_device = open("/dev/null", O_WRONLY);
        dup2(null_device, 1);
        close(null_device);
    }
    ~QuietConsole() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

// The run as set-up leaves it: the program D:\SETUP.EXE validated as
// volume 1, the stream not yet open.
void open_volume(const PackedStream& packed) {
    std::memset(&run, 0, sizeof run);
    platform_reset();
    fill_message_catalogue();
    platform_mount('D', packed.folder.c_str());
    text_copy(run.program_path, sizeof run.program_path, "D:\\SETUP.EXE");
    text_copy(run.program_name, sizeof run.program_name, "SETUP");
    run.program_drive = 3;
    if (open_volume_set(run.program_path) != 0) throw ProgramStopped{1};
}

void close_volume() {
    close_data_stream();
    release_volume_paths();
    memory_release(run.io_buffer);
    run.io_buffer = nullptr;
}

// The processor time of this thread, the kernel's share included: a figure
// that other work on the machine disturbs far less than the wall clock.
double thread_seconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// One untimed pass checks every decoded byte against the stream; then each
// iteration runs one timed pass. A failing pass ends the benchmark with the
// program's message. A pass returns the decoded bytes it produced (0 when the
// check found a difference).
template <typename Pass>
void run_passes(benchmark::State& state, Pass pass) {
    const PackedStream& packed = packed_stream();
    if (!packed.error.empty()) {
        state.SkipWithError(packed.error.c_str());
        for (auto _ : state) {
        }
        return;
    }
    std::string failure;
    {
        QuietConsole quiet;
        try {
            open_volume(packed);
            double seconds = 0;
            size_t produced = pass(packed, true, &seconds);
            close_volume();
            if (produced != packed.decoded.size())
                failure = produced == 0 ? "the decoded bytes differ from the stream"
                                        : "decoded " + std::to_string(produced) + " bytes, expected " +
                                              std::to_string(packed.decoded.size());
            for (auto _ : state) {
                if (!failure.empty()) break;
                open_volume(packed);
                pass(packed, false, &seconds);
                close_volume();
                state.SetIterationTime(seconds);
            }
        } catch (const ProgramStopped&) {
            failure = std::string("the program stopped: ") + run.message_buffer;
        }
    }
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    count_bytes(state, packed.decoded.size());
    state.counters["stored_bytes"] = double(packed.data_section_bytes);
}

// The stream opened (its first fill included), then fill_data_buffer into
// that one buffer of the largest room until the data section ends.
size_t fill_pass(const PackedStream& packed, bool check, double* seconds) {
    double start = thread_seconds();
    if (open_data_stream() != 0) throw ProgramStopped{1};
    DataBuffer& first = run.data_stream.buffers[0];
    size_t produced = size_t(first.end - first.base);
    bool same = !check || std::memcmp(first.base, packed.decoded.data(), produced) == 0;
    for (;;) {
        int32_t n = fill_data_buffer(first.base, LARGEST_ROOM);
        if (n < 0) throw ProgramStopped{1};
        if (n == 0) break;
        if (produced + size_t(n) > packed.decoded.size()) return produced + size_t(n);
        if (check) same = same && std::memcmp(first.base, packed.decoded.data() + produced, size_t(n)) == 0;
        produced += size_t(n);
    }
    *seconds = thread_seconds() - start;
    return same ? produced : 0;
}

// The whole stream through read_stream as the writers take it: the stream
// opened, the extra buffers added, then 16,384-byte reads to the end.
size_t read_pass(const PackedStream& packed, bool check, double* seconds) {
    static std::vector<uint8_t> target(READ_SIZE);
    size_t produced = 0;
    bool same = true;
    double start = thread_seconds();
    if (open_data_stream() != 0 || add_data_buffers() != 0) throw ProgramStopped{1};
    for (;;) {
        int32_t n = read_stream(target.data(), READ_SIZE);
        if (n < 0) throw ProgramStopped{1};
        if (n == 0) break;
        if (produced + size_t(n) > packed.decoded.size()) return produced + size_t(n);
        if (check) same = same && std::memcmp(target.data(), packed.decoded.data() + produced, size_t(n)) == 0;
        produced += size_t(n);
    }
    *seconds = thread_seconds() - start;
    return same ? produced : 0;
}

void BM_fill_data_buffer(benchmark::State& state) { run_passes(state, fill_pass); }
void BM_read_stream(benchmark::State& state) { run_passes(state, read_pass); }

BENCHMARK(BM_fill_data_buffer)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_stream)->Arg(READ_SIZE)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
