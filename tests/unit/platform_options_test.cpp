// Host options of reprodisk: taken out of the command line, applied to the
// platform, argument 0 mapped to the program's DOS path, and every malformed
// option refused with an English reason and status 1.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// dos_args is filled only when the start returned, since only then can its outputs be read.
struct StartResult {
    int status;          // -1 when the start returned
    std::string out, err;
    std::vector<std::string> dos_args;
};

// args is taken by value, so its strings live until the function returns, and argv points into
// them. argv gets "reprodisk" as argument 0 and a null end.
StartResult start_with(std::vector<std::string> args) {
    args.insert(args.begin(), "reprodisk");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    StartResult result;
    int dos_argc = 0;
    char** dos_argv = nullptr;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // exit_status_of runs the start and gives its exit status, or −1 when it returned. Both output
    // streams are captured around the call.
    result.status = exit_status_of([&] { platform_start((int)args.size(), argv.data(), &dos_argc, &dos_argv); });
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    for (int i = 0; result.status == -1 && i < dos_argc; ++i) result.dos_args.push_back(dos_argv[i]);
    return result;
}

class PlatformOptions : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string program;
    void SetUp() override {
        reset_run_state();
        fs::create_directories(scratch.path / "pkg" / "sub");
        program = (scratch.path / "pkg" / "SETUP.EXE").string();
        // The "MZ" contents make a file that --program can name.
        std::ofstream(program) << "MZ";
    }
};

TEST_F(PlatformOptions, ArgumentZeroIsTheProgramSeenThroughTheLongestMount) {
    // Without --drive the program is reached through C:, and the DOS arguments keep their order
    // after argument 0.
    StartResult r = start_with({"--program=" + program, "A:", "/debug"});
    ASSERT_EQ(r.status, -1) << r.err;
    char expected[260];
    ASSERT_EQ(platform_dos_path(program.c_str(), expected, sizeof expected), 0);
    EXPECT_EQ(r.dos_args, (std::vector<std::string>{expected, "A:", "/debug"}));
    EXPECT_EQ(expected[0], 'C');

    std::string pkg = (scratch.path / "pkg").string();
    // A: holds pkg, the longest mount containing the program. The "A:" placed before the options
    // keeps its place among the DOS arguments, and "--" ends the options, so "--x" passes through.
    r = start_with({"A:", "--drive=A:" + pkg, "--program=" + program, "--", "--x"});
    ASSERT_EQ(r.status, -1) << r.err;
    EXPECT_EQ(r.dos_args, (std::vector<std::string>{"A:\\SETUP.EXE", "A:", "--x"}));

    // The running executable by default.
    std::string here = utf8_of(own_executable().parent_path());
    // Without --program, argument 0 is the running executable, seen here through E:.
    r = start_with({"--drive=E:" + here});
    ASSERT_EQ(r.status, -1) << r.err;
    ASSERT_EQ(r.dos_args.size(), 1u);
    EXPECT_EQ(r.dos_args[0], "E:\\" + utf8_of(own_executable().filename()));
}

TEST_F(PlatformOptions, OptionsSetUpDrivesCurrentDirectoryMemoryAndFloppies) {
    std::string pkg = (scratch.path / "pkg").string();
    std::string disk = (scratch.path / "disk.img").string();
    std::ofstream(disk, std::ios::binary) << std::string(368640, '\0');
    StartResult r = start_with({"--drive=d:" + pkg, "--cd=D:\\SUB", "--memory=70000", "--floppy=b:" + disk,
                                "--floppy-drives=1", "--console=utf-8", "--fault=diskfull:5",
                                "--program=" + program});
    ASSERT_EQ(r.status, -1) << r.err;
    // Drive letters count from A = 0, so 3 is D:. The lower-case "d:" is accepted.
    EXPECT_EQ(dos_current_drive(), 3);
    char absolute[260];
    ASSERT_EQ(dos_absolute_path("X.BIN", absolute, sizeof absolute), 0);
    EXPECT_STREQ(absolute, "D:\\SUB\\X.BIN");
    EXPECT_EQ(memory_available(), 70000u);
    // --floppy-drives=1 clears bits 6–7 of the equipment word.
    EXPECT_EQ(bios_equipment_list() & 0xC0, 0);
    ASSERT_EQ(platform_set_floppy_drives(2), 0);
    // The B: image was mounted despite the one-drive setting, so unit 1 answers 0 once a second
    // drive exists.
    EXPECT_EQ(bios_disk_reset(1), 0);

    DosStream* stream = stream_open("D:\\OUT.BIN", "wb");
    ASSERT_NE(stream, nullptr);
    // The diskfull:5 fault lets only 5 of the 6 bytes be written.
    EXPECT_EQ(stream_write(stream, "123456", 6), 5u);
    stream_close(stream);
}

