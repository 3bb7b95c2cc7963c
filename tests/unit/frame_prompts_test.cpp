// Operator prompts: the Y/N loop, the wait for Enter, and the diskette requests
// with the belief about what each drive holds.
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

// ask_yes_no prints the question once per attempt with no line end of its own. The expected output
// is therefore this text repeated times_asked times.
const std::string question = "Go on?";

struct YesNoCase {
    const char* name;
    std::string input;
    int answer;
    size_t times_asked;
};

TEST(FramePrompts, YesNoTakesTheFirstCharacterAndAsksAgainOtherwise) {
    // A first character of y or Y gives 1, and n or N gives 0. An empty line, a leading blank or
    // any other letter asks again. End of input gives 0 without asking again. A final y with no
    // line end still counts. The 300 x's give two wrong answers before the y.
    const YesNoCase cases[] = {
        {"y", "y\n", 1, 1},
        {"Y with more", "Yes please\n", 1, 1},
        {"n", "n\n", 0, 1},
        {"N", "No\n", 0, 1},
        {"empty, blank, x, then n", "\n y\nx\nn\n", 0, 4},
        {"end of input", "", 0, 1},
        {"empty line, then end of input", "\n", 0, 2},
        {"no line end at the end", "y", 1, 1},
        // 300 characters are read as a piece of 255 and one of 45 plus the line end.
        {"overlong line, then y", std::string(300, 'x') + "\ny\n", 1, 3},
    };
    for (const YesNoCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_run_state();
        console_use_input(c.input.c_str());
        testing::internal::CaptureStdout();
        int answer = ask_yes_no(question.c_str(), "");
        std::string output = testing::internal::GetCapturedStdout();
        console_use_input(nullptr);
        EXPECT_EQ(answer, c.answer);
        // The lambda builds the expected output: just the question, repeated, with no echo or line
        // end between attempts.
        EXPECT_EQ(output, [&] {
            std::string all;
            for (size_t i = 0; i < c.times_asked; ++i) all += question;
            return all;
        }());
    }
}

