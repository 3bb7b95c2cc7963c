// The message catalogue: every entry present, byte for byte in code page 932,
// with the byte length the operator texts are known to have.
#include <string>

#include "test_support.h"

namespace {

// One row per message id: utf8 is the text as written here, and to_cp932 converts it for the byte
// comparison. bytes is the strlen the CP932 text must have. For example, MSG_WORD_FILE is four
// full-width characters at two bytes each in CP932, so 8.
struct CatalogueRow {
    MessageId id;
    size_t bytes;
    const char* utf8;
};

// Rows follow MessageId order from MSG_NONE, whose text is empty. The first test requires the row
// count to equal MSG_COUNT, so each new message needs a row here.
const CatalogueRow catalogue_rows[] = {
    {MSG_NONE, 0, ""},
    {MSG_TITLE, 55, "(ディスケット/モジュール再生プログラム　バージョン %s)\n"},
    {MSG_PROCESSED_ON, 22, "Processed on %s at %s\n"},
    {MSG_CREATING_DISKETTE, 31, "ディスケットを作成中です．．．\n"},
    {MSG_CREATING_FILES, 27, "ファイルを作成中です．．．\n"},
    {MSG_DISKETTE_DONE, 43, "ディスケットの作成が終了しました          \n"},
    {MSG_FILES_DONE, 29, "ファイルの作成が終了しました\n"},
    {MSG_FILE_CREATED, 34, "ファイル %s[%ld] が作成されました\n"},
    {MSG_PERCENT_DONE, 27, "作成が %.0f％ 完了しました\r"},
    {MSG_NEEDS_VOLUME, 93, "このプログラムの実行には %sが必要です\nファイルのはいったディスケットを手元に用意してください\n"},
    {MSG_READING_DATA, 43, "データを読み込んでいます。お待ちください。\r"},
    {MSG_CONTINUE_YN, 28, "処理を続けますか？（Ｙ／Ｎ）"},
    {MSG_ERASE_WARNING_YN, 81, "ディスケット上のファイルはすべて削除されます。\n処理を続けてよいですか？（Ｙ／Ｎ）"},
    {MSG_COPY_NOTICE_YN, 73, "この%sは無断で複製したり、貸し出したりしないことに同意しますか？(Ｙ／Ｎ）"},
    {MSG_WORD_DISKETTE, 12, "ディスケット"},
    {MSG_WORD_FILE, 8, "ファイル"},
    {MSG_INSERT_INTO_DRIVE, 48, "%sを\nドライブ%sに入れて改行キーを押してください\n"},
    {MSG_NEW_FORMATTED_DISKETTE, 36, "フォーマット済みの新しいディスケット"},
    {MSG_TARGET_DISKETTE, 18, "作成用ディスケット"},
    {MSG_PROGRAM_DISKETTE, 38, "プログラム(%s)の入っているディスケット"},
    {MSG_VOLUME_DISKETTE, 36, "ファイル(%s)の入っているディスケット"},
    {MSG_CRC_ERROR, 25, "ＣＲＣエラーがおきました\n"},
    {MSG_FILE_NOT_FOUND, 29, "ファイル %s がみつかりません\n"},
    {MSG_FILE_IO_ERROR, 35, "ファイルの入出力エラーがおきました\n"},
    {MSG_CANNOT_OPEN, 33, "ファイル %s をオープンできません\n"},
    {MSG_FILE_INVALID, 31, "ファイル %s が正しくありません\n"},
    {MSG_DISKETTE_IO_ERROR, 41, "ディスケット入出力時にエラーが起きました\n"},
    {MSG_NEEDS_VOLUME_SAME_DIR, 49, "このプログラムは同じディレクトリーに%sが必要です\n"},
    {MSG_BAD_PARAMETER, 27, "パラメーター %s が無効です\n"},
    {MSG_TERMINATED_ON, 35, "*** Process terminated on %s at %s\n"},
    {MSG_NO_MEMORY, 41, "メモリーが足りないため処理を中断しました\n"},
    {MSG_WRONG_DISKETTE, 49, "ディスケットが正しくないため処理を中断しました。\n"},
    {MSG_DATA_FORMAT_ERROR, 69, "データ・ファイル内にフォーマット・エラーがあるため処理を中断しました\n"},
    {MSG_WRONG_DISKETTE_TYPE, 55, "ディスケットのタイプが正しくないため処理を中断しました\n"},
    {MSG_NO_AGREEMENT, 75, "無断複製・貸ソフト禁止の取扱いに同意が得られなかったので処理を中断しました\n"},
    {MSG_MKDIR_FAILED, 59, "ディレクトリー %s を作成できなかったため処理を中断しました\n"},
    {MSG_INPUT_FILES, 16, "input files are "},
};

TEST(FrameCatalogue, EveryEntryHasItsExactBytes) {
    reset_run_state();
    // This is an ASSERT so that a table of the wrong size stops the test before the loop compares
    // mismatched entries.
    ASSERT_EQ(std::size(catalogue_rows), (size_t)MSG_COUNT);
    for (const CatalogueRow& row : catalogue_rows) {
        // Each failure then names the message by its readable UTF-8 text.
        SCOPED_TRACE(row.utf8);
        // A null entry must end the test here, because strlen and std::string are not defined for
        // a null pointer.
        ASSERT_NE(msg(row.id), nullptr);
        // The byte count is checked apart from to_cp932, so an error in the conversion cannot hide
        // a wrong length.
        EXPECT_EQ(std::strlen(msg(row.id)), row.bytes);
        EXPECT_EQ(std::string(msg(row.id)), to_cp932(row.utf8));
    }
}

TEST(FrameCatalogue, CopyNoticeIsAQuestionWithOnePlaceholder) {
    reset_run_state();
    std::string notice = msg(MSG_COPY_NOTICE_YN);
    // find equal to rfind allows at most one %s; the next check requires at least one.
    EXPECT_EQ(notice.find("%s"), notice.rfind("%s"));
    EXPECT_NE(notice.find("%s"), std::string::npos);
    EXPECT_EQ(notice.find('\n'), std::string::npos);
    // The text opens with a half-width "(" but closes with a full-width "）", just as the catalogue
    // row is written.
    std::string closing = "(" + to_cp932("Ｙ／Ｎ）");
    // Without this guard, substr would throw on a text shorter than its expected ending.
    ASSERT_GE(notice.size(), closing.size());
    EXPECT_EQ(notice.substr(notice.size() - closing.size()), closing);
}

}  // namespace