// As getopt_long reads them: the value in the next argument, which is taken
// whatever it looks like, and is then no DOS argument.
TEST_F(PlatformOptions, ValuesMayFollowTheOptionAsTheNextArgument) {
    std::string pkg = (scratch.path / "pkg").string();
    std::string disk = (scratch.path / "disk.img").string();
    std::ofstream(disk, std::ios::binary) << std::string(368640, '\0');
    StartResult r = start_with({"--drive", "d:" + pkg, "--cd", "D:\\SUB", "--memory", "70000", "a:", "--floppy",
                                "b:" + disk, "--floppy-drives", "1", "--console", "cp932", "--fault",
                                "diskfull:5", "--program", program, "/n"});
    ASSERT_EQ(r.status, -1) << r.err;
    // Each value is taken from the argument after its option and dropped from the DOS arguments.
    // "a:" and "/n" keep their places.
    EXPECT_EQ(r.dos_args, (std::vector<std::string>{"D:\\SETUP.EXE", "a:", "/n"}));
    EXPECT_EQ(dos_current_drive(), 3);
    EXPECT_EQ(memory_available(), 70000u);
    EXPECT_EQ(bios_equipment_list() & 0xC0, 0);
    ASSERT_EQ(platform_set_floppy_drives(2), 0);
    EXPECT_EQ(bios_disk_reset(1), 0);

    r = start_with({"--program", program, "--cd", "--x"});
    // The value is taken whatever it looks like, so "--x" becomes the directory for --cd and is
    // named in the error.
    EXPECT_EQ(r.status, 1);  // "--x" is the value of --cd, and names no directory
    EXPECT_NE(r.err.find("--x"), std::string::npos) << r.err;
    for (const char* option : {"--drive", "--floppy", "--program", "--fault"}) {
        // An option given last, with nothing after it, has no value and ends the start with status
        // 1.
        r = start_with({option});
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err, std::string("reprodisk: ") + option + " wants a value\n");
    }
}

TEST_F(PlatformOptions, ArgumentsArriveAsUtf8WhateverTheConsole) {
    for (const char* console : {"--console=utf-8", "--console=cp932", "--console=auto"}) {
        SCOPED_TRACE(console);
        StartResult r = start_with({console, "--program=" + program, "\xE8\xA1\xA8\\x", "/n"});  // 表\x
        ASSERT_EQ(r.status, -1) << r.err;
        // Each console setting gives the same code page 932 bytes, 95h 5Ch for the character,
        // followed by the backslash and "x" unchanged.
        EXPECT_EQ(r.dos_args.at(1), "\x95\x5C\\x");
        EXPECT_EQ(r.dos_args.at(2), "/n");
    }
}

TEST_F(PlatformOptions, ArgumentsThatDoNotComeBackUnchangedAreRefused) {
    const char* const refused[] = {
        "C:\xC2\xA5OUT",       // ¥OUT: the C library makes the yen sign the separator 5Ch
        "\xE3\x80\x9C",        // 〜: comes back as ～ (U+FF5E)
        "\xED\x95\x9C",        // a Hangul syllable: not in code page 932
        "\x95\x5C",            // code page 932 bytes are not UTF-8
    };
    for (const char* argument : refused) {
        SCOPED_TRACE(argument);
        StartResult r = start_with({"--program=" + program, "a:", argument});
        // A refused argument ends with status 1, prints nothing to stdout, and repeats the
        // argument as given in the message.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("reprodisk: an argument that code page 932 cannot hold unchanged: ") +
                             argument + "\n");
    }
}

TEST_F(PlatformOptions, HelpAndVersionEndWithZero) {
    StartResult r = start_with({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "reprodisk 1.0.0\n");
    r = start_with({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--floppy=X:IMAGE"), std::string::npos);
}

TEST_F(PlatformOptions, MalformedOptionsEndWithAnEnglishReason) {
    std::string pkg = (scratch.path / "pkg").string();
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--drive"},
        {"--drive=A"},
        {"--drive=1:" + pkg},
        {"--drive=A:" + pkg + "/missing"},
        {"--drive=A:" + program},
        {"--cd=Q:\\"},
        {"--cd=C:\\no\\such\\folder\\anywhere"},
        {"--floppy=C:" + program},
        {"--floppy=A:" + pkg},
        {"--floppy=A:"},
        {"--floppy-drives=3"},
        {"--floppy-drives=0"},
        {"--memory=12k"},
        {"--memory="},
        {"--memory=99999999999"},
        {"--console=latin1"},
        {"--fault=write:1"},
        {"--program=" + pkg + "/NONE.EXE"},
        {"--drive=C:" + pkg, "--program=" + (scratch.path / "elsewhere").string()},
    };
    // The file is made so that the last case fails for its mount, not for a missing file. With C:
    // holding pkg, "/" and so "elsewhere" have no DOS path.
    std::ofstream(scratch.path / "elsewhere") << "x";
    for (const auto& args : bad) {
        StartResult r = start_with(args);
        EXPECT_EQ(r.status, 1) << args[0];
        // rfind at position 0 is a prefix test: the message must begin with "reprodisk: ".
        EXPECT_EQ(r.err.rfind("reprodisk: ", 0), 0u) << args[0] << ": " << r.err;
        EXPECT_EQ(r.err.back(), '\n');
    }
}

TEST_F(PlatformOptions, ProgramWhoseDosPathIsTooLongIsRefused) {
    fs::path deep = scratch.path;
    // Levels 0–9 add 8 bytes each and levels 10–29 add 9, so 260 bytes before the drive and file
    // name. That is past the 259-byte limit.
    for (int i = 0; i < 30; ++i) deep /= "level-" + std::to_string(i);
    fs::create_directories(deep);
    std::ofstream(deep / "SETUP.EXE") << "x";
    StartResult r = start_with({"--program=" + (deep / "SETUP.EXE").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("longer than 259 bytes"), std::string::npos) << r.err;
}

}  // namespace
