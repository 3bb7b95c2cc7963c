// Message records: the prologue and epilogue printed through the 9,216-byte
// window, with its refills, the pauses, records of other tags, and sections
// whose last record never ends.
#include "stream/stream.h"
#include "volume_test_support.h"

using namespace volume_test;

namespace {

// Records written as they lie in the section: tag, separator, text, NUL.
Bytes records(const std::vector<std::string>& texts) {
    // Each text gets its NUL terminator. The texts carry their own tag and separator, so "PROLOG"
    // alone is a record with a bare tag.
    Bytes section;
    for (const std::string& text : texts) {
        section.insert(section.end(), text.begin(), text.end());
        section.push_back(0);
    }
    return section;
}

// A program folder holding a volume set built from the section. The set is opened in the
// constructor, so open_message_window can be called at once.
struct MessageSet : ProgramFolder {
    explicit MessageSet(const Bytes& section) {
        put_set(make_set(section, Bytes(4, 0), {4}));
        // EXPECT rather than ASSERT, because a constructor cannot return early from a test.
        EXPECT_EQ(open_volume_set(run.program_path), 0);
    }
};

struct Shown {
    int status;
    std::string prologue, epilogue;
    std::string input_left;  // the next line the console still holds
};

// Opens the window and prints both parts, the console answering with input.
Shown show(const Bytes& section, const char* input = "") {
    MessageSet set(section);
    console_use_input(input);
    Shown shown{};
    // Whatever opening prints is counted with the prologue.
    Captured opened = capture([] { EXPECT_EQ(open_message_window(), 0); });
    Captured prologue = capture([] { print_message_records(RECORD_PROLOG); });
    shown.prologue = opened.output + prologue.output;
    shown.status = prologue.status;
    // Status -1 means that the call returned without stopping the run, and 1 means a stop. The
    // epilogue is only read after a prologue that returned.
    if (shown.status == -1) {
        Captured epilogue = capture([] { print_message_records(RECORD_EPILOG); });
        shown.epilogue = epilogue.output;
        shown.status = epilogue.status;
    }
    char line[256];
    // The line still waiting shows how many lines the pauses took: with "1\n2\n" and one pause
    // passed, "2\n" is left.
    if (console_read_line(line, sizeof line) > 0) shown.input_left = line;
    close_message_window();
    return shown;
}

TEST(MessageRecords, PrologueAndEpilogueWithPausesAndOtherTags) {
    struct Case {
        const char* what;
        std::vector<std::string> section;
        const char* input;
        std::string prologue, epilogue, input_left;
    };
    // Traced from the table: for "pause behind a pause", b is never printed and "2\n" is left, so
    // only one line was taken. For "pause at the end of input", with no input the pause does not
    // wait and b still prints.
    const Case cases[] = {
        {"empty section", {}, "a\n", "\n", "\n", "a\n"},
        {"prologue and epilogue", {"PROLOG one\n", "PROLOG two\n", "EPILOG three\n"}, "", "\none\ntwo\n",
         "\nthree\n", ""},
        {"section begins with the epilogue", {"EPILOG e1\n", "EPILOG e2\n"}, "", "\n", "\ne1\ne2\n", ""},
        {"empty text prints nothing", {"EPILOG\n", "EPILOG x\n"}, "", "\n", "\nx\n", ""},
        {"pause among the epilogue waits for one line", {"EPILOG a\n", "PAUSE\n", "EPILOG b\n"}, "1\n2\n", "\n",
         "\na\nb\n", "2\n"},
        {"pause in the prologue", {"PROLOG a\n", "PAUSE\n", "PROLOG b\n", "EPILOG c\n"}, "1\n2\n", "\na\nb\n",
         "\nc\n", "2\n"},
        {"pause behind a pause ends the loop there", {"EPILOG a\n", "PAUSE\n", "PAUSE\n", "EPILOG b\n"},
         "1\n2\n3\n", "\n", "\na\n", "2\n"},
        {"pause as the last record", {"EPILOG a\n", "PAUSE\n"}, "1\n2\n", "\n", "\na\n", "2\n"},
        {"pause at the end of input returns at once", {"EPILOG a\n", "PAUSE\n", "EPILOG b\n"}, "", "\n",
         "\na\nb\n", ""},
        {"other tags end the prologue and are read past",
         {"PROLOG p\n", "NOTE hidden\n", "COPYRIGHT hidden\n", "EPILOG e\n"}, "", "\np\n", "\ne\n", ""},
        {"a bare tag has an empty text", {"PROLOG", "EPILOG", "EPILOG z\n"}, "", "\n", "\nz\n", ""},
        {"code page 932 texts pass unchanged", {"PROLOG \x95\x5c\x8e\xa6\n"}, "", "\n\x95\x5c\x8e\xa6\n", "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shown shown = show(records(c.section), c.input);
        // Every case here returns normally. None of them stops the run.
        EXPECT_EQ(shown.status, -1);
        EXPECT_EQ(shown.prologue, c.prologue);
        EXPECT_EQ(shown.epilogue, c.epilogue);
        EXPECT_EQ(shown.input_left, c.input_left);
    }
}

TEST(MessageRecords, SectionLargerThanTheWindowIsReadWhole) {
    // Records of varied lengths up to the limit, so that many of them straddle
    // the end of a window.
    std::vector<std::string> section;
    std::string prologue = "\n", epilogue = "\n";
    for (int i = 0; i < 300; i++) {
        // Example: i = 7 gives 7 * 37 % 240 = 19 letters 'h'. Record lengths vary from 0 to 239
        // text characters, so their ends fall at many offsets within a window.
        std::string text = std::to_string(i) + ":" + std::string(size_t(i * 37 % 240), char('a' + i % 26)) + "\n";
        section.push_back("PROLOG " + text);
        prologue += text;
    }
    // A record of another tag between the parts ends the prologue and must be read past before the
    // epilogue.
    section.push_back("OTHER " + std::string(200, 'h') + "\n");
    for (int i = 0; i < 100; i++) {
        std::string text = "e" + std::to_string(i) + std::string(size_t(i * 53 % 240), 'E') + "\n";
        section.push_back("EPILOG " + text);
        epilogue += text;
    }
    Bytes bytes = records(section);
    // More than four windows' worth of bytes forces several refills in the middle of records.
    ASSERT_GT(bytes.size(), 4u * MESSAGE_WINDOW_SIZE);
    Shown shown = show(bytes);
    EXPECT_EQ(shown.status, -1);
    EXPECT_EQ(shown.prologue, prologue);
    EXPECT_EQ(shown.epilogue, epilogue);
}

TEST(MessageRecords, RecordOverTheLimitIsReadThroughAFurtherRefill) {
    // 9,000 bytes of short records, then one of 1,000 bytes: it is not whole
    // in the first window although 256 bytes are left in it.
    std::vector<std::string> section;
    std::string expected = "\n";
    // "PROLOG abc\n" with its NUL is 12 bytes, so the loop stops at 750 records, exactly 9000
    // bytes.
    while (records(section).size() < 9000) {
        section.push_back("PROLOG abc\n");
        expected += "abc\n";
    }
    std::string long_text = std::string(1000, 'L') + "\n";
    section.push_back("PROLOG " + long_text);
    expected += long_text;
    Shown shown = show(records(section));
    EXPECT_EQ(shown.status, -1);
    EXPECT_EQ(shown.prologue, expected);
}

TEST(MessageRecords, UnendedRecordsStopWithTheFormatError) {
    // Every case below stops with this line, the program name prefixed to the format-error text.
    const std::string error_line =
        "SETUP: " + to_cp932("データ・ファイル内にフォーマット・エラーがあるため処理を中断しました\n");
    Bytes no_nul_at_end = records({"PROLOG a\n"});
    const std::string unended = "PROLOG never ends";
    no_nul_at_end.insert(no_nul_at_end.end(), unended.begin(), unended.end());
    Bytes larger_than_window = bytes_of("PROLOG ");
    // MESSAGE_WINDOW_SIZE + 10 bytes with no NUL: this record can never lie whole in one window.
    larger_than_window.insert(larger_than_window.end(), MESSAGE_WINDOW_SIZE + 10, 'x');
    Bytes pause_unended = records({"EPILOG a\n"});
    const std::string pause = "PAUSE";
    pause_unended.insert(pause_unended.end(), pause.begin(), pause.end());
    Bytes other_unended = records({"PROLOG a\n"});
    const std::string other = "OTHER tag";
    other_unended.insert(other_unended.end(), other.begin(), other.end());

    struct Case {
        const char* what;
        Bytes section;
        std::string prologue, epilogue;
    };
    // The error line appears in the part being read when the bad record is met. The unended PAUSE
    // is met during the epilogue, after "a". The unended other tag ends the prologue normally, and
    // the stop comes when the epilogue reads past it.
    const Case cases[] = {
        {"last record without its NUL", no_nul_at_end, "\na\n" + error_line, ""},
        {"record larger than the window", larger_than_window, "\n" + error_line, ""},
        {"pause without its NUL", pause_unended, "\n", "\na\n" + error_line},
        {"other tag without its NUL", other_unended, "\na\n", "\n" + error_line},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One input line, so that a pause reached before the stop has a line to take.
        Shown shown = show(c.section, "\n");
        EXPECT_EQ(shown.status, 1);
        EXPECT_EQ(shown.prologue, c.prologue);
        EXPECT_EQ(shown.epilogue, c.epilogue);
    }
}

TEST(MessageRecords, OnlyPrologueAndEpilogueAreTags) {
    MessageSet set(records({"PROLOG a\n"}));
    ASSERT_EQ(open_message_window(), 0);
    // Tag 3 is refused with the same format-error stop as a broken section.
    Captured c = capture([] { next_message_record(3); });
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.output, "SETUP: " + to_cp932("データ・ファイル内にフォーマット・エラーがあるため処理を中断しました\n"));
}

TEST(MessageRecords, ReadFailureStopsTheRun) {
    MessageSet set(records({"PROLOG a\n"}));
    // Removing the module file after the set is open makes the window's first read fail. The stop
    // then names the program path.
    std::remove(set.host("SETUP.EXE").c_str());
    Captured c = capture([] { open_message_window(); });
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.output, "SETUP: " + to_cp932("ファイル C:\\SETUP.EXE をオープンできません\n"));
}

