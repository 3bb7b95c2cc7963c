// The command line: switch forms, the target and its drive, refusals with the
// usage text, and the target check of a diskette image.
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The usage is an ASCII syntax line followed by CP932 guidance. Every refusal prints it after the
// bad-parameter line, and a run with no argument prints it alone.
const std::string usage_of_setup = "Syntax: \n   SETUP  target\n" +
    to_cp932("targetには、a: または b: を指定してください。\n"
             "モジュールの再生の場合は、a:, b: またはディレクトリーを指定してください。\n");

// This mirrors MSG_BAD_PARAMETER with the refused argument placed between its two halves.
std::string bad_parameter(const std::string& argument) {
    return to_cp932("パラメーター ") + argument + to_cp932(" が無効です\n");
}

// The program as started from the root of drive A, ready for its arguments.
void start_from_drive_a() {
    // The run state is reset first so that a target, switch or drive set by an earlier case cannot
    // leak into the next one. Drive 0 is A, as the accepted cases show: b: gives 1, c: gives 2 and
    // z: gives 25.
    reset_run_state();
    text_copy(run.program_path, sizeof run.program_path, "A:\\SETUP.EXE");
    text_copy(run.program_name, sizeof run.program_name, "SETUP");
    run.program_drive = 0;
}

// status is what exit_status_of reports: accepted arguments are expected to give -1 and refusals
// 1. output is everything printed to stdout meanwhile.
struct Outcome {
    int status;
    std::string output;
};

// The arguments are taken by value so the program path can be put in as argument 0. The argv
// pointers point into this vector, which outlives the call.
Outcome parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "A:\\SETUP.EXE");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    int status = exit_status_of([&] { parse_command_line((int)argv.size(), argv.data()); });
    return {status, testing::internal::GetCapturedStdout()};
}

struct AcceptedCase {
    std::vector<std::string> arguments;
    uint16_t no_verify;
    const char* target;
    uint8_t target_drive;
};

TEST(FrameCommandLine, AcceptedArgumentsSetTargetDriveAndVerify) {
    // Both "/" and "-" introduce switches, and only the first letter is looked at: "-nothing"
    // turns off verification, and "/dx" and "/lzz" are accepted. A repeated /n is accepted. A
    // relative target such as work\out keeps the program's drive.
    const AcceptedCase cases[] = {
        {{"a:"}, 0, "a:", 0},
        {{"/n", "b:"}, 1, "b:", 1},
        {{"b:", "-n"}, 1, "b:", 1},
        {{"-nothing", "c:\\dir"}, 1, "c:\\dir", 2},
        {{"/debug"}, 0, "", 0},  // no target: the program's drive
        {{"-debug", "/dx", "/d", "/l", "/lzz", "A:\\"}, 0, "A:\\", 0},
        {{"work\\out"}, 0, "work\\out", 0},
        {{"z:", "/n", "/n"}, 1, "z:", 25},
    };
    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        start_from_drive_a();
        Outcome outcome = parse(c.arguments);
        EXPECT_EQ(outcome.status, -1);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(run.no_verify, c.no_verify);
        EXPECT_STREQ(run.target_arg, c.target);
        EXPECT_EQ(run.target_drive, c.target_drive);
        EXPECT_EQ(run.debug_on, 0);  // only scan_debug_switch sets it
    }
}

struct RefusedCase {
    std::vector<std::string> arguments;
    std::string refused;
};

// Only the first refused argument is shown, so the later "/bad-but-never-read" never appears.
// Switch letters must be lower case. A bare "/" or "-" is refused. A second target is refused,
// even when it is "?".
TEST(FrameCommandLine, RefusedArgumentShowsItThenTheUsage) {
    const RefusedCase cases[] = {
        {{"/N"}, "/N"},
        {{"/DEBUG", "a:"}, "/DEBUG"},
        {{"/"}, "/"},
        {{"-"}, "-"},
        {{"--floppy=A:x.img"}, "--floppy=A:x.img"},
        {{"/x", "a:", "/bad-but-never-read"}, "/x"},
        {{"a:", "b:"}, "b:"},
        {{"a:", "?"}, "?"},
        {{"/n", "dir", "/l", "other"}, "other"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.refused);
        start_from_drive_a();
        Outcome outcome = parse(c.arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.output, bad_parameter(c.refused) + usage_of_setup);
    }
}

TEST(FrameCommandLine, NoArgumentShowsTheUsageAlone) {
    start_from_drive_a();
    // With no argument at all there is no bad-parameter line, only the usage.
    Outcome outcome = parse({});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, usage_of_setup);
}

// Under DOS a command line could never hold more than the field; here it can,
// and a target cut short would name another directory.
TEST(FrameCommandLine, TargetLongerThanItsFieldIsRefused) {
    start_from_drive_a();
    std::string long_target = "C:\\" + std::string(300, 'D');
    Outcome outcome = parse({long_target});
    EXPECT_EQ(outcome.status, 1);
    // The refused target is not left behind in target_arg. Only the tail of the output is
    // compared, since the refusal line before it repeats the 300-character argument.
    EXPECT_STREQ(run.target_arg, "");
    EXPECT_EQ(outcome.output.substr(outcome.output.size() - usage_of_setup.size()), usage_of_setup);
}

TEST(FrameCommandLine, DebugSwitchOnlyInItsExactForm) {
    // Only the exact, lower-case "/debug" counts, at any position. "/debugx" and "/debug " with a
    // trailing space do not.
    const std::pair<std::vector<std::string>, uint16_t> cases[] = {
        {{"a:", "/debug"}, 1}, {{"/DEBUG"}, 0}, {{"-debug"}, 0}, {{"/debugx"}, 0}, {{"/debug "}, 0},
    };
    for (const auto& [arguments, expected] : cases) {
        reset_run_state();
        std::vector<std::string> all = arguments;
        // The "/debug" put in as argument 0 makes the "/DEBUG" case expect 0, which shows that the
        // scan starts at argument 1.
        all.insert(all.begin(), "/debug");  // argument 0 is never looked at
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        scan_debug_switch((int)argv.size(), argv.data());
        EXPECT_EQ(run.debug_on, expected) << arguments.back();
    }
}

struct TargetCase {
    const char* typed;
    bool accepted;
    const char* shown;
};

TEST(FrameCommandLine, DisketteImageGoesOnlyToDriveAOrB) {
    // The target is upper-cased in place whether or not it is accepted, so "a:x" is shown as
    // "A:X". Only a bare A: or B: passes; a root path, another drive or an empty target is
    // refused.
    const TargetCase cases[] = {
        {"a:", true, "A:"}, {"B:", true, "B:"},   {"A:\\", false, "A:\\"},
        {"c:", false, "C:"}, {"", false, ""},      {"a:x", false, "A:X"},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.typed);
        start_from_drive_a();
        text_copy(run.target_arg, sizeof run.target_arg, c.typed);
        testing::internal::CaptureStdout();
        int status = exit_status_of([] { check_diskette_target(); });
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_STREQ(run.target_arg, c.shown);
        if (c.accepted) {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(output, "");
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(output, bad_parameter(c.shown) + usage_of_setup);
        }
    }
}

}  // namespace
