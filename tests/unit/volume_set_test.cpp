// The volume set: companion names from the program's name, the opening of the
// set with its search for the companions (from a hard disk and from a
// diskette), the refused sets, and the move from one volume to the next.
#include "volume_test_support.h"

using namespace volume_test;

namespace {

// The program path goes into slot 0, and the expected paths are for slots 0 to count-1.
struct NamingCase {
    const char* path;
    int count;
    std::vector<std::string> expected;  // empty: refused
};

// The cases show that the whole path is upper-cased, each extension becomes DAT, and volumes after
// the first get a digit after the name, except that an 8-character name ending in a digit has that
// digit counted up instead; DISKIMG5 therefore reaches 9 with 5 volumes, and 6 is refused. More
// than 10 volumes, or a dot in the directory, does not count as an extension.
TEST(VolumeSetNames, BuildsCompanionPathsOrRefuses) {
    const NamingCase cases[] = {
        {"A:\\SETUP.EXE", 3, {"A:\\SETUP.DAT", "A:\\SETUP1.DAT", "A:\\SETUP2.DAT"}},
        {"a:\\setup.exe", 3, {"A:\\SETUP.DAT", "A:\\SETUP1.DAT", "A:\\SETUP2.DAT"}},
        {"C:\\PKG\\SUB\\X.EXE", 2, {"C:\\PKG\\SUB\\X.DAT", "C:\\PKG\\SUB\\X1.DAT"}},
        {"C:\\DISKIMG5.EXE", 5,
         {"C:\\DISKIMG5.DAT", "C:\\DISKIMG6.DAT", "C:\\DISKIMG7.DAT", "C:\\DISKIMG8.DAT", "C:\\DISKIMG9.DAT"}},
        {"C:\\DISKIMG5.EXE", 6, {}},
        {"C:\\DISKIMG0.EXE", 10, {"C:\\DISKIMG0.DAT", "C:\\DISKIMG1.DAT", "C:\\DISKIMG2.DAT",
                                  "C:\\DISKIMG3.DAT", "C:\\DISKIMG4.DAT", "C:\\DISKIMG5.DAT",
                                  "C:\\DISKIMG6.DAT", "C:\\DISKIMG7.DAT", "C:\\DISKIMG8.DAT",
                                  "C:\\DISKIMG9.DAT"}},
        {"C:\\DISKIMGA.EXE", 1, {}},       // an 8-character name must end in a digit
        {"C:\\DISKIMG:.EXE", 1, {}},       // the character above '9'
        {"C:\\LONGERNAME.EXE", 1, {}},     // more than 8 characters
        {"A:\\SETUP.EXE", 11, {}},
        {"SETUP", 2, {"SETUP.DAT", "SETUP1.DAT"}},  // no drive, no directory, no extension
        {"C:\\DIR.X\\SETUP", 2, {"C:\\DIR.X\\SETUP.DAT", "C:\\DIR.X\\SETUP1.DAT"}},
        // 表 (95h 5Ch) in the directory is no separator; ア (83h 41h) and
        // ツ (83h 63h) keep their second bytes, whatever ASCII letter those are.
        {"a:\\\x95\x5c\\\x83\x63x.exe", 2, {"A:\\\x95\x5c\\\x83\x63X.DAT", "A:\\\x95\x5c\\\x83\x63X1.DAT"}},
        {"c:\\dir\\\x95\x5c\x83\x41.exe", 2, {"C:\\DIR\\\x95\x5c\x83\x41.DAT", "C:\\DIR\\\x95\x5c\x83\x41" "1.DAT"}},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " x " + std::to_string(c.count));
        // Each slot points at its own zeroed buffer, because build_volume_names writes the names
        // in place, with slot 0 both its input and its first output.
        char buffers[MAX_VOLUMES][VOLUME_PATH_SIZE] = {};
        char* table[MAX_VOLUMES];
        for (int i = 0; i < MAX_VOLUMES; i++) table[i] = buffers[i];
        text_copy(table[0], VOLUME_PATH_SIZE, c.path);
        int result = build_volume_names(table, "DAT", c.count);
        // A refused case must return 1; the table contents are not checked then.
        if (c.expected.empty()) {
            EXPECT_EQ(result, 1);
            continue;
        }
        ASSERT_EQ(result, 0);
        for (size_t k = 0; k < c.expected.size(); k++) EXPECT_EQ(table[k], c.expected[k]) << k;
    }
}

