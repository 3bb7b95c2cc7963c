// The debug log beside the program: its lines in order, appending across runs,
// the program diskette asked for before a write, and a log that cannot exist.
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Dates and times vary; their form does not. Each "MM/DD/YY at HH:MM:SS" that
// ends a line becomes "DATE at TIME".
bool has_form(const std::string& text, size_t at, const char* form) {
    for (size_t i = 0; form[i] != '\0'; ++i) {
        if (at + i >= text.size()) return false;
        char c = text[at + i];
        if (form[i] == '9' ? !(c >= '0' && c <= '9') : c != form[i]) return false;
    }
    return true;
}

std::string without_clock(const std::string& log) {
    static const char form[] = "99/99/99 at 99:99:99\n";
    std::string out;
    for (size_t at = 0; at < log.size();) {
        if (has_form(log, at, form)) {
            out += "DATE at TIME\n";
            at += sizeof form - 1;
        } else {
            out += log[at++];
        }
    }
    return out;
}

const std::string title = to_cp932("(ディスケット/モジュール再生プログラム　バージョン 1.00D)\n");
const std::string processed = "Processed on DATE at TIME\n";
const std::string terminated = "*** Process terminated on DATE at TIME\n";

// A whole run of the program from the root of drive A, which is dir.
int run_from_drive_a(const ScratchDir& dir, std::vector<std::string> arguments,
                     const char* input = "") {
    reset_run_state();
    EXPECT_EQ(platform_mount('A', dir.str().c_str()), 0);
    console_use_input(input);
    arguments.insert(arguments.begin(), "A:\\SETUP.EXE");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    int status = exit_status_of([&] { run_program((int)argv.size(), argv.data()); });
    testing::internal::GetCapturedStdout();
    console_use_input(nullptr);
    return status;
}

TEST(FrameDebugLog, BadParameterRunLogsOptionsRefusalAndEnd) {
    ScratchDir dir;
    EXPECT_EQ(run_from_drive_a(dir, {"/debug", "/x", "a:"}), 1);
    EXPECT_EQ(without_clock(with_linux_line_ends(read_file(dir.path / "SETUP.LOG"))),
              title + processed + "*** options: /debug /x \n" +
                  to_cp932("パラメーター /x が無効です\n") + terminated);
}

TEST(FrameDebugLog, UsageRunLogsNoOptionsLineAndASecondRunAppends) {
    ScratchDir dir;
    EXPECT_EQ(run_from_drive_a(dir, {"?", "/debug"}), 1);
    EXPECT_EQ(run_from_drive_a(dir, {"?x", "/debug"}), 1);
    std::string one_run = title + processed + terminated;
    EXPECT_EQ(without_clock(with_linux_line_ends(read_file(dir.path / "SETUP.LOG"))), one_run + one_run);
}

TEST(FrameDebugLog, NoLogWithoutTheExactSwitch) {
    ScratchDir dir;
    EXPECT_EQ(run_from_drive_a(dir, {"?", "-debug"}), 1);
    EXPECT_EQ(run_from_drive_a(dir, {"/DEBUG"}), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "SETUP.LOG"));
}

TEST(FrameDebugLog, DateAndTimeTexts) {
    reset_run_state();
    char date[9];
    char time[9];
    std::time_t now = std::time(nullptr);
    format_date_text(date, sizeof date);
    format_time_text(time, sizeof time);
    std::tm local = *std::localtime(&now);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100);
    EXPECT_STREQ(date, expected);
    EXPECT_TRUE(has_form(time, 0, "99:99:99")) << time;
    EXPECT_EQ(std::strlen(time), 8u);
    EXPECT_LE(std::string(time), "23:59:59");
}