// The first read takes 255 characters, "y" and 254 a's, which leaves 45 a's and the line end for
// the next read. The first argument of ask_yes_no is used as a format, with the second filling its
// %s, so the output is "Agree?".
TEST(FramePrompts, YesNoLeavesTheRestOfAnOverlongAnswerForTheNextRead) {
    reset_run_state();
    std::string input = "y" + std::string(299, 'a') + "\n";
    console_use_input(input.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(ask_yes_no("%s?", "Agree"), 1);
    // 256 bytes hold the 255-character piece read by wait_for_enter plus its terminator.
    char rest[256];
    wait_for_enter("", rest);
    std::string output = testing::internal::GetCapturedStdout();
    console_use_input(nullptr);
    EXPECT_EQ(output, "Agree?");
    EXPECT_EQ(std::string(rest), std::string(45, 'a') + "\n");
}

// With no input left, wait_for_enter returns instead of blocking, after printing its prompt
// unchanged.
TEST(FramePrompts, WaitForEnterReturnsAtEndOfInput) {
    reset_run_state();
    console_use_input("");
    testing::internal::CaptureStdout();
    char line[256] = "untouched";
    wait_for_enter("Press Enter\n", line);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Press Enter\n");
    console_use_input(nullptr);
}

// 73 spaces and a carriage return blank the current console line. Every diskette prompt is
// preceded by this line.
const std::string clearing_line = std::string(73, ' ') + "\r";

// This mirrors MSG_INSERT_INTO_DRIVE, with the drive written as a full-width letter: Ａ for drive 0
// and Ｂ for drive 1.
std::string prompt_for(const std::string& description_utf8, const char* drive_utf8) {
    return clearing_line + to_cp932(description_utf8 + "を\nドライブ" + drive_utf8 +
                                    "に入れて改行キーを押してください\n");
}

// The code is 'N' for a new formatted diskette, 'T' for the target diskette, or a digit for a
// diskette that description_buffer describes. An empty expected_prompt means the drive was already
// believed to hold that diskette.
struct Request {
    uint8_t drive;
    DisketteCode code;
    const char* description;  // what the caller put in description_buffer, for '0'-'9'
    std::string expected_prompt;  // empty: nothing is shown
};

// contents_a and contents_b are the expected values of drive_contents[0] and drive_contents[1]
// after every request, with 0 for nothing believed.
struct TrackingCase {
    const char* name;
    uint8_t program_drive;
    std::vector<Request> requests;
    uint8_t contents_a, contents_b;
};

// '0' requests pass this text through description_buffer, so their prompt names the program
// diskette.
std::string program_diskette() { return to_cp932("プログラム(SETUP.EXE)の入っているディスケット"); }

TEST(FramePrompts, DisketteRequestsPromptOnlyWhenTheDriveHoldsAnother) {
    const std::string program = program_diskette();
    // In the first case, after 'N' the drive is believed to hold the target, so the next 'T' asks
    // nothing. Switching to '0' and back to 'T' prompts each time. A drive number of 2 or above
    // never prompts and never changes what A or B is believed to hold.
    const TrackingCase cases[] = {
        {"program and target in A: new, target, program, target",
         0,
         {{0, 'N', "", prompt_for("フォーマット済みの新しいディスケット", "Ａ")},
          {0, 'T', "", ""},
          {0, '0', program.c_str(), clearing_line + program +
               to_cp932("を\nドライブＡに入れて改行キーを押してください\n")},
          {0, '0', program.c_str(), ""},
          {0, 'T', "", prompt_for("作成用ディスケット", "Ａ")}},
         'T', 0},
        {"program in A, target in B: one prompt",
         0,
         {{0, '0', program.c_str(), ""},
          {1, 'N', "", prompt_for("フォーマット済みの新しいディスケット", "Ｂ")},
          {1, 'T', "", ""},
          {0, '0', program.c_str(), ""}},
         '0', 'T'},
        {"program on C, module target on A",
         2,
         {{2, '0', program.c_str(), ""}, {0, 'T', "", prompt_for("作成用ディスケット", "Ａ")},
          {0, 'T', "", ""}},
         'T', 0},
        {"a volume diskette in B",
         1,
         {{1, '2', "VOL2", clearing_line + "VOL2" +
               to_cp932("を\nドライブＢに入れて改行キーを押してください\n")},
          {1, '2', "VOL2", ""}},
         0, '2'},
        {"drives beyond B are never tracked",
         0,
         {{2, 'T', "", ""}, {3, 'N', "", ""}, {255, '0', "", ""}},
         '0', 0},
    };
    for (const TrackingCase& c : cases) {
        SCOPED_TRACE(c.name);
        reset_run_state();
        run.program_drive = c.program_drive;
        // Only drives A and B are tracked, so a program on C leaves both entries unset. Otherwise
        // the program's own drive starts out holding diskette '0'.
        if (c.program_drive <= 1) run.drive_contents[c.program_drive] = '0';
        // There are more line ends than any case has prompts, so no prompt meets end of input.
        console_use_input("\n\n\n\n\n\n");
        for (const Request& r : c.requests) {
            // The caller's part is to fill description_buffer before each request; only digit
            // codes read it.
            text_copy(run.description_buffer, sizeof run.description_buffer, r.description);
            testing::internal::CaptureStdout();
            ensure_diskette(r.drive, r.code);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), r.expected_prompt)
                << "drive " << int(r.drive) << " code " << char(r.code);
        }
        console_use_input(nullptr);
        EXPECT_EQ(run.drive_contents[0], c.contents_a);
        EXPECT_EQ(run.drive_contents[1], c.contents_b);
    }
}

// After the operator's Enter the drive has seen its door open: the next BIOS
// call on it reports the change once.
TEST(FramePrompts, DisketteRequestOpensTheDriveDoor) {
    reset_run_state();
    ScratchDir dir;
    std::string image = dir.str() + "/disk.img";
    {
        std::FILE* f = std::fopen(image.c_str(), "wb");
        // The image is 1474560 bytes, which is 2880 sectors of 512, all zero.
        std::vector<char> zeros(1474560, 0);
        std::fwrite(zeros.data(), 1, zeros.size(), f);
        std::fclose(f);
    }
    ASSERT_EQ(platform_set_floppy(0, image.c_str()), 0);
    console_use_input("\n");
    testing::internal::CaptureStdout();
    // Drive A is believed empty after the reset, so this request prompts and consumes the single
    // Enter given as input.
    ensure_diskette(0, 'T');
    testing::internal::GetCapturedStdout();
    console_use_input(nullptr);
    uint8_t sector[512];
    // Both calls read the same sector; only the first reports 0x06, and the repeat gives 0x00.
    EXPECT_EQ(bios_disk_read(0, 0, 0, 1, 1, sector), 0x06);
    EXPECT_EQ(bios_disk_read(0, 0, 0, 1, 1, sector), 0x00);
}

}  // namespace
