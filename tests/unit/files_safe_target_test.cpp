// What a target already holds is never written through, the set being read
// is never written over, and one target takes one run at a time: modules
// extracted over the real frame, volume set and stream into a scratch folder
// mounted as drive C:, with links, hard links and locks put in the way.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>

#include "files_test_module.h"

using namespace files_test;

namespace {

struct SafeTarget : ::testing::Test {
    ScratchDir scratch;
    fs::path at(const std::string& relative) const { return scratch.path / relative; }
    void SetUp() override {
        reset_run_state();
        ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
        ASSERT_EQ(platform_set_current("C:\\"), 0);
        fs::create_directories(at("PROG"));
        fs::create_directories(at("OUT"));
        fs::create_directories(at("ELSEWHERE/DIR"));
    }
    // Packs the stream as C:\PROG\SETUP.EXE and runs it with the target.
    int extract(const Bytes& stream, const std::string& target, std::string* printed) {
        pack_module(stream, at("PROG/SETUP.EXE"));
        return run_module("C:\\PROG\\SETUP.EXE", target, printed);
    }
};

// A host file with its contents, mode and modification time, to be found
// unchanged afterwards.
struct KeptFile {
    fs::path path;
    std::string contents;
    mode_t mode;
};

KeptFile make_kept_file(const fs::path& path, const std::string& contents, mode_t mode) {
    std::ofstream(path, std::ios::binary) << contents;
    chmod(path.c_str(), mode);
    struct timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    return KeptFile{path, contents, mode};
}

void expect_unchanged(const KeptFile& file) {
    SCOPED_TRACE(file.path.string());
    Bytes now = read_host_file(file.path);
    EXPECT_EQ(std::string(now.begin(), now.end()), file.contents);
    struct stat info;
    ASSERT_EQ(lstat(file.path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, file.mode);
    EXPECT_EQ(info.st_mtime, 946684800);
    char attribute = 0;
    EXPECT_EQ(lgetxattr(file.path.c_str(), "user.dos.attributes", &attribute, 1), -1);
}

// An entry the run wrote: a file of its own with the contents, no link.
void expect_own_file(const fs::path& path, const std::string& contents) {
    SCOPED_TRACE(path.string());
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_nlink, 1u);
    Bytes now = read_host_file(path);
    EXPECT_EQ(std::string(now.begin(), now.end()), contents);
}

}  // namespace

// A symbolic link at a file's name (to a file elsewhere, or to nothing) and a
// file with a second hard link are replaced by the file of the module; what
// they pointed to or shared keeps its bytes, mode, time and attributes.
TEST_F(SafeTarget, LinksAtFileNamesAreReplacedNotWrittenThrough) {
    KeptFile victim = make_kept_file(at("ELSEWHERE/VICTIM.TXT"), "victim", 0600);
    KeptFile partner = make_kept_file(at("ELSEWHERE/PARTNER.TXT"), "partner", 0644);
    fs::create_symlink("../ELSEWHERE/VICTIM.TXT", at("OUT/LINKED.TXT"));
    fs::create_symlink("../ELSEWHERE/CREATED.TXT", at("OUT/DANGLING.TXT"));
    fs::create_hard_link(partner.path, at("OUT/SHARED.TXT"));

    Bytes stream = module_start();
    append(stream, file_entry("LINKED.TXT", bytes_of("new one"), 0x27));
    append(stream, file_entry("DANGLING.TXT", bytes_of("new two")));
    append(stream, file_entry("SHARED.TXT", bytes_of("new three"), 0x01));
    std::string printed;
    ASSERT_EQ(extract(stream, "C:\\OUT", &printed), -1) << printed;

    expect_own_file(at("OUT/LINKED.TXT"), "new one");
    expect_own_file(at("OUT/DANGLING.TXT"), "new two");
    expect_own_file(at("OUT/SHARED.TXT"), "new three");
    uint8_t attributes = 0;
    ASSERT_EQ(platform_host_attributes(at("OUT/LINKED.TXT").c_str(), &attributes), 0);
    EXPECT_EQ(attributes, 0x27);
    expect_unchanged(victim);
    expect_unchanged(partner);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("ELSEWHERE/CREATED.TXT"))));
}

