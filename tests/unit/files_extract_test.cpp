// Module extraction over the real frame, volume set and stream: a module
// packed by the container writer into a scratch folder mounted as drive C:.
#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include "files_test_module.h"

using namespace files_test;

namespace {

// Each test gets a scratch folder mounted as C:, with the current directory at its root and a PROG
// folder for the packed program. out() is the host path of C:\OUT.
struct ExtractModule : ::testing::Test {
    ScratchDir scratch;
    fs::path out() const { return scratch.path / "OUT"; }
    void SetUp() override {
        reset_run_state();
        ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
        ASSERT_EQ(platform_set_current("C:\\"), 0);
        fs::create_directory(scratch.path / "PROG");
    }
    // Packs the stream as C:\PROG\SETUP.EXE and runs it with the target.
    int extract(const Bytes& stream, const std::string& target, std::string* printed) {
        // The status comes from run_module. In these tests, -1 means the module ran to its end and
        // 1 means it stopped with an error line.
        pack_module(stream, scratch.path / "PROG" / "SETUP.EXE");
        return run_module("C:\\PROG\\SETUP.EXE", target, printed);
    }
};

// What was printed without the stream's reading notices and clearing lines,
// which come whenever the stream refills (also once at its end).
std::string without_reading_notices(std::string printed) {
    // The notices are the reading message and a line of 73 spaces ended by a carriage return that
    // clears it. Every occurrence is erased, because the number of refills depends on how the
    // stream is cut.
    const std::string notices[] = {msg(MSG_READING_DATA), std::string(73, ' ') + "\r"};
    for (const std::string& notice : notices)
        for (size_t at; (at = printed.find(notice)) != std::string::npos;) printed.erase(at, notice.size());
    return printed;
}

// Builds the expected report line from the program's own message, so the tests do not repeat its
// text.
std::string created_line(const std::string& path, long size) {
    return formatted(MSG_FILE_CREATED, path.c_str(), size);
}

}  // namespace

TEST(JoinTargetPath, EveryTargetForm) {
    reset_run_state();
    struct Case {
        const char* target;
        const char* joined;
    } cases[] = {
        {"A:", "A:SUB\\X.DAT"},
        {"C:\\", "C:\\SUB\\X.DAT"},
        {"C:\\WORK", "C:\\WORK\\SUB\\X.DAT"},
        {"C:\\WORK\\", "C:\\WORK\\SUB\\X.DAT"},
        {"WORK", "WORK\\SUB\\X.DAT"},
        {"", "SUB\\X.DAT"},
        // "表" ends in the byte 5Ch, which is not a separator: "\" is added.
        {"C:\\\x95\x5c", "C:\\\x95\x5c\\SUB\\X.DAT"},
        {"C:\\\x95\x5c\\", "C:\\\x95\x5c\\SUB\\X.DAT"},
    };
    // Each case sets run.target_arg directly and calls join_target_path without running the
    // program; 0 means the path was built.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        text_copy(run.target_arg, sizeof run.target_arg, c.target);
        char joined[260];
        ASSERT_EQ(join_target_path("SUB\\X.DAT", joined, sizeof joined), 0);
        EXPECT_STREQ(joined, c.joined);
    }
}

TEST(JoinTargetPath, RefusesMoreThan259Characters) {
    reset_run_state();
    std::string target = "C:\\" + std::string(245, 'D');  // 248 characters
    text_copy(run.target_arg, sizeof run.target_arg, target.c_str());
    char joined[260];
    // 248 + 1 + 10 = 259 characters fit a 260-byte buffer with its terminator. One more character
    // gives 260, which is refused with -1.
    EXPECT_EQ(join_target_path("1234567890", joined, sizeof joined), 0);   // 259
    EXPECT_EQ(join_target_path("12345678901", joined, sizeof joined), -1);  // 260
}

