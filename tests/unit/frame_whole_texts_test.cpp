// Texts composed for the console and the log come out whole: the stop
// messages that name the longest DOS paths, the diskette prompt and the usage
// line of a program with a long name, and a refused argument longer than any
// DOS command line, which is shortened between characters.
#include <fstream>

#include "files_test_module.h"

using namespace files_test;

namespace {

// "表" is 95h 5Ch in code page 932: a byte cut in the middle of it leaves a lead
// byte that swallows what follows, and its second byte looks like a "\".
const std::string hyo = "\x95\x5c";

std::string repeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; i++) out += text;
    return out;
}

// True when every double-byte character of text is whole and text ends in "\n".
bool whole_line(const std::string& text) {
    for (size_t i = 0; i < text.size(); i++)
        if (cp932_is_lead_byte(uint8_t(text[i])) && ++i >= text.size()) return false;
    return !text.empty() && text.back() == '\n';
}

struct WholeTexts : ::testing::Test {
    ScratchDir scratch;
    void SetUp() override {
        fresh_run();
        fs::create_directory(scratch.path / "PROG");
    }
    void fresh_run() {
        reset_run_state();
        ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
        ASSERT_EQ(platform_set_current("C:\\"), 0);
    }
    int extract(const Bytes& stream, const std::string& target, std::string* printed) {
        pack_module(stream, scratch.path / "PROG" / "SETUP.EXE");
        return run_module("C:\\PROG\\SETUP.EXE", target, printed);
    }
    fs::path host(const std::string& dos_relative) {
        std::string utf8;
        EXPECT_TRUE(pack::cp932_to_utf8(dos_relative, &utf8));
        for (char& c : utf8)
            if (c == '\\') c = '/';
        return scratch.path / utf8;
    }
};

}  // namespace

TEST_F(WholeTexts, StopMessagesNamingTheLongestJoinedPath) {
    // Target and name join to 259 characters, double-byte ones among them.
    const std::string target = "C:\\OUT\\" + repeated(hyo, 60);                 // 127
    const std::string folder = repeated(hyo, 40) + "\\" + repeated("F", 40);   // 121
    const std::string name = folder + "\\" + repeated(hyo, 4) + "X";           // 131
    const std::string joined = target + "\\" + name;
    ASSERT_EQ(joined.size(), 259u);
    ASSERT_LE(name.size(), 241u);
    Bytes stream = module_start();
    append(stream, file_entry(name, bytes_of("x")));

    struct Case {
        const char* what;
        std::string in_the_way;  // host entry that makes the stop happen
        bool as_folder;
        std::string expected;
    } cases[] = {
        {"the file's name is a folder", target.substr(3) + "\\" + name, true,
         formatted(MSG_CANNOT_OPEN, joined.c_str())},
        {"the deepest folder is a file", target.substr(3) + "\\" + folder, false,
         formatted(MSG_MKDIR_FAILED, (target + "\\" + folder).c_str())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_run();
        fs::remove_all(scratch.path / "OUT");
        fs::path in_the_way = host(c.in_the_way);
        fs::create_directories(in_the_way.parent_path());
        if (c.as_folder)
            fs::create_directory(in_the_way);
        else
            std::ofstream(in_the_way) << "x";
        ASSERT_GT(c.expected.size(), 256u);
        ASSERT_TRUE(whole_line(c.expected));
        std::string printed;
        EXPECT_EQ(extract(stream, target, &printed), 1);
        EXPECT_NE(printed.find("SETUP: " + c.expected), std::string::npos) << printed;
        EXPECT_EQ(printed.substr(printed.size() - c.expected.size()), c.expected);
    }
}

TEST_F(WholeTexts, VolumeStopsNamingALongProgramPath) {
    // The program's DOS path as long as DOS allows, the file missing: the
    // prompt for its diskette and the stop both name it whole.
    const std::string name = repeated(hyo, 123) + ".EXE";
    const std::string program = "A:\\P\\" + name;
    ASSERT_EQ(program.size(), 255u);
    ASSERT_EQ(platform_mount('A', scratch.str().c_str()), 0);
    testing::internal::CaptureStdout();
    begin_run(program.c_str());
    run.drive_contents[0] = 'T';  // another diskette is believed in drive A
    console_use_input("\n");
    int status = exit_status_of([] { set_up_run(); });
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);

    char description[512];
    text_format(description, sizeof description, msg(MSG_PROGRAM_DISKETTE), name.c_str());
    std::string prompt = formatted(MSG_INSERT_INTO_DRIVE, description, "\x82\x60");
    std::string stop = repeated(hyo, 123) + ": " + formatted(MSG_CANNOT_OPEN, program.c_str());
    ASSERT_GT(prompt.size(), 256u);
    ASSERT_GT(stop.size(), 256u);
    EXPECT_NE(printed.find(prompt), std::string::npos) << printed;
    EXPECT_TRUE(whole_line(stop));
    EXPECT_EQ(printed.substr(printed.size() - stop.size()), stop);
}

TEST_F(WholeTexts, UsageLineOfALongProgramName) {
    const std::string name = repeated(hyo, 127) + "X";
    std::string argument0 = "C:\\" + name + ".EXE";
    char* argv[] = {argument0.data()};
    testing::internal::CaptureStdout();
    EXPECT_EQ(exit_status_of([&] { run_program(1, argv); }), 1);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Syntax: \n   " + name + "  target\n" + to_cp932("target")), std::string::npos)
        << printed;
}

TEST_F(WholeTexts, RefusedArgumentIsShortenedBetweenCharacters) {
    // A DOS command line holds at most 126 characters behind the program
    // name: a longer argument is shown up to the last whole character that
    // fits, "表" never cut in two, and the line keeps its end.
    struct Case {
        std::string argument;
        std::string shown;
    } cases[] = {
        {"/x" + repeated(hyo, 200), "/x" + repeated(hyo, 62)},
        {"/" + repeated(hyo, 200), "/" + repeated(hyo, 62)},
        {"/" + repeated("y", 400), "/" + repeated("y", 125)},
        {"/" + repeated("y", 125), "/" + repeated("y", 125)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.size());
        reset_run_state();
        std::string argument0 = "C:\\SETUP.EXE", argument1 = "a:", argument2 = c.argument;
        char* argv[] = {argument0.data(), argument1.data(), argument2.data()};
        testing::internal::CaptureStdout();
        EXPECT_EQ(exit_status_of([&] { run_program(3, argv); }), 1);
        std::string printed = testing::internal::GetCapturedStdout();
        std::string refused = formatted(MSG_BAD_PARAMETER, c.shown.c_str());
        EXPECT_NE(printed.find(refused + "Syntax: \n"), std::string::npos) << printed;
    }
}