// A folder below the target that is a symbolic link is no folder: the folder
// maker stops naming it; past the ten levels it examines, the file cannot be
// opened. Nothing reaches the folder the link points to.
TEST_F(SafeTarget, AFolderLinkBelowTheTargetIsNoFolder) {
    fs::create_symlink("../ELSEWHERE/DIR", at("OUT/SUB"));
    Bytes stream = module_start();
    append(stream, file_entry("A.TXT", bytes_of("a")));
    append(stream, file_entry("SUB\\B.TXT", bytes_of("b")));
    std::string printed;
    EXPECT_EQ(extract(stream, "C:\\OUT", &printed), 1);
    EXPECT_NE(printed.find(formatted(MSG_MKDIR_FAILED, "C:\\OUT\\SUB")), std::string::npos) << printed;
    expect_own_file(at("OUT/A.TXT"), "a");
    EXPECT_TRUE(fs::is_empty(at("ELSEWHERE/DIR")));

    // The root entry, OUT and eight levels are examined; the ninth is a link.
    fs::create_directories(at("OUT/L1/L2/L3/L4/L5/L6/L7/L8"));
    fs::create_symlink(at("ELSEWHERE/DIR"), at("OUT/L1/L2/L3/L4/L5/L6/L7/L8/L9"));
    const std::string deep = "L1\\L2\\L3\\L4\\L5\\L6\\L7\\L8\\L9\\X.TXT";
    Bytes deep_stream = module_start();
    append(deep_stream, file_entry(deep, bytes_of("x")));
    reset_run_state();
    ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
    EXPECT_EQ(extract(deep_stream, "C:\\OUT", &printed), 1);
    EXPECT_NE(printed.find(formatted(MSG_CANNOT_OPEN, ("C:\\OUT\\" + deep).c_str())), std::string::npos)
        << printed;
    EXPECT_TRUE(fs::is_empty(at("ELSEWHERE/DIR")));
}

// The target the operator names may itself lie behind a link: that is their
// choice, and the files land where it leads.
TEST_F(SafeTarget, TheTargetItselfMayLieBehindALink) {
    fs::create_symlink("ELSEWHERE/DIR", at("VIA"));
    Bytes stream = module_start();
    append(stream, file_entry("SUB\\A.TXT", bytes_of("a")));
    std::string printed;
    ASSERT_EQ(extract(stream, "C:\\VIA", &printed), -1) << printed;
    expect_own_file(at("ELSEWHERE/DIR/SUB/A.TXT"), "a");
    reset_run_state();
    ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
    ASSERT_EQ(extract(stream, "C:\\VIA\\NEW", &printed), -1) << printed;
    expect_own_file(at("ELSEWHERE/DIR/NEW/SUB/A.TXT"), "a");
}

// A name that becomes a link after the file was written (as by someone racing
// the run) is neither appended to nor stamped through: the DOS services work
// on the entry itself.
TEST_F(SafeTarget, AppendingAndStampingNeverFollowALink) {
    KeptFile victim = make_kept_file(at("ELSEWHERE/VICTIM.TXT"), "victim", 0644);
    fs::create_symlink("../ELSEWHERE/VICTIM.TXT", at("OUT/LATE.TXT"));
    DosStream* appended = stream_open("C:\\OUT\\LATE.TXT", "a");
    EXPECT_EQ(appended, nullptr);
    if (appended != nullptr) stream_close(appended);
    int handle = dos_open_handle("C:\\OUT\\LATE.TXT", 2);
    EXPECT_EQ(handle, -1);
    if (handle >= 0) {
        dos_set_file_time(handle, 0x2A43, 0x20A3);
        dos_close_handle(handle);
    }
    EXPECT_EQ(dos_set_attributes("C:\\OUT\\LATE.TXT", DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN), -1);
    EXPECT_EQ(set_file_stamp("C:\\OUT\\LATE.TXT", 0x21, 0x2A43, 0x20A3), -1);
    expect_unchanged(victim);
}