TEST_F(ExtractModule, WritesEveryChunkSizeAndReportsEachFile) {
    // The sizes sit around a 16,384-byte chunk: empty, exactly one chunk, one byte over, and
    // 100,000 bytes spanning several chunks.
    Bytes sixteen_k = pattern_bytes(16384, 1), one_more = pattern_bytes(16385, 2),
          larger = pattern_bytes(100000, 3);
    Bytes stream = module_start();
    append(stream, file_entry("EMPTY.TXT", {}));
    append(stream, file_entry("SUB\\K16.BIN", sixteen_k));
    append(stream, file_entry("SUB\\K16P1.BIN", one_more));
    append(stream, file_entry("SUB\\DEEP\\LARGE.BIN", larger));
    std::string printed;
    ASSERT_EQ(extract(stream, "C:\\OUT", &printed), -1) << printed;

    EXPECT_EQ(fs::file_size(out() / "EMPTY.TXT"), 0u);
    EXPECT_EQ(read_host_file(out() / "SUB" / "K16.BIN"), sixteen_k);
    EXPECT_EQ(read_host_file(out() / "SUB" / "K16P1.BIN"), one_more);
    EXPECT_EQ(read_host_file(out() / "SUB" / "DEEP" / "LARGE.BIN"), larger);
    std::string expected = std::string(msg(MSG_CREATING_FILES)) +
                           created_line("C:\\OUT\\EMPTY.TXT", 0) +
                           created_line("C:\\OUT\\SUB\\K16.BIN", 16384) +
                           created_line("C:\\OUT\\SUB\\K16P1.BIN", 16385) +
                           created_line("C:\\OUT\\SUB\\DEEP\\LARGE.BIN", 100000) + msg(MSG_FILES_DONE);
    printed = without_reading_notices(printed);
    ASSERT_GE(printed.size(), expected.size());
    // Only the tail of the output is compared, because other text comes before the creating-files
    // header.
    EXPECT_EQ(printed.substr(printed.size() - expected.size()), expected);
}

