// The console: code page 932 passes through, or is converted to UTF-8 and
// back; answer lines follow fgets.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/platform_internal.h"
#include "test_support.h"

namespace {

// "ディスク" in code page 932 and in UTF-8.
const char DISK_CP932[] = "\x83\x66\x83\x42\x83\x58\x83\x4E";
const char DISK_UTF8[] = "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF";

// Runs body while googletest captures standard output, and returns every byte written, embedded
// NUL bytes included.
std::string output_of(void (*body)()) {
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

class PlatformConsole : public ::testing::Test {
protected:
    // Each test starts from reset_run_state(), so the default pass-through mode the first test
    // expects holds whatever console mode an earlier test set.
    void SetUp() override { reset_run_state(); }
};

TEST_F(PlatformConsole, PassesCodePage932ThroughByDefault) {
    std::string out = output_of([] {
        console_write("\x83\x66\x83\x42\x83\x58\x83\x4E\r\n");
        // The bytes go out by count rather than up to a terminator, so the NUL between A and B
        // reaches the output.
        console_write_bytes("A\0B", 3);
    });
    EXPECT_EQ(out, std::string(DISK_CP932) + "\r\n" + std::string("A\0B", 3));
}

TEST_F(PlatformConsole, ConvertsToUtf8KeepingALeadByteForTheNextWrite) {
    ASSERT_EQ(platform_set_console(PLATFORM_CONSOLE_UTF8), 0);
    std::string out = output_of([] {
        console_write("\x83\x66\x83\x42 \r");
        console_write_bytes("\x83", 1);           // a lead byte alone
        console_write("\x58\x83\x4E\\~\xB1\n");    // its trail byte, 5Ch, 7Eh, half-width katakana
    });
    // The lone lead byte 83h was held and joined the next write's 58h to give ス. 5Ch and 7Eh stay
    // backslash and tilde, and B1h becomes the three-byte half-width form.
    EXPECT_EQ(out, "\xE3\x83\x87\xE3\x82\xA3 \r\xE3\x82\xB9\xE3\x82\xAF\\~\xEF\xBD\xB1\n");
    // A mode value other than the known ones is refused with -1.
    EXPECT_EQ(platform_set_console(7), -1);
}

TEST_F(PlatformConsole, ReadsLinesWithFgetsSemantics) {
    console_use_input("Y\nlonger line\nlast");
    char line[8];
    EXPECT_EQ(console_read_line(line, sizeof line), 2);
    EXPECT_STREQ(line, "Y\n");
    EXPECT_EQ(console_read_line(line, sizeof line), 7);  // size - 1 bytes, no line end yet
    EXPECT_STREQ(line, "longer ");
    EXPECT_EQ(console_read_line(line, sizeof line), 5);
    EXPECT_STREQ(line, "line\n");
    // The last line has no newline and is still returned. Only a read with nothing left gives -1.
    EXPECT_EQ(console_read_line(line, sizeof line), 4);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(console_read_line(line, sizeof line), -1);
}

TEST_F(PlatformConsole, ConvertsUtf8AnswersToCodePage932) {
    ASSERT_EQ(platform_set_console(PLATFORM_CONSOLE_UTF8), 0);
    console_use_input((std::string(DISK_UTF8) + "\n\xED\x95\x9C\n").c_str());
    char line[64];
    // The four characters are 8 bytes in code page 932, down from 12 in UTF-8, and the newline
    // makes 9.
    ASSERT_EQ(console_read_line(line, sizeof line), 9);
    EXPECT_EQ(std::string(line), std::string(DISK_CP932) + "\n");
    ASSERT_EQ(console_read_line(line, sizeof line), 2);  // Hangul has no code page 932 form
    EXPECT_STREQ(line, "?\n");
    EXPECT_EQ(console_read_line(line, sizeof line), -1);

    // A short buffer takes the converted line piece by piece, characters whole.
    console_use_input((std::string(DISK_UTF8) + "\n").c_str());
    char small[4];
    // Each read holds at most 3 bytes, so a second two-byte character waits for the next call. The
    // fourth call takes the last character with the newline: 2, 2, 2, then 3.
    ASSERT_EQ(console_read_line(small, sizeof small), 2);
    EXPECT_STREQ(small, "\x83\x66");
    ASSERT_EQ(console_read_line(small, sizeof small), 2);
    ASSERT_EQ(console_read_line(small, sizeof small), 2);
    ASSERT_EQ(console_read_line(small, sizeof small), 3);
    EXPECT_STREQ(small, "\x83\x4E\n");
}

// Whether auto converts with standard output on fd and the locale given.
bool auto_converts_with(int fd, const char* locale) {
    // LC_ALL is saved, or noted as unset, so it can be put back exactly after the probe.
    std::string saved_locale = getenv("LC_ALL") != nullptr ? getenv("LC_ALL") : "";
    bool had_locale = getenv("LC_ALL") != nullptr;
    setenv("LC_ALL", locale, 1);
    // Buffered output is flushed first so it goes to the real standard output, not to fd.
    fflush(stdout);
    int saved_stdout = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    platform_set_console(PLATFORM_CONSOLE_AUTO);
    bool converts = console_converts();
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    if (had_locale) setenv("LC_ALL", saved_locale.c_str(), 1);
    else unsetenv("LC_ALL");
    return converts;
}

TEST_F(PlatformConsole, AutoConvertsOnlyOnATerminalWithAUtf8Locale) {
    // A pseudo-terminal stands in for a terminal, and the pipe's write end for output that is not
    // one.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) SKIP_UNLESS_CI("no terminals here");
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    EXPECT_TRUE(auto_converts_with(terminal, "C.UTF-8"));
    EXPECT_FALSE(auto_converts_with(terminal, "C"));
    EXPECT_FALSE(auto_converts_with(pipe_ends[1], "C.UTF-8"));
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    close(terminal);
    close(master);
}

TEST(PlatformText, BoundedHelpersNeverPassTheBuffer) {
    char buffer[8];
    // "abcdef-42" needs 9 bytes. The 8-byte buffer keeps 7 and a terminator, and the call returns
    // 7, the count stored.
    EXPECT_EQ(text_format(buffer, sizeof buffer, "%s-%d", "abcdef", 42), 7);
    EXPECT_STREQ(buffer, "abcdef-");
    text_copy(buffer, sizeof buffer, "0123456789");
    EXPECT_STREQ(buffer, "0123456");
    text_copy(buffer, sizeof buffer, "ab");
    text_append(buffer, sizeof buffer, "cdefghij");
    EXPECT_STREQ(buffer, "abcdefg");
    // A zero-sized buffer gives 0.
    EXPECT_EQ(text_format(buffer, 0, "x"), 0);

    // 表 is 95h 5Ch, whose trail byte is a backslash. The trail byte 61h of 83h 61h is the letter
    // a, which must stay lower case.
    char name[] = "a\x95\x5C" "b\\c\x83\x61";  // 表 and a trail byte that is a letter
    text_upper_case(name);
    EXPECT_STREQ(name, "A\x95\x5C" "B\\C\x83\x61");
    // A 5Ch that is the trail of a double-byte character is not taken as a backslash.
    EXPECT_EQ(text_last_backslash("\x95\x5C"), nullptr);
    const char* path = "X\\\x95\x5C";
    EXPECT_EQ(text_last_backslash(path), path + 1);
}

}  // namespace