// The program sits in drive A, where the target diskette is believed to be: the
// log line of a stop first asks for the program diskette. The prompt and the
// operator's Enter pass through message_buffer, which holds the very error text
// being logged; both the log and the error line must still carry it.
TEST(FrameDebugLog, ProgramDisketteRequestKeepsTheTextBeingLogged) {
    ScratchDir dir;
    reset_run_state();
    ASSERT_EQ(platform_mount('A', dir.str().c_str()), 0);
    run.debug_on = 1;
    testing::internal::CaptureStdout();
    begin_run("A:\\SETUP.EXE");
    testing::internal::GetCapturedStdout();
    run.drive_contents[0] = 'T';
    text_format(run.message_buffer, sizeof run.message_buffer, msg(MSG_CANNOT_OPEN), "A:\\X%d");
    std::string error_text = run.message_buffer;
    text_copy(run.description_buffer, sizeof run.description_buffer, "kept description");

    console_use_input("\n");
    testing::internal::CaptureStdout();
    int status = exit_status_of([] { stop_run(run.message_buffer); });
    std::string output = testing::internal::GetCapturedStdout();
    console_use_input(nullptr);

    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, std::string(73, ' ') + "\r" +
                          to_cp932("プログラム(SETUP.EXE)の入っているディスケットを\n"
                                   "ドライブＡに入れて改行キーを押してください\n") +
                          "SETUP: " + error_text);
    EXPECT_STREQ(run.description_buffer, "kept description");
    EXPECT_EQ(without_clock(with_linux_line_ends(read_file(dir.path / "SETUP.LOG"))),
              title + processed + error_text + terminated);
}

// A log that cannot be created does not stop the run: it goes on without one.
// (A folder of the log's name stands in for a write-protected diskette, which
// the tests' user may be able to write anyway.)
TEST(FrameDebugLog, RunGoesOnWhenTheLogCannotBeOpened) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.path / "HELD" / "SETUP.LOG");
    const char* programs[] = {"A:\\NODIR\\SETUP.EXE", "A:\\HELD\\SETUP.EXE"};
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        reset_run_state();
        ASSERT_EQ(platform_mount('A', dir.str().c_str()), 0);
        std::string arguments[] = {program, "/debug", "/x"};
        char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data()};
        testing::internal::CaptureStdout();
        int status = exit_status_of([&] { run_program(3, argv); });
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1);
        EXPECT_NE(output.find(to_cp932("パラメーター /x が無効です\n") + "Syntax: \n"),
                  std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "NODIR"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "HELD" / "SETUP.LOG"));
}

#ifndef _WIN32  // the tests cannot make symbolic links on Windows
// A symbolic link where the log goes is not followed: the run goes on without
// a log, and the file it points to stays as it was.
TEST(FrameDebugLog, LogAtASymbolicLinkIsNotOpened) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.path / "ELSEWHERE");
    std::ofstream(dir.path / "ELSEWHERE" / "VICTIM") << "victim";
    std::filesystem::create_symlink("ELSEWHERE/VICTIM", dir.path / "SETUP.LOG");
    std::filesystem::create_symlink("ELSEWHERE/NONE", dir.path / "OTHER.LOG");
    EXPECT_EQ(run_from_drive_a(dir, {"/debug", "/x"}), 1);
    reset_run_state();
    ASSERT_EQ(platform_mount('A', dir.str().c_str()), 0);
    std::string arguments[] = {"A:\\OTHER.EXE", "/debug", "/x"};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data()};
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_status_of([&] { run_program(3, argv); }), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(dir.path / "ELSEWHERE" / "VICTIM"), "victim");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "ELSEWHERE" / "NONE"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "SETUP.LOG"));
}
#endif

// A program path longer than its field would be cut short and name another file:
// nothing is logged beside that other name, and the run stops at set-up.
TEST(FrameDebugLog, OverlongProgramPathWritesNoLogAndStops) {
    ScratchDir dir;
    // Cut short to its field, the path would read as SETUP with a long extension.
    std::string program = "A:\\SETUP." + std::string(300, 'E');
    reset_run_state();
    ASSERT_EQ(platform_mount('A', dir.str().c_str()), 0);
    std::string arguments[] = {program, "/debug", "a:"};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data()};
    testing::internal::CaptureStdout();
    int status = exit_status_of([&] { run_program(3, argv); });
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find(": " + to_cp932("ファイル ") + "A:\\SETUP.EEE"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

}  // namespace

namespace {

// The program's path fits, but the log's name beside it would not fit the name
// buffer. Cut short, "NNN...N.LOG" would read "NNN...N.L": the program file
// itself, which the log would then be appended to.
TEST(FrameDebugLog, LogNameLongerThanADosPathIsNotOpened) {
    ScratchDir dir;
    // A:\NNN...N.LOG would take 260 characters.
    std::string name = std::string(253, 'N') + ".L";
    std::ofstream(dir.path / name) << "volume one";
    reset_run_state();
    ASSERT_EQ(platform_mount('A', dir.str().c_str()), 0);
    std::string arguments[] = {"A:\\" + name, "?", "/debug"};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data()};
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_status_of([&] { run_program(3, argv); }), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(dir.path / name), "volume one");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                            std::filesystem::directory_iterator()), 1);
}

}  // namespace