TEST(MessageRecords, NoMemoryForTheWindow) {
    MessageSet set(records({"PROLOG a\n"}));
    // The budget is derived from memory_available() and MESSAGE_WINDOW_SIZE less one, so that the
    // window's allocation does not fit.
    platform_set_memory_budget(589824 - memory_available() + MESSAGE_WINDOW_SIZE - 1);
    // Unlike a read failure, a lack of memory returns -1 with the message recorded instead of
    // stopping.
    EXPECT_EQ(open_message_window(), -1);
    EXPECT_EQ(run.message_buffer, to_cp932("メモリーが足りないため処理を中断しました\n"));
}

}  // namespace

// The check reads the records exactly as the printing does, pauses and all,
// and prints nothing; the window counts the pauses it passed.
TEST(MessageRecords, CheckReadsAsPrintingDoesAndCountsPauses) {
    const Bytes section = records({"PROLOG a\n", "PAUSE\n", "PROLOG b\n", "NOTE x\n", "EPILOG c\n", "PAUSE\n"});
    MessageSet set(section);
    console_use_input("1\n2\n3\n");
    Captured opened = capture([] { EXPECT_EQ(open_message_window(), 0); });
    Captured prologue = capture([] { check_message_records(RECORD_PROLOG); });
    EXPECT_EQ(prologue.status, -1);
    EXPECT_EQ(prologue.output, "");
    // pauses_passed accumulates across both checks: 1 after the prologue, 2 after the epilogue's
    // trailing pause.
    EXPECT_EQ(run.message_window.pauses_passed, 1);
    Captured epilogue = capture([] { check_message_records(RECORD_EPILOG); });
    EXPECT_EQ(epilogue.output, "");
    EXPECT_EQ(run.message_window.pauses_passed, 2);
    char line[256];
    ASSERT_GT(console_read_line(line, sizeof line), 0);
    EXPECT_STREQ(line, "3\n");  // one line taken for each pause, as printing takes it
    close_message_window();

    // A record that never ends stops the check as it stops the printing.
    Bytes cut = section;
    // Dropping the final NUL leaves the closing PAUSE record unended.
    cut.pop_back();
    MessageSet unended(cut);
    capture([] { EXPECT_EQ(open_message_window(), 0); });
    // The prologue check passes. The epilogue check meets the unended record and stops with
    // MSG_DATA_FORMAT_ERROR.
    Captured stopped = capture([] {
        check_message_records(RECORD_PROLOG);
        check_message_records(RECORD_EPILOG);
    });
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(run.error_id, MSG_DATA_FORMAT_ERROR);
}
