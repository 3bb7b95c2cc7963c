// Directory creation against a scratch folder mounted as drive C:.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/files.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test starts from a fresh run state, with the scratch folder mounted as C: and the current
// directory at its root, so relative paths such as "DATA.BIN" or "SUB\\DATA.BIN" resolve under the
// scratch folder.
struct MakeDirectories : ::testing::Test {
    ScratchDir scratch;
    void SetUp() override {
        reset_run_state();
        ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
        ASSERT_EQ(platform_set_current("C:\\"), 0);
    }
    // Every folder under the scratch folder, relative, in order.
    std::string folders() const {
        std::string listed;
        std::vector<std::string> names;
        // The walk's order is unspecified, so the names are sorted below to give one exact string.
        // lexically_relative yields "X/Y" with host separators, which is the form the expected
        // lists use.
        for (const auto& entry : fs::recursive_directory_iterator(scratch.path))
            if (entry.is_directory()) names.push_back(utf8_of(entry.path().lexically_relative(scratch.path)));
        std::sort(names.begin(), names.end());
        for (const auto& name : names) listed += name + ";";
        return listed;
    }
};

// Runs make_directories and returns the exit status (-1 when it returned) and stdout.
int make(const std::string& path, std::string* output = nullptr) {
    ::testing::internal::CaptureStdout();
    // Returns -1 when make_directories comes back normally, or the run's exit status when it stops
    // the run. Stdout is captured so the stop message can be checked.
    int status = exit_status_of([&] { make_directories(path.c_str()); });
    std::string printed = ::testing::internal::GetCapturedStdout();
    if (output) *output = printed;
    return status;
}

}  // namespace

// The last component is a file name and is never made: "C:\\X\\Y\\DATA.BIN" yields only X and X/Y.
// A path ending in a separator, "\\A\\B\\", makes both A and A/B.
TEST_F(MakeDirectories, CreatesMissingLevelsOfEveryPathForm) {
    struct Case {
        const char* path;
        const char* folders;
    } cases[] = {
        {"DATA.BIN", ""},
        {"C:DATA.BIN", ""},
        {"C:\\DATA.BIN", ""},
        {"C:\\X\\Y\\DATA.BIN", "X;X/Y;"},
        {"C:\\X\\\\Y\\DATA.BIN", "X;X/Y;"},  // two separators in a row count as one
        {"SUB\\DATA.BIN", "SUB;"},            // relative to the current directory
        {"C:SUB\\DATA.BIN", "SUB;"},
        {"\\A\\B\\", "A;A/B;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The folders any case makes are cleared, so each case's listing shows only what its own
        // path created.
        fs::remove_all(scratch.path / "X");
        fs::remove_all(scratch.path / "SUB");
        fs::remove_all(scratch.path / "A");
        EXPECT_EQ(make(c.path), -1);
        EXPECT_EQ(folders(), c.folders);
    }
}

TEST_F(MakeDirectories, KeepsExistingDirectoriesAndWorksInTheCurrentOne) {
    fs::create_directories(scratch.path / "WORK" / "OLD");
    std::ofstream(scratch.path / "WORK" / "OLD" / "KEEP.TXT") << "kept";
    // With C:\WORK current, "OLD\\NEW" resolves to WORK/OLD/NEW, and the existing OLD and its file
    // must survive.
    ASSERT_EQ(platform_set_current("C:\\WORK"), 0);
    EXPECT_EQ(make("OLD\\NEW\\DATA.BIN"), -1);
    EXPECT_EQ(folders(), "WORK;WORK/OLD;WORK/OLD/NEW;");
    EXPECT_TRUE(fs::exists(scratch.path / "WORK" / "OLD" / "KEEP.TXT"));
}

TEST_F(MakeDirectories, DoubleByteNamesWithTrailByte5CAreOneLevelEach) {
    // "表" is 95h 5Ch and "ソ" is 83h 5Ch: the 5Ch bytes are not separators.
    EXPECT_EQ(make("C:\\\x95\x5c\\\x83\x5c\\DATA.BIN"), -1);
    EXPECT_TRUE(fs::is_directory(scratch.path / path_of("表") / path_of("ソ")));
    EXPECT_EQ(folders(), "表;表/ソ;");
}

TEST_F(MakeDirectories, NameThatIsAFileStopsTheRunNamingIt) {
    fs::create_directories(scratch.path / "X");
    std::ofstream(scratch.path / "X" / "Y") << "a file, not a folder";
    std::string output;
    // Y is a file, so the run stops at C:\X\Y. The message names the path only up to that level,
    // and Z is never attempted.
    EXPECT_EQ(make("C:\\X\\Y\\Z\\DATA.BIN", &output), 1);
    char expected[256];
    text_format(expected, sizeof expected, msg(MSG_MKDIR_FAILED), "C:\\X\\Y");
    EXPECT_NE(output.find(expected), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(scratch.path / "X" / "Y" / "Z"));
    EXPECT_TRUE(fs::is_regular_file(scratch.path / "X" / "Y"));
}

TEST_F(MakeDirectories, ExaminesAtMostTenEntries) {
    // Relative: 11 levels, the first 10 are made.
    EXPECT_EQ(make("L1\\L2\\L3\\L4\\L5\\L6\\L7\\L8\\L9\\L10\\L11\\DATA.BIN"), -1);
    EXPECT_TRUE(fs::is_directory(scratch.path / "L1/L2/L3/L4/L5/L6/L7/L8/L9/L10"));
    EXPECT_FALSE(fs::exists(scratch.path / "L1/L2/L3/L4/L5/L6/L7/L8/L9/L10/L11"));
    // From the root, the root entry is one of the 10: 9 levels are made.
    EXPECT_EQ(make("\\R1\\R2\\R3\\R4\\R5\\R6\\R7\\R8\\R9\\R10\\DATA.BIN"), -1);
    EXPECT_TRUE(fs::is_directory(scratch.path / "R1/R2/R3/R4/R5/R6/R7/R8/R9"));
    EXPECT_FALSE(fs::exists(scratch.path / "R1/R2/R3/R4/R5/R6/R7/R8/R9/R10"));
}

TEST_F(MakeDirectories, DriveWithoutMediumStopsTheRun) {
    std::string output;
    // Q: has nothing mounted, so the message names the bare drive "Q:".
    EXPECT_EQ(make("Q:\\X\\DATA.BIN", &output), 1);
    char expected[256];
    text_format(expected, sizeof expected, msg(MSG_MKDIR_FAILED), "Q:");
    EXPECT_NE(output.find(expected), std::string::npos) << output;
}
