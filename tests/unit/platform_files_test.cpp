// File services over host files: find first, handles with date and time,
// attributes kept in permission bits and the extended attribute, byte
// streams, and the diskfull fault.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::string read_host_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The descriptors of this process that are open on host_path.
std::vector<int> descriptors_open_on(const fs::path& host_path) {
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target == host_path) found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
}

// The whole of a host file as read through a fresh "rb" stream.
std::string read_through_stream(const char* dos_path) {
    DosStream* stream = stream_open(dos_path, "rb");
    if (stream == nullptr) return "(not opened)";
    char buffer[64] = {};
    uint32_t got = stream_read(stream, buffer, sizeof buffer - 1);
    stream_close(stream);
    return std::string(buffer, got);
}

// Puts a new file in place of path, as an operator copying over it would:
// another file under the same name.
void replace_host_file(const fs::path& path, const std::string& contents) {
    fs::path fresh = path;
    fresh += ".new";
    std::ofstream(fresh, std::ios::binary) << contents;
    fs::rename(fresh, path);
}

bool host_has_user_xattrs(const fs::path& path) {
    uint8_t probe = 0;
    return setxattr(path.c_str(), "user.reprodisk.probe", &probe, 1, 0) == 0;
}

class PlatformFiles : public ::testing::Test {
protected:
    ScratchDir scratch;
    void SetUp() override {
        reset_run_state();
        std::ofstream(scratch.path / "FILE.BIN", std::ios::binary) << "0123456789";
        fs::create_directories(scratch.path / "DIR");
        ASSERT_EQ(platform_mount('A', scratch.str().c_str()), 0);
    }
    fs::path at(const char* name) const { return scratch.path / name; }
};

TEST_F(PlatformFiles, FindFirstGivesSizeAndHidesDirectoriesWithoutTheirBit) {
    DosFindResult found = {};
    ASSERT_EQ(dos_find_first("A:\\FILE.BIN", 0x07, &found), 0);
    EXPECT_EQ(found.size, 10u);
    EXPECT_EQ(found.attributes & DOS_ATTR_READ_ONLY, 0);
    EXPECT_EQ(dos_find_first("A:\\DIR", 0x07, &found), -1);
    ASSERT_EQ(dos_find_first("A:\\DIR", 0x17, &found), 0);
    EXPECT_NE(found.attributes & DOS_ATTR_DIRECTORY, 0);
    EXPECT_EQ(dos_find_first("A:\\NONE.BIN", 0x07, &found), -1);
    EXPECT_EQ(dos_find_first("A:\\", 0x17, &found), -1);
}

TEST_F(PlatformFiles, HandleSetsTheDosDateAndTimeInLocalTime) {
    int handle = dos_open_handle("A:\\FILE.BIN", 2);
    ASSERT_GE(handle, 0);
    // 1994-03-15 13:45:58: date (14 << 9 | 3 << 5 | 15), time (13 << 11 | 45 << 5 | 29).
    ASSERT_EQ(dos_set_file_time(handle, (uint16_t)(14 << 9 | 3 << 5 | 15), (uint16_t)(13 << 11 | 45 << 5 | 29)), 0);
    EXPECT_EQ(dos_close_handle(handle), 0);
    EXPECT_EQ(dos_close_handle(handle), -1);
    EXPECT_EQ(dos_set_file_time(handle, 0, 0), -1);

    struct stat info;
    ASSERT_EQ(stat(at("FILE.BIN").c_str(), &info), 0);
    struct tm local;
    localtime_r(&info.st_mtime, &local);
    EXPECT_EQ(local.tm_year, 94);
    EXPECT_EQ(local.tm_mon, 2);
    EXPECT_EQ(local.tm_mday, 15);
    EXPECT_EQ(local.tm_hour, 13);
    EXPECT_EQ(local.tm_min, 45);
    EXPECT_EQ(local.tm_sec, 58);

    EXPECT_EQ(dos_open_handle("A:\\NONE.BIN", 2), -1);
    EXPECT_EQ(dos_open_handle("A:\\DIR", 0), -1);
    EXPECT_EQ(dos_open_handle("A:\\FILE.BIN", 3), -1);
}