// The other table entries are null, so a count of 0 or below must return 0 without writing to any
// slot, and slot 0 keeps its lower-case text.
TEST(VolumeSetNames, NoCountBuildsNothing) {
    char first[VOLUME_PATH_SIZE] = "a:\\setup.exe";
    char* table[MAX_VOLUMES] = {first};
    EXPECT_EQ(build_volume_names(table, "DAT", 0), 0);
    EXPECT_EQ(build_volume_names(table, "DAT", -3), 0);
    EXPECT_STREQ(first, "a:\\setup.exe");
}

// A 5Ch byte that is the second byte of a double-byte character does not separate names, so "A:\\"
// followed by 95h 5Ch yields that character as the name.
TEST(VolumeSetNames, FileNameIsBehindTheLastSeparator) {
    EXPECT_STREQ(path_file_name("A:\\DIR\\SETUP.EXE"), "SETUP.EXE");
    EXPECT_STREQ(path_file_name("SETUP.EXE"), "SETUP.EXE");
    EXPECT_STREQ(path_file_name("A:\\\x95\x5c"), "\x95\x5c");
    EXPECT_STREQ(path_file_name("A:\\\x95\x5c\\X"), "X");
}

Bytes small_data(uint8_t seed) { return Bytes(5, seed); }

// Volume 1 carries the message "PROLOG x\n", and bytes 0 to 14 are split 5 per volume.
std::vector<Bytes> three_volumes() {
    Bytes data(15);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i);
    return make_set(bytes_of("PROLOG x\n"), data, {5, 5, 5});
}

// Both texts go through to_cp932, so the program's console bytes are compared with an independent
// conversion.
const std::string continue_question = to_cp932("処理を続けますか？（Ｙ／Ｎ）");
const std::string needs_volume = to_cp932(
    "このプログラムの実行には  SETUP1.DAT SETUP2.DATが必要です\n"
    "ファイルのはいったディスケットを手元に用意してください\n");

// With debug on and a log open, opening the set writes the input file list to SETUP.LOG but prints
// nothing; slot 0 keeps the .EXE path, volume_names holds bare names, and all three codes are '0'.
TEST(VolumeSetOpen, AllCompanionsBesideTheProgram) {
    ProgramFolder folder('C');
    folder.put_set(three_volumes());
    run.debug_on = 1;
    run.log_file = stream_open("C:\\SETUP.LOG", "a");
    Captured c = capture([] { EXPECT_EQ(open_volume_set(run.program_path), 0); });
    stream_close(run.log_file);
    run.log_file = nullptr;
    // A status of -1 means the body returned instead of ending the run.
    EXPECT_EQ(c.status, -1);
    EXPECT_EQ(c.output, "");
    EXPECT_EQ(run.volume_count, 3);
    EXPECT_EQ(run.current_volume, 1);
    EXPECT_STREQ(run.volume_paths[0], "C:\\SETUP.EXE");
    EXPECT_STREQ(run.volume_paths[2], "C:\\SETUP2.DAT");
    EXPECT_STREQ(run.volume_names[1], "SETUP1.DAT");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(run.volume_codes), 3), "000");
    EXPECT_EQ(run.description_buffer, to_cp932("プログラム(SETUP.EXE)の入っているディスケット"));
    std::string log = with_linux_line_ends(read_file(folder.host("SETUP.LOG")));
    EXPECT_NE(log.find("input files are SETUP.EXE SETUP1.DAT SETUP2.DAT\n"), std::string::npos) << log;
    // After the release, the first path entry is null.
    release_volume_paths();
    EXPECT_EQ(run.volume_paths[0], nullptr);
}

// The host files are in mixed case and the path is given in lower case, yet the stored paths are
// upper case and every code is '0', so all three files were found.
TEST(VolumeSetOpen, ProgramOnLowerCaseExeGetsUpperCasePaths) {
    ProgramFolder folder('C', "setup");
    std::vector<Bytes> set = three_volumes();
    folder.put("setup.exe", set[0]);
    folder.put("SETUP1.DAT", set[1]);
    folder.put("setup2.dat", set[2]);
    EXPECT_EQ(open_volume_set("c:\\setup.exe"), 0);
    EXPECT_STREQ(run.volume_paths[0], "C:\\SETUP.EXE");
    EXPECT_STREQ(run.volume_paths[1], "C:\\SETUP1.DAT");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(run.volume_codes), 3), "000");
}

