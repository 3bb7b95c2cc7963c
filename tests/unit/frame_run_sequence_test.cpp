// The run sequence over real packed programs: the RunMode byte, the target
// check of a diskette image, the two questions and a complete module run.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pack/pack.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Every run prints this banner, and then the title, at the very start of its output.
const std::string banner = "reprodisk 1.0.0 - diskette and module reproduction\n";
const std::string title = to_cp932("(ディスケット/モジュール再生プログラム　バージョン 1.00D)\n");
const std::string continue_question = to_cp932("処理を続けますか？（Ｙ／Ｎ）");

// This is MSG_COPY_NOTICE_YN with its %s filled in: "ファイル" for a module run and "ディスケット" for a
// diskette image.
std::string copy_question(const char* word_utf8) {
    return to_cp932(std::string("この") + word_utf8 +
                    "は無断で複製したり、貸し出したりしないことに同意しますか？(Ｙ／Ｎ）");
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A one-volume program C:\SETUP.EXE in dir (mounted as C:) whose decoded stream
// is exactly stream, with one prologue and one epilogue text.
void write_program(const ScratchDir& dir, const pack::Bytes& stream) {
    // Inside a void helper, a failed ASSERT returns early and no SETUP.EXE is written. The run
    // that follows then fails instead of using a partial file.
    std::string error;
    pack::VolumeSetPlan plan;
    plan.stub = {'M', 'Z'};
    plan.message_section = pack::make_message_section(
        {{"PROLOG", "opening text\n"}, {"EPILOG", "closing text\n"}}, &error);
    ASSERT_EQ(error, "");
    plan.data_section = pack::make_data_section(0x1234, stream);
    plan.stamp = 0x0badf00d;
    std::vector<pack::Bytes> volumes;
    // The plan must produce exactly one volume, so the program never asks for a second diskette.
    ASSERT_TRUE(pack::make_volumes(plan, &volumes, &error)) << error;
    ASSERT_EQ(volumes.size(), 1u);
    std::ofstream out(dir.path / "SETUP.EXE", std::ios::binary);
    out.write(reinterpret_cast<const char*>(volumes[0].data()), std::streamsize(volumes[0].size()));
}

// The payload folder sits inside the directory mounted as C:. The packed stream carries
// README.TXT, which a complete run must recreate under OUT.
pack::Bytes module_stream_of_one_file(const ScratchDir& dir) {
    fs::create_directory(dir.path / "payload");
    std::ofstream(dir.path / "payload" / "README.TXT") << "hello\n";
    pack::Bytes stream;
    std::string error;
    EXPECT_TRUE(pack::module_stream_from_folder((dir.path / "payload").string(), &stream, &error))
        << error;
    return stream;
}

struct Outcome {
    int status;
    std::string output;
};

// Argument 0 is C:\SETUP.EXE inside the mounted directory, so a /debug run writes SETUP.LOG into
// dir itself, where the tests read it. All stdout is captured, from banner to end.
Outcome run_program_in(const ScratchDir& dir, std::vector<std::string> arguments, const char* input) {
    reset_run_state();
    EXPECT_EQ(platform_mount('C', dir.str().c_str()), 0);
    console_use_input(input);
    arguments.insert(arguments.begin(), "C:\\SETUP.EXE");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    int status = exit_status_of([&] { run_program((int)argv.size(), argv.data()); });
    std::string output = testing::internal::GetCapturedStdout();
    console_use_input(nullptr);
    return {status, output};
}

bool ends_with(const std::string& text, const std::string& tail) {
    // The size check comes first because compare would throw on a position before the start of a
    // shorter text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(FrameRunSequence, StreamWithoutAKnownRunModeIsAFormatError) {
    // The first stream byte is the RunMode. An empty stream, 0, 3 and 255 are all rejected, while
    // 1 (a diskette image) and the module streams from module_stream_from_folder are accepted.
    const pack::Bytes streams[] = {{}, {0}, {3}, {255, 1, 2}};
    const std::string error_line =
        "SETUP: " + to_cp932("データ・ファイル内にフォーマット・エラーがあるため処理を中断しました\n");
    for (const pack::Bytes& stream : streams) {
        // The empty stream is traced as -1, and every other stream by its first byte.
        SCOPED_TRACE(stream.empty() ? -1 : int(stream[0]));
        ScratchDir dir;
        write_program(dir, stream);
        Outcome outcome = run_program_in(dir, {"a:"}, "y\ny\n");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(ends_with(outcome.output, error_line)) << outcome.output;
        // The prologue text is never shown, so the RunMode is checked before any payload text is
        // printed.
        EXPECT_EQ(outcome.output.find("opening text"), std::string::npos);
    }
}

// A diskette image cannot go to a directory; that is found only once the
// program has read its RunMode, and before anything is shown of the payload.
TEST(FrameRunSequence, DisketteImageToADirectoryIsRefusedAfterTheRunMode) {
    ScratchDir dir;
    // RunMode 1 makes a diskette image, so the check that lets only A: or B: through is applied.
    // The refusal shows the target upper-cased.
    write_program(dir, {1, 0, 0, 0});
    Outcome outcome = run_program_in(dir, {"c:\\out"}, "y\ny\n");
    EXPECT_EQ(outcome.status, 1);
    std::string refusal = to_cp932("パラメーター C:\\OUT が無効です\n") + "Syntax: \n";
    EXPECT_NE(outcome.output.find(refusal), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("opening text"), std::string::npos);
}

struct QuestionCase {
    const char* name;
    const char* input;
    std::string ending;
};

TEST(FrameRunSequence, RefusedQuestionsEndTheRunWithOne) {
    const std::string no_agreement =
        to_cp932("無断複製・貸ソフト禁止の取扱いに同意が得られなかったので処理を中断しました\n");
    // Refusing the first question, or reaching end of input there, ends with that question alone.
    // At the notice, either ends with the no-agreement message.
    const QuestionCase cases[] = {
        {"continue refused", "n\n", continue_question},
        {"end of input at the first question", "", continue_question},
        {"notice refused", "y\nN\n", copy_question("ファイル") + no_agreement},
        {"end of input at the notice", "y\n", copy_question("ファイル") + no_agreement},
    };
    for (const QuestionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_program(dir, module_stream_of_one_file(dir));
        // /debug comes after the target, so each run also writes SETUP.LOG.
        Outcome outcome = run_program_in(dir, {"C:\\OUT", "/debug"}, c.input);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(ends_with(outcome.output, c.ending)) << outcome.output;
        // None of these stops uses the "SETUP: " prefix of an error line.
        EXPECT_EQ(outcome.output.find("SETUP: "), std::string::npos);
        // OUT does not exist after either refusal, so the target directory is made only after both
        // answers.
        EXPECT_FALSE(fs::exists(dir.path / "OUT"));
        // The log closes with the refusal of the notice (when there is one) and the end.
        std::string log = read_file(dir.path / "SETUP.LOG");
        // For the first question nothing is required before the end line; ends_with of an empty
        // text is always true.
        std::string logged_end = c.ending == continue_question ? "" : no_agreement;
        size_t end_line = log.rfind("*** Process terminated on ");
        ASSERT_NE(end_line, std::string::npos);
        // The end line must be the last line of the log, and its length must match the "MM/DD/YY
        // at HH:MM:SS" form.
        EXPECT_EQ(log.size() - end_line, std::string("*** Process terminated on MM/DD/YY at HH:MM:SS\n").size());
        EXPECT_TRUE(ends_with(log.substr(0, end_line), logged_end)) << log;
    }
}

TEST(FrameRunSequence, CompleteModuleRunShowsBothTextsAndEndsWithZero) {
    ScratchDir dir;
    write_program(dir, module_stream_of_one_file(dir));
    // The two y answers agree to both questions.
    Outcome outcome = run_program_in(dir, {"C:\\OUT"}, "y\ny\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(dir.path / "OUT" / "README.TXT"), "hello\n");
    // Between its steps the run prints nothing but the empty lines.
    const std::string questions = "\nopening text\n\n" + continue_question + "\n" +
                                  copy_question("ファイル") + "\n";
    EXPECT_EQ(outcome.output.substr(0, banner.size() + title.size()), banner + title);
    EXPECT_NE(outcome.output.find(questions), std::string::npos) << outcome.output;
    // The epilogue text, after an empty line, is the last output of a complete run.
    EXPECT_TRUE(ends_with(outcome.output, "\nclosing text\n")) << outcome.output;
}

TEST(FrameRunSequence, DisketteImageAsksAboutTheDiskette) {
    ScratchDir dir;
    // RunMode 1 followed by three zero bytes makes a diskette-image stream.
    write_program(dir, {1, 0, 0, 0});
    // No diskette in drive A: the run ends in the writer, after both questions.
    Outcome outcome = run_program_in(dir, {"a:"}, "y\ny\n");
    // No image is attached to drive A, so a status of 1 is expected even after two y answers.
    EXPECT_EQ(outcome.status, 1);
    // Between its steps the run prints nothing but the empty lines.
    const std::string questions = "\nopening text\n\n" + continue_question + "\n" +
                                  copy_question("ディスケット") + "\n";
    EXPECT_EQ(outcome.output.substr(0, banner.size() + title.size()), banner + title);
    EXPECT_NE(outcome.output.find(questions), std::string::npos) << outcome.output;
}

}  // namespace