TEST_F(PlatformFiles, ReadOnlyRoundTripsThroughTheWriteBitsAndRefusesWriting) {
    ASSERT_EQ(dos_set_attributes("A:\\FILE.BIN", DOS_ATTR_READ_ONLY | DOS_ATTR_ARCHIVE), 0);
    struct stat info;
    ASSERT_EQ(stat(at("FILE.BIN").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u);
    uint8_t attributes = 0;
    ASSERT_EQ(platform_host_attributes(at("FILE.BIN").c_str(), &attributes), 0);
    EXPECT_NE(attributes & DOS_ATTR_READ_ONLY, 0);

    // Even a process that may write anything (tests run as root) is refused.
    EXPECT_EQ(dos_open_handle("A:\\FILE.BIN", 2), -1);
    EXPECT_EQ(dos_open_handle("A:\\FILE.BIN", 1), -1);
    int handle = dos_open_handle("A:\\FILE.BIN", 0);
    EXPECT_GE(handle, 0);
    dos_close_handle(handle);
    EXPECT_EQ(stream_open("A:\\FILE.BIN", "wb"), nullptr);
    EXPECT_EQ(stream_open("A:\\FILE.BIN", "a"), nullptr);
    EXPECT_EQ(read_host_file(at("FILE.BIN")), "0123456789");

    ASSERT_EQ(dos_set_attributes("A:\\FILE.BIN", 0), 0);
    ASSERT_EQ(stat(at("FILE.BIN").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
    handle = dos_open_handle("A:\\FILE.BIN", 2);
    EXPECT_GE(handle, 0);
    dos_close_handle(handle);
}

TEST_F(PlatformFiles, HiddenSystemArchiveKeptInTheExtendedAttribute) {
    if (!host_has_user_xattrs(at("FILE.BIN"))) SKIP_UNLESS_CI("no user extended attributes here");
    const uint8_t bytes[] = {DOS_ATTR_HIDDEN, DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE,
                             DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE, 0};
    for (uint8_t wanted : bytes) {
        ASSERT_EQ(dos_set_attributes("A:\\FILE.BIN", wanted), 0) << int(wanted);
        uint8_t stored = 0xFF;
        ASSERT_EQ(getxattr(at("FILE.BIN").c_str(), "user.dos.attributes", &stored, 1), 1);
        EXPECT_EQ(stored, wanted);
        uint8_t attributes = 0;
        ASSERT_EQ(platform_host_attributes(at("FILE.BIN").c_str(), &attributes), 0);
        EXPECT_EQ(attributes, wanted);
    }
    // A hidden or system file shows only when the mask asks for it.
    ASSERT_EQ(dos_set_attributes("A:\\FILE.BIN", DOS_ATTR_HIDDEN), 0);
    DosFindResult found;
    EXPECT_EQ(dos_find_first("A:\\FILE.BIN", 0x00, &found), -1);
    EXPECT_EQ(dos_find_first("A:\\FILE.BIN", 0x07, &found), 0);
}

TEST_F(PlatformFiles, SetAttributesRefusesDirectoryAndVolumeBitsAndMissingFiles) {
    EXPECT_EQ(dos_set_attributes("A:\\FILE.BIN", DOS_ATTR_DIRECTORY), -1);
    EXPECT_EQ(dos_set_attributes("A:\\FILE.BIN", DOS_ATTR_VOLUME), -1);
    EXPECT_EQ(dos_set_attributes("A:\\NONE.BIN", 0), -1);
    EXPECT_EQ(dos_set_attributes("B:\\FILE.BIN", 0), -1);
}

TEST_F(PlatformFiles, StreamsReadWriteSeekAndAppend) {
    DosStream* stream = stream_open("A:\\NEW.BIN", "rb");
    EXPECT_EQ(stream, nullptr);
    stream = stream_open("A:\\NEW.BIN", "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream_write(stream, "hello", 5), 5u);
    EXPECT_EQ(stream_close(stream), 0);
    EXPECT_EQ(stream_close(stream), -1);
    stream = stream_open("A:\\new.bin", "ab");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream_write(stream, " world", 6), 6u);
    stream_close(stream);
    EXPECT_EQ(read_host_file(at("NEW.BIN")), "hello world");
    // A text stream's line end on Linux is "\n": its bytes go out unchanged.
    stream = stream_open("A:\\LOG.TXT", "a");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream_write(stream, "one\n", 4), 4u);
    stream_close(stream);
    EXPECT_EQ(read_host_file(at("LOG.TXT")), "one\n");

    stream = stream_open("A:\\NEW.BIN", "rb");
    ASSERT_NE(stream, nullptr);
    char buffer[32] = {};
    ASSERT_EQ(stream_seek(stream, 6), 0);
    EXPECT_EQ(stream_read(stream, buffer, sizeof buffer), 5u);  // short at the end
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(stream_write(stream, "x", 1), 0u);  // opened for reading
    stream_close(stream);

    EXPECT_EQ(stream_open("A:\\DIR", "rb"), nullptr);
    EXPECT_EQ(stream_open("A:\\DIR\\NUL", "wb"), nullptr);
    EXPECT_EQ(stream_open("A:\\NEW.BIN", "r+"), nullptr);
    EXPECT_EQ(stream_open("A:\\NONE\\X.BIN", "wb"), nullptr);
}

// A file read through a stream and closed is held open by nothing of the
// program's once the operator may be asked for something or the world it
// reads changes; and a file put in its place is read anew in any case.
// A file just written is stamped through its handle and given its
// attributes by path, whatever the name holds by then: the same file, another
// one put in its place, or one that another name shares (refused). Nothing
// of it stays open once the console shows something.
TEST_F(PlatformFiles, TheFileJustWrittenIsStampedAsItsNameHoldsIt) {
    const uint16_t date = 14 << 9 | 3 << 5 | 15, time = 13 << 11 | 45 << 5 | 29;
    auto write_file = [](const char* path, const char* bytes) {
        DosStream* file = stream_open(path, "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(stream_write(file, bytes, (uint32_t)strlen(bytes)), strlen(bytes));
        stream_close(file);
    };
    auto stamp = [&](const char* path, uint8_t attributes) {
        int handle = dos_open_handle(path, 2);
        if (handle < 0) return -1;
        int result = dos_set_file_time(handle, date, time);
        if (dos_close_handle(handle) != 0) result = -1;
        if (result == 0) result = dos_set_attributes(path, attributes);
        return result;
    };
    auto stamped_year = [&](const char* name) {
        struct stat info;
        if (stat(at(name).c_str(), &info) != 0) return -1;
        struct tm local;
        localtime_r(&info.st_mtime, &local);
        return local.tm_year;
    };
    const bool xattrs = host_has_user_xattrs(at("FILE.BIN"));

    write_file("A:\\NEW.BIN", "data");
    ASSERT_EQ(stamp("A:\\NEW.BIN", DOS_ATTR_ARCHIVE), 0);
    EXPECT_EQ(stamped_year("NEW.BIN"), 94);
    uint8_t attributes = 0xFF;
    ASSERT_EQ(platform_host_attributes(at("NEW.BIN").c_str(), &attributes), 0);
    EXPECT_EQ(attributes, xattrs ? DOS_ATTR_ARCHIVE : 0);
    console_write("");
    EXPECT_TRUE(descriptors_open_on(fs::canonical(at("NEW.BIN"))).empty());

    // Another file put at the name between the writing and the stamp.
    write_file("A:\\NEW.BIN", "data");
    replace_host_file(at("NEW.BIN"), "other");
    ASSERT_EQ(stamp("A:\\NEW.BIN", DOS_ATTR_READ_ONLY), 0);
    EXPECT_EQ(read_host_file(at("NEW.BIN")), "other");
    EXPECT_EQ(stamped_year("NEW.BIN"), 94);
    ASSERT_EQ(platform_host_attributes(at("NEW.BIN").c_str(), &attributes), 0);
    EXPECT_EQ(attributes, DOS_ATTR_READ_ONLY);
    ASSERT_EQ(dos_set_attributes("A:\\NEW.BIN", 0), 0);

    // A file that had attributes of its own, written over in place, keeps
    // none of them.
    if (xattrs) {
        ASSERT_EQ(dos_set_attributes("A:\\FILE.BIN", DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM), 0);
        write_file("A:\\FILE.BIN", "new");
        ASSERT_EQ(stamp("A:\\FILE.BIN", 0), 0);
        ASSERT_EQ(platform_host_attributes(at("FILE.BIN").c_str(), &attributes), 0);
        EXPECT_EQ(attributes, 0);
    }

    // A second name given to the file meanwhile: nothing is changed through it.
    write_file("A:\\NEW.BIN", "data");
    fs::create_hard_link(at("NEW.BIN"), at("SHARED.BIN"));
    EXPECT_EQ(dos_open_handle("A:\\NEW.BIN", 2), -1);
    EXPECT_EQ(dos_set_attributes("A:\\NEW.BIN", DOS_ATTR_READ_ONLY), -1);
    EXPECT_NE(stamped_year("SHARED.BIN"), 94);
    struct stat info;
    ASSERT_EQ(stat(at("SHARED.BIN").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

TEST_F(PlatformFiles, ReadingLeavesNoFileOpenWhenTheOperatorIsAsked) {
    const std::vector<std::pair<const char*, std::function<void()>>> events = {
        {"text on the console", [] { console_write(""); }},
        {"diskette prompt", [] { bios_diskette_prompted(0); }},
        {"answer at the console",
         [] {
             console_use_input("y\n");
             char answer[8];
             console_read_line(answer, sizeof answer);
             console_use_input(nullptr);
         }},
        {"mount", [this] { platform_mount('A', scratch.str().c_str()); }},
        {"current directory", [] { platform_set_current("A:\\DIR"); }},
        {"attributes", [] { dos_set_attributes("A:\\VOL.BIN", DOS_ATTR_ARCHIVE); }},
        {"reset", [this] {
             platform_reset();
             platform_mount('A', scratch.str().c_str());
         }},
    };
    int round = 0;
    for (const auto& [name, event] : events) {
        std::string before = "before " + std::to_string(round);
        std::string after = "after " + std::to_string(round++);
        replace_host_file(at("VOL.BIN"), before);
        const fs::path volume = fs::canonical(at("VOL.BIN"));
        ASSERT_EQ(read_through_stream("A:\\VOL.BIN"), before) << name;
        event();
        EXPECT_TRUE(descriptors_open_on(volume).empty()) << name;
        replace_host_file(at("VOL.BIN"), after);
        EXPECT_EQ(read_through_stream("A:\\VOL.BIN"), after) << name;
    }
    fs::remove(at("VOL.BIN"));
    EXPECT_EQ(read_through_stream("A:\\VOL.BIN"), "(not opened)");
}

// On a hard disk the volume read last stays open underneath while the
// console shows text, and is still taken only while its name holds it.
TEST_F(PlatformFiles, TextOnTheConsoleKeepsAHardDiskVolumeAsItsNameHoldsIt) {
    ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
    replace_host_file(at("VOL.BIN"), "before");
    const fs::path volume = fs::canonical(at("VOL.BIN"));
    ASSERT_EQ(read_through_stream("C:\\VOL.BIN"), "before");
    console_write("");
    EXPECT_FALSE(descriptors_open_on(volume).empty());
    replace_host_file(at("VOL.BIN"), "after");
    EXPECT_EQ(read_through_stream("C:\\VOL.BIN"), "after");
    fs::remove(at("VOL.BIN"));
    EXPECT_EQ(read_through_stream("C:\\VOL.BIN"), "(not opened)");
}

// What the program writes to a file it has read is what it reads back, the
// file is never inherited by a program started from this one, and nothing of
// it stays open after the process end.
TEST_F(PlatformFiles, ReadingStreamsLeaveNothingOpenBehindThem) {
    const fs::path volume = fs::canonical(at("FILE.BIN"));
    EXPECT_EQ(read_through_stream("A:\\FILE.BIN"), "0123456789");
    for (int fd : descriptors_open_on(volume)) {
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
    DosStream* file = stream_open("A:\\FILE.BIN", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(stream_write(file, "new", 3), 3u);
    stream_close(file);
    EXPECT_EQ(read_through_stream("A:\\FILE.BIN"), "new");

    EXPECT_EQ(exit_status_of([] { platform_exit(0); }), 0);
    EXPECT_TRUE(descriptors_open_on(volume).empty());
}

// Small reads come out of a window read ahead of them: every byte at its own
// position across the window's end, a short read at the file's end, and the
// file as it is now once the operator has answered.
TEST_F(PlatformFiles, SmallReadsGiveTheFileAsItIs) {
    std::string contents(100000, '\0');
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = char(i * 7 + i / 251);
    std::ofstream(at("BIG.BIN"), std::ios::binary) << contents;
    auto read_at = [](uint32_t position, uint32_t count) {
        DosStream* stream = stream_open("A:\\BIG.BIN", "rb");
        std::string got(count, '\0');
        uint32_t n = 0;
        if (stream != nullptr && stream_seek(stream, position) == 0) n = stream_read(stream, got.data(), count);
        if (stream != nullptr) stream_close(stream);
        got.resize(n);
        return got;
    };
    const uint32_t pieces[][2] = {{0, 2},     {2, 16384}, {16386, 4}, {65530, 10},
                                  {70000, 30000}, {99995, 10}, {3, 1}};
    for (const auto& piece : pieces) {
        SCOPED_TRACE(piece[0]);
        uint32_t end = std::min<uint32_t>(piece[0] + piece[1], contents.size());
        EXPECT_EQ(read_at(piece[0], piece[1]), contents.substr(piece[0], end - piece[0]));
    }
    EXPECT_EQ(read_at(100000, 4), "");

    {
        std::fstream in_place(at("BIG.BIN"), std::ios::binary | std::ios::in | std::ios::out);
        in_place.seekp(10);
        in_place << "CHANGED";
    }
    console_use_input("\n");
    char answer[8];
    console_read_line(answer, sizeof answer);
    console_use_input(nullptr);
    EXPECT_EQ(read_at(10, 7), "CHANGED");
}

// The host's reason is kept with the file for the tool's messages, until the
// next failure or reset.
TEST_F(PlatformFiles, TheLastHostFailureNamesTheFileAndTheReason) {
    char host_path[4096] = "";
    EXPECT_EQ(platform_last_failure(host_path, sizeof host_path), 0);
    fs::create_directories(at("FOLDER"));
    EXPECT_EQ(stream_open("A:\\FOLDER", "wb"), nullptr);
    EXPECT_EQ(platform_last_failure(host_path, sizeof host_path), EISDIR);
    EXPECT_EQ(fs::path(host_path), fs::canonical(at("FOLDER")));
    EXPECT_EQ(dos_make_directory("A:\\FOLDER"), -1);
    EXPECT_EQ(platform_last_failure(host_path, sizeof host_path), EEXIST);
    EXPECT_EQ(stream_open("A:\\NONE\\X.BIN", "wb"), nullptr);  // no folder: the host was not asked
    EXPECT_EQ(platform_last_failure(host_path, sizeof host_path), EEXIST);
    platform_reset();
    EXPECT_EQ(platform_last_failure(host_path, sizeof host_path), 0);
}

TEST_F(PlatformFiles, ExitClosesEveryOpenStream) {
    DosStream* stream = stream_open("A:\\LOG.TXT", "a");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(exit_status_of([] { platform_exit(1); }), 1);
    EXPECT_EQ(stream_write(stream, "x", 1), 0u);  // closed
    EXPECT_EQ(stream_close(stream), -1);
}

// A stop ends the innermost stoppable call only; the one around it goes on,
// and a stop after it ends the outer one.
static int stops_seen = 0;
static void stop_inside_then_outside(void*) {
    stops_seen = platform_run_stoppable([](void*) { platform_exit(3); }, nullptr);
    platform_exit(stops_seen + 1);
}

TEST_F(PlatformFiles, StopEndsTheInnermostStoppableCall) {
    EXPECT_EQ(platform_run_stoppable(stop_inside_then_outside, nullptr), 4);
    EXPECT_EQ(stops_seen, 3);
    EXPECT_EQ(exit_status_of([] {}), -1);
}

TEST_F(PlatformFiles, DiskfullStoresWhatFitsThenNothing) {
    ASSERT_EQ(platform_add_fault("diskfull:7"), 0);
    DosStream* first = stream_open("A:\\ONE.BIN", "wb");
    DosStream* second = stream_open("A:\\TWO.BIN", "wb");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(stream_write(first, "abcd", 4), 4u);
    EXPECT_EQ(stream_write(second, "efgh", 4), 3u);  // counted over all files
    EXPECT_EQ(stream_write(first, "ijkl", 4), 0u);
    stream_close(first);
    stream_close(second);
    EXPECT_EQ(read_host_file(at("ONE.BIN")), "abcd");
    EXPECT_EQ(read_host_file(at("TWO.BIN")), "efg");
    char host_path[4096];
    EXPECT_EQ(platform_last_failure(host_path, sizeof host_path), ENOSPC);  // the fault is a full disk
    EXPECT_EQ(fs::path(host_path), fs::canonical(at("ONE.BIN")));

    for (const char* bad : {"diskfull:", "diskfull:x", "diskfull:-1", "diskfull:5k"}) {
        EXPECT_EQ(platform_add_fault(bad), -1) << bad;
    }
}

}  // namespace