// The files of the set the run reads are never written, under any name: the
// program file, a companion volume, a hard link to one inside the target,
// and the open debug log. Each is refused as a file that cannot be opened,
// before anything of it is written.
TEST_F(SafeTarget, TheSetBeingReadIsNeverWrittenOver) {
    struct Case {
        const char* name;       // the record that would overwrite it
        const char* target;
        const char* refused;    // the path the message names
        bool debug;
    } cases[] = {
        {"SETUP1.DAT", "C:\\PROG", "C:\\PROG\\SETUP1.DAT", false},
        {"setup.exe", "C:\\PROG", "C:\\PROG\\setup.exe", false},
        {"COPY.DAT", "C:\\OUT", "C:\\OUT\\COPY.DAT", false},
        {"SETUP.LOG", "C:\\PROG", "C:\\PROG\\SETUP.LOG", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_run_state();
        ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
        fs::remove_all(at("PROG"));
        fs::remove_all(at("OUT"));
        fs::create_directories(at("PROG"));
        fs::create_directories(at("OUT"));
        // The record comes first, while the set's second volume is still to be read.
        Bytes stream = module_start();
        append(stream, file_entry(c.name, bytes_of("overwritten")));
        append(stream, file_entry("BIG.BIN", pattern_bytes(60000, 9)));
        pack_module(stream, at("PROG/SETUP.EXE"), 30000);
        ASSERT_TRUE(fs::exists(at("PROG/SETUP1.DAT")));
        fs::create_hard_link(at("PROG/SETUP1.DAT"), at("OUT/COPY.DAT"));
        const Bytes program = read_host_file(at("PROG/SETUP.EXE"));
        const Bytes companion = read_host_file(at("PROG/SETUP1.DAT"));
        run.debug_on = c.debug ? 1 : 0;

        std::string printed;
        EXPECT_EQ(run_module("C:\\PROG\\SETUP.EXE", c.target, &printed), 1);
        EXPECT_NE(printed.find(formatted(MSG_CANNOT_OPEN, c.refused)), std::string::npos) << printed;
        EXPECT_EQ(read_host_file(at("PROG/SETUP.EXE")), program);
        EXPECT_EQ(read_host_file(at("PROG/SETUP1.DAT")), companion);
        EXPECT_EQ(fs::hard_link_count(at("PROG/SETUP1.DAT")), 2u);
        if (c.debug) {
            Bytes log = read_host_file(at("PROG/SETUP.LOG"));
            EXPECT_EQ(std::string(log.begin(), log.end()).find("overwritten"), std::string::npos);
        }
    }
}

// A folder that another run is writing into turns this run away before it
// writes anything there: one English line on standard error and status 1.
TEST_F(SafeTarget, AFolderAnotherRunHoldsIsRefusedAtOnce) {
    int held = open(at("OUT").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    Bytes stream = module_start();
    append(stream, file_entry("SUB\\A.TXT", bytes_of("a")));
    append(stream, file_entry("B.TXT", bytes_of("b")));
    std::string printed;
    ::testing::internal::CaptureStderr();
    int status = extract(stream, "C:\\OUT", &printed);
    std::string errors = ::testing::internal::GetCapturedStderr();
    close(held);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(fs::is_empty(at("OUT")));
    EXPECT_NE(errors.find(at("OUT").string() + " is being written by another run"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;

    // Once it is free, the folder is the next run's, and held while it writes.
    reset_run_state();
    ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
    ASSERT_EQ(extract(stream, "C:\\OUT", &printed), -1) << printed;
    expect_own_file(at("OUT/SUB/A.TXT"), "a");
    held = open(at("OUT").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), -1);
    platform_reset();
    EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    close(held);
}

// A diskette image that another run writes is refused when it is put into
// the drive; a write-protected one, which nothing writes, is not locked.
TEST_F(SafeTarget, ADisketteImageAnotherRunHoldsIsRefusedAtOnce) {
    const fs::path image = at("DISK.IMG");
    std::ofstream(image, std::ios::binary) << std::string(1474560, '\0');
    int held = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    ::testing::internal::CaptureStderr();
    int status = exit_status_of([&] { platform_set_floppy(0, image.c_str()); });
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(errors.find(image.string() + " is being written by another run"), std::string::npos) << errors;
    chmod(image.c_str(), 0444);
    EXPECT_EQ(platform_set_floppy(0, image.c_str()), 0);
    close(held);

    // The same image in both drives, and put in again, is this run's own.
    chmod(image.c_str(), 0644);
    ASSERT_EQ(platform_set_floppy(0, image.c_str()), 0);
    EXPECT_EQ(platform_set_floppy(1, image.c_str()), 0);
    EXPECT_EQ(platform_set_floppy(0, image.c_str()), 0);
    held = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), -1);
    platform_reset();
    EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    close(held);
}
