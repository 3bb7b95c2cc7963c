// Damaged and hostile file records: every one stops the run with status 1
// before anything of its file is written, and nothing lands outside the target.
#include "files_test_module.h"

using namespace files_test;

namespace {

struct HostileRecords : ::testing::Test {
    ScratchDir scratch;
    void SetUp() override { fs::create_directories(scratch.path / "PROG"); }

    // Runs a module whose stream is a good file and then tail, with the target
    // C:\BOX\OUT, so that a name escaping by one or two levels would show in
    // BOX or in the scratch folder.
    void expect_refused(const Bytes& tail, MessageId message = MSG_DATA_FORMAT_ERROR) {
        reset_run_state();
        ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
        ASSERT_EQ(platform_set_current("C:\\"), 0);
        fs::remove_all(scratch.path / "BOX");
        fs::create_directories(scratch.path / "BOX");
        Bytes stream = module_start();
        append(stream, file_entry("GOOD.TXT", bytes_of("good")));
        append(stream, tail);
        pack_module(stream, scratch.path / "PROG" / "SETUP.EXE");
        auto before = tree_of(scratch.path);

        std::string printed;
        EXPECT_EQ(run_module("C:\\PROG\\SETUP.EXE", "C:\\BOX\\OUT", &printed), 1);
        std::string error_line = std::string(": ") + msg(message);
        EXPECT_NE(printed.find(error_line), std::string::npos) << printed;

        auto after = tree_of(scratch.path);
        before["BOX/OUT"] = -1;
        before["BOX/OUT/GOOD.TXT"] = 4;
        EXPECT_EQ(after, before);
    }
};

}  // namespace

TEST_F(HostileRecords, NamesThatLeaveTheTargetOrBreakDosRules) {
    const std::string names[] = {
        "\\EVIL.TXT",             // absolute
        "\\\\EVIL.TXT",
        "C:EVIL.TXT",             // a drive
        "C:\\EVIL.TXT",
        "SUB\\C:EVIL.TXT",        // ":" anywhere
        "..\\EVIL.TXT",           // up one level
        "..\\..\\EVIL.TXT",
        "SUB\\..\\..\\EVIL.TXT",
        "..",
        ".",
        ".\\EVIL.TXT",
        "SUB\\.\\EVIL.TXT",
        "\x95\x5c\\..\\..\\EVIL.TXT",  // "表" then up: the 5Ch byte hides no separator
        "SUB\\\\EVIL.TXT",        // an empty component
        "SUB\\",                  // a trailing separator
        "",                       // no name at all
        "..\\",
        "SUB/../../EVIL.TXT",     // "/" is no DOS name byte
        "/EVIL.TXT",
        "EVIL<.TXT", "EVIL>.TXT", "EVIL\".TXT", "EVIL|.TXT", "EVIL?.TXT", "EVIL*.TXT",
        "EVIL\x01.TXT", "EVIL\x1f.TXT", "\t",
        "EVIL\x81",               // a lead byte without its second byte
        "\x81/..\\EVIL.TXT",      // a lead byte before a byte that cannot follow it
        "\x81\x20" "EVIL.TXT",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE("name \"" + name + "\"");
        expect_refused(file_entry(name, bytes_of("evil")));
    }
}

TEST_F(HostileRecords, DamagedRecordHeaders) {
    Bytes no_zero = record_header("ABCD.TXT", 4);
    no_zero[0] = static_cast<uint8_t>(no_zero[0] - 1);  // L ends before the name's zero byte
    no_zero.pop_back();
    append(no_zero, {'X', 0, 'e', 'v', 'i', 'l'});
    Bytes negative = record_header("NEG.TXT", -1);
    Bytes cut_header = record_header("CUT.TXT", 4);
    cut_header.resize(10);
    struct Case {
        const char* what;
        Bytes tail;
    } cases[] = {
        {"L = 0", {0}},
        {"L = 13", {13, 0x20, 4, 0, 0, 0, 0x43, 0x2A, 0xA3, 0x20, 0, 0, 0, 0, 'e', 'v', 'i', 'l'}},
        {"no zero byte inside L", no_zero},
        {"negative size", negative},
        {"stream ends after L", {30}},
        {"stream ends inside the header", cut_header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(c.tail);
    }
}

TEST_F(HostileRecords, DamagedModuleHeaderStopsBeforeAnyFile) {
    struct Case {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"no header flag", {RUN_MODE_MODULE}},
        {"half a header flag", {RUN_MODE_MODULE, 1}},
        {"no table count", {RUN_MODE_MODULE, 1, 0}},
        {"table cut short", {RUN_MODE_MODULE, 1, 0, 2, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_run_state();
        ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
        pack_module(c.stream, scratch.path / "PROG" / "SETUP.EXE");
        std::string printed;
        EXPECT_EQ(run_module("C:\\PROG\\SETUP.EXE", "C:\\OUT", &printed), 1);
        EXPECT_NE(printed.find(msg(MSG_DATA_FORMAT_ERROR)), std::string::npos) << printed;
        EXPECT_FALSE(fs::exists(scratch.path / "OUT"));
    }
}

TEST_F(HostileRecords, StreamEndingRightAfterAFileEndsNormally) {
    reset_run_state();
    ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
    Bytes stream = module_start();
    append(stream, file_entry("LAST.TXT", bytes_of("last")));
    pack_module(stream, scratch.path / "PROG" / "SETUP.EXE");
    std::string printed;
    EXPECT_EQ(run_module("C:\\PROG\\SETUP.EXE", "C:\\OUT", &printed), -1) << printed;
    EXPECT_EQ(read_host_file(scratch.path / "OUT" / "LAST.TXT"), bytes_of("last"));
}
