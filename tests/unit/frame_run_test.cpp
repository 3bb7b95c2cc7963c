// The run sequence: what argument 0 gives the run, the start on the console,
// the usage at the start of a run, the error stop and the exit.
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The expected outputs concatenate banner and title, so each test compares the whole captured
// output and not a substring of it.
const std::string banner = "reprodisk 1.0.0 - diskette and module reproduction\n";
// to_cp932 is used because the program prints code page 932 bytes, and the comparison is byte for
// byte.
const std::string title = to_cp932("(ディスケット/モジュール再生プログラム　バージョン 1.00D)\n");

// One argv[0] with the directory, name and drive that begin_run derives from it; contents_a and
// contents_b are the values expected in drive_contents[0] and [1].
struct ProgramPathCase {
    const char* argument0;
    const char* dir;
    const char* name;
    // Counted from zero: A is 0, C is 2.
    uint8_t drive;
    uint8_t contents_a, contents_b;
};

TEST(FrameRun, ArgumentZeroGivesDirectoryNameDriveAndDiskette) {
    // Traced: "b:\\pkg\\setup.exe" gives dir "B:\\pkg\\" with the letter uppercased and the rest
    // kept, name "setup" without the extension, drive 1, and '0' in drive_contents[1].
    // "D:SETUP.V1.EXE" loses only its last extension. In these cases '0' appears only for a
    // program on A or B.
    const ProgramPathCase cases[] = {
        {"A:\\SETUP.EXE", "A:\\", "SETUP", 0, '0', 0},
        {"b:\\pkg\\setup.exe", "B:\\pkg\\", "setup", 1, 0, '0'},
        {"C:\\DOS\\INSTALL", "C:\\DOS\\", "INSTALL", 2, 0, 0},
        {"SETUP.EXE", "", "SETUP", 2, 0, 0},  // no drive: the current one, C after reset
        {"D:SETUP.V1.EXE", "D:", "SETUP.V1", 3, 0, 0},
        // 表 is 95h 5Ch: its second byte is no separator.
        {"A:\\DIR\\\x95\x5c.EXE", "A:\\DIR\\", "\x95\x5c", 0, '0', 0},
        {"A:\\\x95\x5c\\X.EXE", "A:\\\x95\x5c\\", "X", 0, '0', 0},
    };
    for (const ProgramPathCase& c : cases) {
        SCOPED_TRACE(c.argument0);
        // Reset before each case, so that drive contents and paths from the previous case cannot
        // carry over.
        reset_run_state();
        testing::internal::CaptureStdout();
        begin_run(c.argument0);
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_STREQ(run.program_path, c.argument0);
        EXPECT_STREQ(run.program_dir, c.dir);
        EXPECT_STREQ(run.program_name, c.name);
        // Without a drive, the current one: C after a reset on Linux, the
        // process's own on Windows.
        bool has_drive = c.argument0[0] != '\0' && c.argument0[1] == ':';
        // The expected drive is only compared as given when argument0 names one.
        EXPECT_EQ(run.program_drive, has_drive ? c.drive : dos_current_drive());
        EXPECT_EQ(run.drive_contents[0], c.contents_a);
        EXPECT_EQ(run.drive_contents[1], c.contents_b);
        EXPECT_STREQ(run.version_text, "1.00D");
        // Banner and title only: the processed-on line goes to the log alone.
        EXPECT_EQ(output, banner + title);
    }
}

// The exit status and every byte printed by one run_program call.
struct Outcome {
    int status;
    std::string output;
};

// The arguments are taken by value so that the char pointers in argv point into strings this
// function owns until run_program has finished with them.
Outcome run_with(std::vector<std::string> arguments) {
    reset_run_state();
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    // The status comes from exit_status_of and not from a return value of run_program.
    int status = exit_status_of([&] { run_program((int)argv.size(), argv.data()); });
    return {status, testing::internal::GetCapturedStdout()};
}

// "SETUP" in the usage line is the program name taken from argv[0], C:\\SETUP.EXE.
const std::string usage_of_setup = "Syntax: \n   SETUP  target\n" +
    to_cp932("targetには、a: または b: を指定してください。\n"
             "モジュールの再生の場合は、a:, b: またはディレクトリーを指定してください。\n");

