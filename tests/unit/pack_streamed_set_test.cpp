// The set written as a stream, held against the writer of whole sets: the
// same files byte for byte, the same refusals, and nothing left behind or
// replaced when it fails.
#include <fstream>
#include <iterator>

#include "pack/pack.h"
#include "test_support.h"

namespace {

using pack::Bytes;
namespace fs = std::filesystem;

// Text-like lines, runs of zeros and noise, long enough for several groups.
Bytes mixed_stream(size_t size) {
    // Checks write_streamed_set, which pulls a decoded stream from a StreamSource and writes a
    // volume set as it goes, against the whole-set path of make_data_section, make_volumes and
    // write_volume_set. PieceSource hands out a stream in uneven pieces and can fail at a chosen
    // offset, and plan_of builds the plan both paths share. The tests compare the files name by
    // name and byte for byte. They check that a refused set leaves only the earlier output file,
    // unchanged, and that a folder source refuses a file whose size changed after listing. Each
    // fixture test first resets the run state and works in its own scratch folder.
    Bytes out;
    out.reserve(size);
    // A fixed seed, so equal sizes always give equal streams and every case repeats.
    uint32_t state = 12345;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        // Each step adds a text line, up to 2,999 zeros, or 700 noise bytes; the zero count can be
        // 0.
        switch ((state >> 16) % 3) {
            case 0:
                for (const char* line = "    DEVICE=C:\\DOS\\SETVER.EXE  files buffers\r\n"; *line; line++)
                    out.push_back(static_cast<uint8_t>(*line));
                break;
            case 1:
                out.insert(out.end(), (state >> 8) % 3000, 0);
                break;
            default:
                for (int i = 0; i < 700; i++) {
                    state = state * 1103515245u + 12345u;
                    out.push_back(static_cast<uint8_t>(state >> 16));
                }
        }
    }
    // The last addition usually overshoots, so the stream is cut to exactly size bytes.
    out.resize(size);
    return out;
}

// Hands the stream over in small uneven pieces, or fails after fail_at bytes.
class PieceSource : public pack::StreamSource {
public:
    // stream_ is held by reference, so the Bytes passed in must outlive the source. The default
    // fail_at of SIZE_MAX means no failure.
    explicit PieceSource(const Bytes& stream, size_t fail_at = SIZE_MAX) : stream_(stream), fail_at_(fail_at) {}
    bool read(uint8_t* buffer, size_t room, size_t* got, std::string* error) override {
        // Fails on the first read that starts at or past fail_at_. Pieces can overshoot that
        // point, so the failure may come a little after fail_at bytes.
        if (at_ >= fail_at_) {
            *error = "the input went away";
            return false;
        }
        // A piece is the smallest of the room, what is left, and 1 + (at_ * 7) % 70001. From the
        // start that gives 1, 8, 64, then 512 bytes. At the end of the stream it gives 0, which
        // reports the end with a true result.
        size_t count = std::min({room, stream_.size() - at_, size_t(1 + (at_ * 7) % 70001)});
        std::copy_n(stream_.begin() + static_cast<std::ptrdiff_t>(at_), count, buffer);
        at_ += count;
        *got = count;
        return true;
    }

private:
    const Bytes& stream_;
    size_t fail_at_;
    size_t at_ = 0;
};

Bytes file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep the declaration from being read as a function declaration.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds a 3,000-byte stub, message_size bytes of messages and a fixed stamp. Cases that expect a
// single volume pass a limit of 0.
pack::VolumeSetPlan plan_of(uint64_t max_volume_size, size_t message_size = 10) {
    pack::VolumeSetPlan plan;
    plan.stub = Bytes(3000, 0x4D);
    plan.message_section = Bytes(message_size, 'M');
    plan.stamp = 1700000000;
    plan.max_volume_size = max_volume_size;
    return plan;
}

class PackStreamedSet : public ::testing::Test {
protected:
    void SetUp() override { reset_run_state(); }
    ScratchDir scratch;
};