// The flag is two bytes, low byte first, so {0, 1} is 256. A zero flag has no count byte after it.
// A count of 3 passes over 45 bytes, 15 for each entry. Counts of 128 and 255 skip nothing, so
// they are taken as negative.
TEST_F(ExtractModule, HeaderFlagAndSkippedTable) {
    Bytes skipped45(45, 0xEE);
    Bytes three = {1, 0, 3};
    append(three, skipped45);
    struct Case {
        const char* what;
        Bytes header;
    } cases[] = {
        {"flag 0", {0, 0}},
        {"flag 1, count 0", {1, 0, 0}},
        {"flag 256, count 0", {0, 1, 0}},
        {"flag 1, count 3", three},
        {"flag 1, count 128 skips nothing", {1, 0, 0x80}},
        {"flag 1, count 255 skips nothing", {1, 0, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case resets the run, remounts C: and removes OUT, so no file from an earlier case
        // can satisfy the check.
        reset_run_state();
        ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
        fs::remove_all(out());
        Bytes stream = module_start(c.header);
        append(stream, file_entry("A.TXT", bytes_of("first")));
        std::string printed;
        ASSERT_EQ(extract(stream, "C:\\OUT", &printed), -1) << printed;
        EXPECT_EQ(read_host_file(out() / "A.TXT"), bytes_of("first"));
    }
}

// The current directory decides where drive-only and relative targets land. "C:" with C:\WORK
// current lands in WORK, while "C:\" ignores the current directory.
TEST_F(ExtractModule, EveryTargetFormLandsInItsFolder) {
    fs::create_directories(scratch.path / "WORK");
    fs::create_directories(scratch.path / "表");
    struct Case {
        const char* target;
        const char* current;  // current directory of C:
        const char* shown;    // the joined path in the report
        const char* host;     // where the file lands, below the scratch folder
    } cases[] = {
        {"C:\\WORK", "C:\\", "C:\\WORK\\SUB\\X.DAT", "WORK/SUB/X.DAT"},
        {"C:\\WORK\\", "C:\\", "C:\\WORK\\SUB\\X.DAT", "WORK/SUB/X.DAT"},
        {"C:\\", "C:\\WORK", "C:\\SUB\\X.DAT", "SUB/X.DAT"},
        {"C:", "C:\\WORK", "C:SUB\\X.DAT", "WORK/SUB/X.DAT"},
        {"WORK", "C:\\", "WORK\\SUB\\X.DAT", "WORK/SUB/X.DAT"},
        {"", "C:\\WORK", "SUB\\X.DAT", "WORK/SUB/X.DAT"},
        {"C:\\\x95\x5c", "C:\\", "C:\\\x95\x5c\\SUB\\X.DAT", "表/SUB/X.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        reset_run_state();
        ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
        ASSERT_EQ(platform_set_current(c.current), 0);
        // SUB is removed from every place a case can write it, so a file left by an earlier case
        // cannot pass for this one.
        fs::remove_all(scratch.path / "SUB");
        fs::remove_all(scratch.path / "WORK" / "SUB");
        fs::remove_all(scratch.path / "表" / "SUB");
        Bytes stream = module_start();
        append(stream, file_entry("SUB\\X.DAT", bytes_of("data")));
        std::string printed;
        ASSERT_EQ(extract(stream, c.target, &printed), -1) << printed;
        EXPECT_EQ(read_host_file(scratch.path / c.host), bytes_of("data"));
        EXPECT_NE(printed.find(created_line(c.shown, 4)), std::string::npos) << printed;
    }
}

TEST_F(ExtractModule, RestoresDateTimeAndReadOnlyAfterWriting) {
    // 2001-02-03 04:05:06; read-only, hidden, system and archive.
    Bytes stream = module_start();
    append(stream, file_entry("RO.TXT", bytes_of("read only"), 0x27, 0x2A43, 0x20A3));
    std::string printed;
    ASSERT_EQ(extract(stream, "C:\\OUT", &printed), -1) << printed;

    struct stat info;
    ASSERT_EQ(stat((out() / "RO.TXT").c_str(), &info), 0);
    // The file counts as read-only when no write permission bit is set.
    EXPECT_EQ(info.st_mode & 0222, 0u);
    struct tm local = {};
    // tm_year counts from 1900 and tm_mon from 0, so 101 and 1 give February 2001. A tm_isdst of
    // -1 lets mktime decide on daylight time, matching a local-time stamp.
    local.tm_year = 101, local.tm_mon = 1, local.tm_mday = 3;
    local.tm_hour = 4, local.tm_min = 5, local.tm_sec = 6, local.tm_isdst = -1;
    EXPECT_EQ(info.st_mtime, mktime(&local));
    uint8_t attributes = 0;
    ASSERT_EQ(platform_host_attributes((out() / "RO.TXT").c_str(), &attributes), 0);
    EXPECT_EQ(attributes, 0x27);
    EXPECT_EQ(read_host_file(out() / "RO.TXT"), bytes_of("read only"));
}

TEST_F(ExtractModule, NamesAreShownUnchangedAndKeepTheirCharacters) {
    Bytes stream = module_start();
    // The percent signs must come out literally, so the name must not be used as a format string.
    append(stream, file_entry("100%s%ld%%.TXT", bytes_of("pct")));
    append(stream, file_entry("\x95\x5c\\\x83\x5c.TXT", bytes_of("kanji")));  // 表\ソ.TXT
    std::string printed;
    ASSERT_EQ(extract(stream, "C:\\OUT", &printed), -1) << printed;
    EXPECT_NE(printed.find(created_line("C:\\OUT\\100%s%ld%%.TXT", 3)), std::string::npos) << printed;
    EXPECT_NE(printed.find(created_line("C:\\OUT\\\x95\x5c\\\x83\x5c.TXT", 5)), std::string::npos);
    EXPECT_EQ(read_host_file(out() / "100%s%ld%%.TXT"), bytes_of("pct"));
    // The byte 5Ch that ends a double-byte character stays part of the name. Only the lone
    // backslash makes a folder.
    EXPECT_EQ(read_host_file(out() / "表" / "ソ.TXT"), bytes_of("kanji"));
}

TEST_F(ExtractModule, TheLineOfTheLongestPathComesWhole) {
    // 259 characters joined: the created line is longer than 256 bytes.
    std::string name = std::string(101, 'A') + "\\" + std::string(115, 'B') + ".TXT";
    std::string target = "C:\\OUT\\" + std::string(30, 'T');
    ASSERT_EQ(target.size() + 1 + name.size(), 259u);
    Bytes stream = module_start();
    append(stream, file_entry(name, bytes_of("x")));
    std::string printed;
    ASSERT_EQ(extract(stream, target, &printed), -1) << printed;
    std::string line = created_line(target + "\\" + name, 1);
    // A report line over 256 bytes must still appear whole, not cut at a fixed buffer size.
    ASSERT_GT(line.size(), 256u);
    EXPECT_NE(printed.find(line), std::string::npos) << printed;
}

TEST_F(ExtractModule, PathsDosCannotHoldAreRefused) {
    // Eleven levels below C:\OUT: only ten entries (root and OUT among them)
    // are made, so the file cannot be created.
    Bytes deep = module_start();
    append(deep, file_entry("L1\\L2\\L3\\L4\\L5\\L6\\L7\\L8\\L9\\L10\\L11\\X.TXT", bytes_of("x")));
    std::string printed;
    EXPECT_EQ(extract(deep, "C:\\OUT", &printed), 1);
    EXPECT_NE(printed.find(formatted(MSG_CANNOT_OPEN,
                                     "C:\\OUT\\L1\\L2\\L3\\L4\\L5\\L6\\L7\\L8\\L9\\L10\\L11\\X.TXT")),
              std::string::npos)
        << printed;

    // A joined path over 259 characters: refused before anything is made.
    reset_run_state();
    // Reset and remount so the second half starts apart from the failed first run.
    ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
    fs::remove_all(out());
    std::string long_name = std::string(110, 'A') + "\\" + std::string(115, 'B') + ".TXT";
    std::string long_target = "C:\\OUT\\" + std::string(30, 'T');  // 264 characters joined
    Bytes too_long = module_start();
    append(too_long, file_entry(long_name, bytes_of("x")));
    EXPECT_EQ(extract(too_long, long_target, &printed), 1);
    EXPECT_NE(printed.find(formatted(MSG_CANNOT_OPEN, long_name.c_str()).substr(0, 200)),
              std::string::npos)
        << printed;
    // OUT was never made, so the length check comes before any folder is created.
    EXPECT_FALSE(fs::exists(out()));
}

TEST_F(ExtractModule, StreamEndingInsideContentsKeepsWhatWasWritten) {
    Bytes contents = pattern_bytes(40000, 4);
    Bytes stream = module_start();
    append(stream, file_entry("WHOLE.BIN", contents));
    append(stream, record_header("CUT.BIN", 50000));
    append(stream, contents);  // 10,000 bytes short
    std::string printed;
    EXPECT_EQ(extract(stream, "C:\\OUT", &printed), 1);
    EXPECT_NE(printed.find(msg(MSG_FILE_IO_ERROR)), std::string::npos) << printed;
    EXPECT_EQ(read_host_file(out() / "WHOLE.BIN"), contents);
    // Two whole chunks reached the file; the third could not be read.
    Bytes cut = read_host_file(out() / "CUT.BIN");
    // 40,000 bytes less two chunks of 16,384 leaves 7,232 bytes, fewer than a third chunk, so none
    // of the third chunk is written.
    EXPECT_EQ(cut, Bytes(contents.begin(), contents.begin() + 32768));
}

TEST_F(ExtractModule, DiskFullStopsWithTheFilesWrittenSoFar) {
    Bytes first = pattern_bytes(10000, 5), second = pattern_bytes(30000, 6);
    Bytes stream = module_start();
    append(stream, file_entry("FIRST.BIN", first));
    append(stream, file_entry("SECOND.BIN", second));
    append(stream, file_entry("THIRD.BIN", bytes_of("never")));
    // The fault lets FIRST.BIN finish and cuts SECOND.BIN part way through. THIRD.BIN is never
    // opened, and no created line is printed for SECOND.BIN.
    ASSERT_EQ(platform_add_fault("diskfull:20000"), 0);
    std::string printed;
    EXPECT_EQ(extract(stream, "C:\\OUT", &printed), 1);
    EXPECT_NE(printed.find(msg(MSG_FILE_IO_ERROR)), std::string::npos) << printed;
    EXPECT_EQ(read_host_file(out() / "FIRST.BIN"), first);
    Bytes partial = read_host_file(out() / "SECOND.BIN");
    EXPECT_LT(partial.size(), second.size());
    EXPECT_EQ(partial, Bytes(second.begin(), second.begin() + partial.size()));
    EXPECT_FALSE(fs::exists(out() / "THIRD.BIN"));
    EXPECT_EQ(printed.find(created_line("C:\\OUT\\SECOND.BIN", 30000)), std::string::npos);
}

TEST_F(ExtractModule, ExistingFileOnThePathStopsWithTheDirectoryMessage) {
    fs::create_directories(out());
    // A plain file named SUB stands where a folder is needed, so making C:\OUT\SUB fails.
    std::ofstream(out() / "SUB") << "a file";
    Bytes stream = module_start();
    append(stream, file_entry("SUB\\X.TXT", bytes_of("x")));
    std::string printed;
    EXPECT_EQ(extract(stream, "C:\\OUT", &printed), 1);
    EXPECT_NE(printed.find(formatted(MSG_MKDIR_FAILED, "C:\\OUT\\SUB")), std::string::npos) << printed;
}

// The check extracts names only: into an empty target it stops exactly where
// extraction stops, with the same text, and leaves the same files, empty.
TEST_F(ExtractModule, CheckStopsWhereExtractionStopsAndLeavesEveryFileEmpty) {
    Bytes sound = module_start();
    append(sound, file_entry("A.TXT", pattern_bytes(20000, 7)));
    append(sound, file_entry("SUB\\B.TXT", bytes_of("b"), 0x21));
    Bytes twice_read_only = module_start();
    append(twice_read_only, file_entry("RO.TXT", bytes_of("1"), 0x01));
    append(twice_read_only, file_entry("RO.TXT", bytes_of("2"), 0x01));
    Bytes file_then_folder = module_start();
    append(file_then_folder, file_entry("SUB", bytes_of("f")));
    append(file_then_folder, file_entry("SUB\\X.TXT", bytes_of("x")));
    Bytes too_deep = module_start();
    append(too_deep, file_entry("L1\\L2\\L3\\L4\\L5\\L6\\L7\\L8\\L9\\L10\\F.TXT", bytes_of("f")));
    Bytes folder_attribute = module_start();
    append(folder_attribute, file_entry("DIR.TXT", bytes_of("d"), 0x10));
    Bytes cut = module_start();
    append(cut, record_header("CUT.BIN", 100));
    append(cut, bytes_of("short"));
    // The cases are a module that finishes, a second write onto a read-only file, a file that
    // later has to be a folder, a path ten levels deep, an entry with attribute 0x10, and contents
    // cut short.
    const Bytes* cases[] = {&sound, &twice_read_only, &file_then_folder, &too_deep, &folder_attribute, &cut};
    // The error line of a stop, or nothing.
    auto error_line = [](const std::string& printed) {
        size_t at = printed.rfind("SETUP: ");
        return at == std::string::npos ? std::string() : printed.substr(at);
    };
    auto tree = [this] { return fs::exists(out()) ? tree_of(out()) : std::map<std::string, long>{}; };
    for (const Bytes* stream : cases) {
        SCOPED_TRACE(stream - &sound);
        std::string extracted, checked;
        int extract_status = extract(*stream, "C:\\OUT", &extracted);
        // Only the sound module finishes with -1; every other case stops with 1.
        EXPECT_EQ(extract_status, stream == &sound ? -1 : 1);
        std::map<std::string, long> emptied = tree();
        // The check is expected to leave the same entries as extraction did, but each with size 0.
        for (auto& entry : emptied)
            if (entry.second > 0) entry.second = 0;
        fs::remove_all(out());
        // SetUp resets the run and remounts C: between the two runs, since OUT was removed.
        SetUp();
        pack_module(*stream, scratch.path / "PROG" / "SETUP.EXE");
        // The fourth argument of run_module makes this run the check. It must end with the same
        // status as the extraction.
        EXPECT_EQ(run_module("C:\\PROG\\SETUP.EXE", "C:\\OUT", &checked, true), extract_status);
        // The error line is the text from the last "SETUP: " on, or empty when there was no stop.
        EXPECT_EQ(error_line(checked), error_line(extracted));
        // The check never prints the creating-files header.
        EXPECT_EQ(without_reading_notices(checked).find(msg(MSG_CREATING_FILES)), std::string::npos) << checked;
        EXPECT_EQ(tree(), emptied);
        fs::remove_all(out());
        SetUp();
    }
}

namespace {

// A module of forty files over three volumes of the set, its data section
// damaged at damage_at (a fraction of its length; 0 leaves it whole) before
// the volumes and their CRCs are made, so that only a block's own CRC or
// framing can find the damage.
void pack_three_volumes(const fs::path& program_exe, double damage_at) {
    Bytes stream = module_start();
    // Forty files of growing size, each ending in a run of one repeated byte, make the stream long
    // enough to fill three volumes.
    for (int i = 0; i < 40; ++i) {
        Bytes contents = pattern_bytes(20000 + size_t(i) * 997, uint32_t(i));
        contents.insert(contents.end(), size_t(i) * 300, uint8_t(i));  // runs as well
        append(stream, file_entry("F" + std::to_string(i) + ".BIN", contents));
    }
    std::string error;
    pack::VolumeSetPlan plan;
    plan.stub = bytes_of("MZ test program stub");
    plan.message_section = pack::make_message_section({}, &error);
    plan.data_section = pack::make_data_section(0x5A3C, stream);
    // One byte at the given fraction is flipped. For example, 0.45 of a 900,000-byte section flips
    // byte 405,000.
    if (damage_at > 0) plan.data_section[size_t(double(plan.data_section.size()) * damage_at)] ^= 0x5A;
    plan.stamp = 0x12345678;
    // Each volume is capped at a third of the section plus 4,096 bytes, which yields the three
    // volumes asserted next.
    plan.max_volume_size = plan.data_section.size() / 3 + 4096;
    std::vector<Bytes> volumes;
    ASSERT_TRUE(pack::make_volumes(plan, &volumes, &error)) << error;
    ASSERT_EQ(volumes.size(), 3u);
    std::vector<std::string> written;
    ASSERT_TRUE(pack::write_volume_set(program_exe.string(), volumes, &written, &error)) << error;
}

struct ModuleRun {
    int status;
    std::string printed;
    // The files in OUT, keyed by file name, with their contents.
    std::map<std::string, Bytes> files;
};

// The set in scratch/PROG run from drive (C: with the whole scratch folder,
// or A: holding PROG alone) into C:\OUT.
ModuleRun run_from(const ScratchDir& scratch, char drive) {
    fs::remove_all(scratch.path / "OUT");
    reset_run_state();
    EXPECT_EQ(platform_mount('C', scratch.str().c_str()), 0);
    EXPECT_EQ(platform_set_current("C:\\"), 0);
    std::string program = "C:\\PROG\\SETUP.EXE";
    if (drive == 'A') {
        // A: holds only PROG, so the program runs from a diskette drive while C: still holds the
        // target.
        EXPECT_EQ(platform_mount('A', (scratch.path / "PROG").string().c_str()), 0);
        program = "A:\\SETUP.EXE";
    }
    ModuleRun result;
    result.status = run_module(program, "C:\\OUT", &result.printed);
    // Only OUT's top level is read, which holds every file of this module.
    if (fs::exists(scratch.path / "OUT"))
        for (const auto& entry : fs::directory_iterator(scratch.path / "OUT"))
            result.files[entry.path().filename().string()] = read_host_file(entry.path());
    return result;
}

}  // namespace

// The blocks of the next batch are decoded beside the writer when the set is
// on a hard disk, and only when the refill comes when it is on a diskette
// drive. Whole or damaged in a late batch, the module prints, writes and ends
// the same either way.
TEST(DecodingAhead, ChangesNothingTheRunShowsOrWrites) {
    // The module is run undamaged, then damaged in a middle part and in a late part of the data.
    for (double damage_at : {0.0, 0.45, 0.8}) {
        SCOPED_TRACE(damage_at);
        ScratchDir scratch;
        fs::create_directory(scratch.path / "PROG");
        pack_three_volumes(scratch.path / "PROG" / "SETUP.EXE", damage_at);
        ModuleRun from_hard_disk = run_from(scratch, 'C');
        ModuleRun from_diskette = run_from(scratch, 'A');
        // A damaged module must stop with 1; the whole one ends with -1.
        EXPECT_EQ(from_hard_disk.status, damage_at > 0 ? 1 : -1);
        EXPECT_EQ(from_hard_disk.status, from_diskette.status);
        EXPECT_EQ(from_hard_disk.printed, from_diskette.printed);
        EXPECT_EQ(from_hard_disk.files, from_diskette.files);
        // A damaged block stops the run in a later batch, with files behind it.
        if (damage_at > 0) {
            // The stop comes after more than ten files and before all forty.
            EXPECT_GT(from_hard_disk.files.size(), 10u);
            EXPECT_LT(from_hard_disk.files.size(), 40u);
        } else {
            EXPECT_EQ(from_hard_disk.files.size(), 40u);
        }
    }
}