TEST(FrameRun, UsageWithoutArgumentsOrAQuestionMarkFirst) {
    // A first argument that begins with "?" brings the usage, whatever follows it, even an option
    // that would otherwise be refused.
    const std::vector<std::vector<std::string>> cases = {
        {"C:\\SETUP.EXE"},
        {"C:\\SETUP.EXE", "?"},
        {"C:\\SETUP.EXE", "?a:", "b:", "/BAD"},  // whatever follows
    };
    for (const auto& arguments : cases) {
        Outcome outcome = run_with(arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, banner + title + usage_of_setup);
    }
}

TEST(FrameRun, StopShowsTheErrorLineAndEndsWithOne) {
    reset_run_state();
    testing::internal::CaptureStdout();
    begin_run("C:\\PKG\\INSTALL.EXE");
    testing::internal::GetCapturedStdout();
    // A recorded failure keeps its entry; its text reaches the screen
    // unchanged, "%" included.
    testing::internal::CaptureStdout();
    // The "%s" inside the file name checks that the name is inserted as data and never read as a
    // format.
    int status = exit_status_of([] { stop_with_error(MSG_FILE_NOT_FOUND, "C:\\PKG\\100%s.DAT"); });
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(run.error_id, MSG_FILE_NOT_FOUND);
    std::string text = to_cp932("ファイル ") + "C:\\PKG\\100%s.DAT" + to_cp932(" がみつかりません\n");
    // The error line is prefixed with the program name taken at begin_run, "INSTALL", and ": ".
    EXPECT_EQ(output, "INSTALL: " + text);
}

TEST(FrameRun, RecordedFailureReturnsMinusOneWithItsEntry) {
    reset_run_state();
    EXPECT_EQ(run.error_id, MSG_NONE);
    // record_error returns -1 so a caller can return its result directly. With nullptr the buffer
    // holds the catalogue text unchanged.
    EXPECT_EQ(record_error(MSG_CRC_ERROR, nullptr), -1);
    EXPECT_EQ(run.error_id, MSG_CRC_ERROR);
    EXPECT_STREQ(run.message_buffer, msg(MSG_CRC_ERROR));
    // A second record overwrites both the id and the message buffer.
    EXPECT_EQ(record_error(MSG_CANNOT_OPEN, "A:\\X"), -1);
    EXPECT_EQ(run.error_id, MSG_CANNOT_OPEN);
    EXPECT_EQ(run.message_buffer, to_cp932("ファイル A:\\X をオープンできません\n"));
}

TEST(FrameRun, NoMemoryForTheWorkingBufferStopsAtSetUp) {
    reset_run_state();
    testing::internal::CaptureStdout();
    begin_run("C:\\SETUP.EXE");
    testing::internal::GetCapturedStdout();
    // A budget of 1000 bytes leaves no room for the working buffer, so set_up_run stops with
    // MSG_NO_MEMORY.
    platform_set_memory_budget(1000);
    testing::internal::CaptureStdout();
    int status = exit_status_of([] { set_up_run(); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(run.error_id, MSG_NO_MEMORY);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SETUP: " + to_cp932("メモリーが足りないため処理を中断しました\n"));
}

TEST(FrameRun, ExitReleasesTheWorkingBuffer) {
    reset_run_state();
    // Free memory is compared before the allocation and after exit_program, to show that the
    // buffer is given back as well as the pointer cleared.
    uint32_t free_at_start = memory_available();
    run.data_buffer = (uint8_t*)memory_allocate(DATA_BUFFER_SIZE);
    ASSERT_NE(run.data_buffer, nullptr);
    EXPECT_EQ(exit_status_of([] { exit_program(0); }), 0);
    EXPECT_EQ(run.data_buffer, nullptr);
    EXPECT_EQ(memory_available(), free_at_start);
}

TEST(FrameRun, ClearingLineIsSeventyThreeBlanksAndAReturn) {
    reset_run_state();
    testing::internal::CaptureStdout();
    print_clearing_line();
    // A carriage return and no newline: the cursor goes back to the start of the same line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(73, ' ') + "\r");
}

}  // namespace