TEST_F(PackStreamedSet, WritesTheSameFilesAsTheWholeSetWriter) {
    struct Case {
        const char* what;
        size_t stream_size;
        uint64_t max_volume_size;
    };
    const Case cases[] = {
        {"one volume over several groups", 3 * pack::BLOCK_GROUP_SIZE + 12345, 0},
        {"an empty stream", 0, 0},
        {"a limit that one volume meets", 200000, 0},
        {"several volumes", 2 * pack::BLOCK_GROUP_SIZE + 999, 400000},
        {"ten volumes", 900000, 100000},
    };
    for (const Case& c : cases) {
        Bytes stream = mixed_stream(c.stream_size);
        pack::VolumeSetPlan plan = plan_of(c.max_volume_size);
        PieceSource source(stream);
        // The two writers get sibling folders, so their files can be compared name by name.
        fs::path streamed = scratch.path / "streamed", whole = scratch.path / "whole";
        fs::create_directories(streamed);
        fs::create_directories(whole);
        pack::WrittenSet written;
        std::string error;
        ASSERT_TRUE(pack::write_streamed_set(plan, 0xBEEF, source, (streamed / "SETUP.EXE").string(), &written, &error))
            << c.what << ": " << error;

        // The whole-set path builds its data section from the full stream with the same key, so
        // any difference comes from the streamed writer.
        plan.data_section = pack::make_data_section(0xBEEF, stream);
        std::vector<Bytes> volumes;
        std::vector<std::string> paths;
        ASSERT_TRUE(pack::make_volumes(plan, &volumes, &error)) << c.what << ": " << error;
        ASSERT_TRUE(pack::write_volume_set((whole / "SETUP.EXE").string(), volumes, &paths, &error)) << error;

        EXPECT_EQ(written.decoded_size, stream.size()) << c.what;
        EXPECT_EQ(written.data_section_size, plan.data_section.size()) << c.what;
        ASSERT_EQ(written.paths.size(), volumes.size()) << c.what;
        for (size_t k = 0; k < volumes.size(); k++) {
            // Only the file names are compared, because the two sets sit in different folders.
            EXPECT_EQ(fs::path(written.paths[k]).filename(), fs::path(paths[k]).filename()) << c.what;
            EXPECT_EQ(written.sizes[k], volumes[k].size()) << c.what;
            EXPECT_TRUE(file_bytes(written.paths[k]) == volumes[k]) << c.what << ", volume " << k + 1;
        }
        // The streamed folder must hold exactly the volumes, with no temporary file beside them.
        EXPECT_EQ(std::distance(fs::directory_iterator(streamed), fs::directory_iterator()),
                  static_cast<std::ptrdiff_t>(volumes.size()))
            << c.what << ": no temporary file is left";
        // Both folders are removed so the next case starts empty.
        fs::remove_all(streamed);
        fs::remove_all(whole);
    }
}

// Each case first writes known earlier contents to the output path. After the refusal, the folder
// must hold only that file, with its text unchanged.
TEST_F(PackStreamedSet, ARefusedSetLeavesOnlyTheFileItWasToReplace) {
    struct Case {
        const char* what;
        const char* out;
        bool noise;  // else mixed
        uint64_t max_volume_size;
        size_t message_size;
        size_t fail_at;
        const char* error;
    };
    // The mixed stream codes into some 100,000 bytes, the noise into 60,000
    // in blocks of nearly 16,384 bytes.
    const Case cases[] = {
        {"a volume too small for the program", "SETUP.EXE", false, 3020, 10, SIZE_MAX, "cannot hold the program"},
        {"more than ten volumes", "SETUP.EXE", false, 4032, 10, SIZE_MAX, "at most 10 are allowed"},
        {"a block over three volumes", "SETUP.EXE", true, 12000, 10, SIZE_MAX, "over three volumes"},
        {"messages too long for several volumes", "SETUP.EXE", false, 25000, 9300, SIZE_MAX, "at most 9,216"},
        {"a name that cannot carry the count", "DISKIMG9.EXE", false, 25000, 10, SIZE_MAX, "cannot name a set"},
        {"an input that fails midway", "SETUP.EXE", false, 0, 10, 50000, "the input went away"},
    };
    const Bytes mixed = mixed_stream(200000);
    Bytes noise(60000);
    uint32_t state = 99;
    // The same linear congruential step as mixed_stream, seeded with 99, fills the noise stream.
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    for (const Case& c : cases) {
        fs::path out = scratch.path / c.out;
        std::ofstream(out) << "an earlier program";
        // Each volume carries 22 bytes of framing. The first volume also holds the 3,000-byte stub
        // and the messages, 3,032 bytes with 10 message bytes, which is more than a 3,020 limit.
        // At 4,032 it leaves 1,000 data bytes, plus 4,010 for each companion, so the coded stream
        // needs more than ten volumes.
        pack::VolumeSetPlan plan = plan_of(c.max_volume_size, c.message_size);
        PieceSource source(c.noise ? noise : mixed, c.fail_at);
        pack::WrittenSet written;
        std::string error;
        EXPECT_FALSE(pack::write_streamed_set(plan, 7, source, out.string(), &written, &error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        // Exactly one entry means no volume, companion or temporary file was left.
        EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 1) << c.what;
        Bytes kept = file_bytes(out.string());
        EXPECT_TRUE(std::string(kept.begin(), kept.end()) == "an earlier program") << c.what << ": replaced";
        // The folder is emptied and recreated for the next case.
        fs::remove_all(scratch.path);
        fs::create_directories(scratch.path);
    }
}

TEST_F(PackStreamedSet, AFileThatChangesAfterListingIsRefused) {
    for (const char* change : {"grows", "shrinks"}) {
        fs::path folder = scratch.path / change;
        fs::create_directories(folder);
        // The file holds 12 bytes when the source lists the folder.
        std::ofstream(folder / "A.TXT") << "twelve bytes";
        std::string error;
        std::unique_ptr<pack::StreamSource> source = pack::module_source_of_folder(folder.string(), &error);
        ASSERT_TRUE(source) << error;
        // After listing, the file grows to 21 bytes or is cut to 5.
        if (std::string(change) == "grows")
            std::ofstream(folder / "A.TXT", std::ios::app) << " and more";
        else
            fs::resize_file(folder / "A.TXT", 5);
        // The 4,096-byte buffer is larger than the file either way, and the first read must
        // already fail.
        Bytes buffer(4096);
        size_t got = 0;
        EXPECT_FALSE(source->read(buffer.data(), buffer.size(), &got, &error)) << change;
        EXPECT_NE(error.find("cannot be read whole"), std::string::npos) << change << ": " << error;
    }
}

}  // namespace