// On a hard disk a missing SETUP2.DAT is not asked for: the call returns -1, prints nothing, and
// the message lists every companion.
TEST(VolumeSetOpen, MissingCompanionOnHardDiskReturnsOneAndAsksNothing) {
    ProgramFolder folder('C');
    std::vector<Bytes> set = three_volumes();
    folder.put_set({set[0], set[1]});
    Captured c = capture([] { EXPECT_EQ(open_volume_set(run.program_path), -1); });
    EXPECT_EQ(c.output, "");
    EXPECT_EQ(run.message_buffer, to_cp932("このプログラムは同じディレクトリーに SETUP1.DAT SETUP2.DATが必要です\n"));
}

// On drive A: the notice is printed and the question is asked until the answer is yes or no; "x"
// repeats it, and upper-case Y counts as yes.
TEST(VolumeSetOpen, MissingCompanionOnDisketteAsksWhetherToGoOn) {
    struct Case {
        const char* input;
        int status;  // -1: open_volume_set returned 0
        int questions;
    };
    const Case cases[] = {
        {"y\n", -1, 1},
        {"x\nY\n", -1, 2},
        {"n\n", 1, 1},
        {"", 1, 1},  // end of input counts as no
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.input);
        ProgramFolder folder('A');
        std::vector<Bytes> set = three_volumes();
        folder.put_set({set[0], set[1]});
        console_use_input(k.input);
        // After a no, the run ends before the call returns, so this expectation is only checked
        // after a yes.
        Captured c = capture([] { EXPECT_EQ(open_volume_set(run.program_path), 0); });
        EXPECT_EQ(c.status, k.status);
        std::string expected = needs_volume;
        for (int i = 0; i < k.questions; i++) expected += continue_question;
        EXPECT_EQ(c.output, expected);  // no error line after a no
        // After a yes, volume 2 (found on this diskette) has code '0', while volume 3 is still
        // unassigned at 0.
        if (k.status == -1) {
            EXPECT_EQ(run.volume_codes[1], '0');
            EXPECT_EQ(run.volume_codes[2], 0);
        }
    }
}

// program_name is set back to SETUP after ProgramFolder, so the error line keeps the "SETUP: "
// prefix even when the file is DISKIMGA.EXE.
TEST(VolumeSetOpen, RefusedSetsStopWithTheFormatError) {
    const std::string error_line =
        "SETUP: " + to_cp932("データ・ファイル内にフォーマット・エラーがあるため処理を中断しました\n");
    struct Case {
        const char* what;
        const char* program;
        uint8_t count;
    };
    // The counts 0, 11 and 255 lie outside 1 to 10, and the last two names cannot be numbered, so
    // even a one-volume DISKIMGA set is refused.
    const Case cases[] = {
        {"no volumes", "SETUP", 0},
        {"eleven volumes", "SETUP", 11},
        {"255 volumes", "SETUP", 255},
        {"eight characters ending in a letter", "DISKIMGA", 1},
        {"eight characters ending in 5, six volumes", "DISKIMG5", 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ProgramFolder folder('C', k.program);
        text_copy(run.program_name, sizeof run.program_name, "SETUP");
        VolumeLayout layout;
        layout.count = k.count;
        layout.data = small_data(1);
        folder.put(std::string(k.program) + ".EXE", make_volume(layout));
        Captured c = capture([] { open_volume_set(run.program_path); });
        EXPECT_EQ(c.status, 1);
        EXPECT_EQ(c.output, error_line);
    }
}

// The program file's header says volume 2, which makes the file itself invalid: status 1 and the
// "not correct" line.
TEST(VolumeSetOpen, InvalidProgramFileStopsTheRun) {
    ProgramFolder folder('C');
    VolumeLayout layout;
    layout.number = 2;
    folder.put("SETUP.EXE", make_volume(layout));
    Captured c = capture([] { open_volume_set(run.program_path); });
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.output, "SETUP: " + to_cp932("ファイル C:\\SETUP.EXE が正しくありません\n"));
}

// With only one volume, next_volume returns 1 on every call and stays on volume 1.
TEST(VolumeSetNext, OneVolumeSetHasNoNextVolume) {
    ProgramFolder folder('C');
    folder.put_set(make_set(Bytes(), small_data(2), {5}));
    ASSERT_EQ(open_volume_set(run.program_path), 0);
    EXPECT_EQ(next_volume(), 1);
    EXPECT_EQ(next_volume(), 1);
    EXPECT_EQ(run.current_volume, 1);
}

// Each move returns 0 and updates current_path and the diskette description; at volume 3 of 3 the
// call returns 1 and stays there.
TEST(VolumeSetNext, MovesThroughTheSetInOrder) {
    ProgramFolder folder('C');
    folder.put_set(three_volumes());
    ASSERT_EQ(open_volume_set(run.program_path), 0);
    EXPECT_EQ(next_volume(), 0);
    EXPECT_EQ(run.current_volume, 2);
    EXPECT_STREQ(run.current_path, "C:\\SETUP1.DAT");
    EXPECT_EQ(run.description_buffer, to_cp932("ファイル(SETUP1.DAT)の入っているディスケット"));
    EXPECT_EQ(next_volume(), 0);
    EXPECT_EQ(run.current_volume, 3);
    EXPECT_EQ(next_volume(), 1);
    EXPECT_EQ(run.current_volume, 3);
}

// SETUP2.DAT appears before the move, so next_volume finds it in the drive without a prompt, gives
// it code '0' and leaves the drive at '0'.
TEST(VolumeSetNext, CompanionFoundOnTheDisketteInTheDriveKeepsItsCode) {
    ProgramFolder folder('A');
    std::vector<Bytes> set = three_volumes();
    folder.put_set({set[0], set[1]});
    console_use_input("y\n");
    Captured opened = capture([] { EXPECT_EQ(open_volume_set(run.program_path), 0); });
    folder.put("SETUP2.DAT", set[2]);  // the operator's diskette holds it after all
    Captured moved = capture([] {
        EXPECT_EQ(next_volume(), 0);
        EXPECT_EQ(next_volume(), 0);
    });
    EXPECT_EQ(moved.output, "");
    EXPECT_EQ(run.volume_codes[2], '0');
    EXPECT_EQ(run.drive_contents[0], '0');
}

// The "y" answers the question asked while opening, and the empty line answers the request for a
// diskette.
TEST(VolumeSetNext, CompanionNotOnTheDriveIsAskedForOnTheNextDiskette) {
    ProgramFolder folder('A');
    std::vector<Bytes> set = three_volumes();
    folder.put_set({set[0], set[1]});
    console_use_input("y\n\n");
    capture([] { EXPECT_EQ(open_volume_set(run.program_path), 0); });
    ASSERT_EQ(next_volume(), 0);
    // Volume 3 is nowhere: it gets the next diskette's code, the operator is
    // asked for it, and the file still cannot be opened.
    Captured c = capture([] { next_volume(); });
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(run.volume_codes[2], '1');
    EXPECT_EQ(run.drive_contents[0], '1');
    // The request starts with 73 spaces and a carriage return, blanking the console line first;
    // the open failure that follows ends the run with status 1.
    std::string clearing(73, ' ');
    EXPECT_EQ(c.output, clearing + "\r" +
                            to_cp932("ファイル(SETUP2.DAT)の入っているディスケットを\n"
                                     "ドライブＡに入れて改行キーを押してください\n") +
                            "SETUP: " + to_cp932("ファイル A:\\SETUP2.DAT をオープンできません\n"));
}

// Drives are given as indexes, 0 for A: and 1 for B:, and only a file present in that drive's
// current directory gives 1.
TEST(VolumeSetFileOnDrive, LooksInTheDrivesCurrentDirectory) {
    ProgramFolder folder('B');
    folder.put("SETUP1.DAT", Bytes(3, 0));
    EXPECT_EQ(file_on_drive(1, "SETUP1.DAT"), 1);
    EXPECT_EQ(file_on_drive(1, "SETUP2.DAT"), 0);
    EXPECT_EQ(file_on_drive(0, "SETUP1.DAT"), 0);  // A: holds no medium
}

}  // namespace
