// DOS paths onto host folders: drives, current directories, case-insensitive
// lookup, "." and "..", the NUL device, and code page 932 names whose second
// byte is 5Ch.
#include <fstream>
#include <string>

#include "platform/linux/linux_internal.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path, const std::string& contents = "") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// A DOS path looked up as a reader would, and the host path it stands for:
// the folder handle's path and the entry's name in it.
PathLookup lookup(const char* dos_path, std::string* host_path) {
    ResolvedPath resolved;
    PathLookup result = resolve_dos_path(dos_path, WALK_FOLLOWING, &resolved);
    host_path->clear();
    if (result == PATH_FAILED) return result;
    std::string folder = fs::read_symlink("/proc/self/fd/" + std::to_string(resolved.folder)).string();
    *host_path = resolved.name[0] == '\0' ? folder : (fs::path(folder) / resolved.name).string();
    return result;
}

class PlatformPaths : public ::testing::Test {
protected:
    ScratchDir scratch;
    void SetUp() override {
        reset_run_state();
        touch(scratch.path / "Data" / "File.TXT", "12345");
        touch(scratch.path / "Mixed.BIN");
        touch(scratch.path / "mIXED.bin");
        touch(scratch.path / "abc");
        touch(scratch.path / "ABC");
        fs::create_directories(scratch.path / "Sub" / "Deep");
        ASSERT_EQ(platform_mount('A', scratch.str().c_str()), 0);
    }
    std::string host(const std::string& relative) const { return (scratch.path / relative).string(); }
};

struct LookupCase {
    const char* dos_path;
    PathLookup expected;
    const char* host_relative;  // for found and missing-last results
};

TEST_F(PlatformPaths, MapsDosPathsCaseInsensitivelyInsideTheDrive) {
    const LookupCase cases[] = {
        {"A:\\Data\\File.TXT", PATH_FOUND, "Data/File.TXT"},
        {"A:\\DATA\\FILE.TXT", PATH_FOUND, "Data/File.TXT"},
        {"a:/data/file.txt", PATH_FOUND, "Data/File.TXT"},
        {"A:\\MIXED.BIN", PATH_FOUND, "Mixed.BIN"},   // first in byte order
        {"A:\\abc", PATH_FOUND, "abc"},               // exact match first
        {"A:\\ABC", PATH_FOUND, "ABC"},
        {"A:\\Abc", PATH_FOUND, "ABC"},
        {"A:\\NEW.TXT", PATH_LAST_MISSING, "NEW.TXT"},  // created as spelled
        {"A:\\Data\\New.Txt", PATH_LAST_MISSING, "Data/New.Txt"},
        {"A:\\MISSING\\NEW.TXT", PATH_FAILED, nullptr},
        {"A:\\Data\\..\\DATA\\.\\File.TXT", PATH_FOUND, "Data/File.TXT"},
        {"A:\\Data\\\\File.TXT", PATH_FOUND, "Data/File.TXT"},
        {"A:\\..", PATH_FAILED, nullptr},
        {"A:\\Data\\..\\..\\etc", PATH_FAILED, nullptr},
        {"A:..\\x", PATH_FAILED, nullptr},
        {"A:\\*.TXT", PATH_FAILED, nullptr},
        {"B:\\ANY", PATH_FAILED, nullptr},            // not mounted: no medium
        {"Q:FILE", PATH_FAILED, nullptr},
    };
    for (const LookupCase& c : cases) {
        std::string found;
        EXPECT_EQ(lookup(c.dos_path, &found), c.expected) << c.dos_path;
        if (c.host_relative != nullptr) {
            EXPECT_EQ(found, host(c.host_relative)) << c.dos_path;
        }
    }
}

TEST_F(PlatformPaths, RelativePathsFollowTheDrivesCurrentDirectory) {
    ASSERT_EQ(platform_set_current("A:\\SUB"), 0);
    EXPECT_EQ(dos_current_drive(), 0);
    const LookupCase cases[] = {
        {"DEEP", PATH_FOUND, "Sub/Deep"},
        {"A:DEEP", PATH_FOUND, "Sub/Deep"},
        {"..\\DATA\\FILE.TXT", PATH_FOUND, "Data/File.TXT"},
        {"\\DATA", PATH_FOUND, "Data"},
        {"..\\..", PATH_FAILED, nullptr},
    };
    for (const LookupCase& c : cases) {
        std::string found;
        EXPECT_EQ(lookup(c.dos_path, &found), c.expected) << c.dos_path;
        if (c.host_relative != nullptr) {
            EXPECT_EQ(found, host(c.host_relative)) << c.dos_path;
        }
    }
    char absolute[260];
    ASSERT_EQ(dos_absolute_path("DEEP\\X.BIN", absolute, sizeof absolute), 0);
    EXPECT_STREQ(absolute, "A:\\SUB\\DEEP\\X.BIN");
    ASSERT_EQ(dos_absolute_path("..\\Y", absolute, sizeof absolute), 0);
    EXPECT_STREQ(absolute, "A:\\Y");
    EXPECT_EQ(dos_absolute_path("DEEP\\X.BIN", absolute, 10), -1);  // does not fit
    EXPECT_EQ(dos_absolute_path("B:X", absolute, sizeof absolute), -1);

    EXPECT_EQ(platform_set_current("A:\\DATA\\FILE.TXT"), -1);  // a file, no directory
    EXPECT_EQ(platform_set_current("A:\\NOWHERE"), -1);
    EXPECT_EQ(dos_current_drive(), 0);
}

TEST_F(PlatformPaths, NulDeviceIsFoundExactlyInDirectories) {
    DosFindResult found;
    EXPECT_EQ(dos_find_first("A:\\NUL", 0x07, &found), 0);
    EXPECT_EQ(dos_find_first("A:\\DATA\\NUL", 0x07, &found), 0);
    EXPECT_EQ(dos_find_first("A:\\data\\nul", 0x07, &found), 0);
    EXPECT_EQ(dos_find_first("A:\\DATA\\FILE.TXT\\NUL", 0x07, &found), -1);
    EXPECT_EQ(dos_find_first("A:\\NOWHERE\\NUL", 0x07, &found), -1);
    EXPECT_EQ(dos_find_first("B:\\NUL", 0x07, &found), -1);
}

TEST_F(PlatformPaths, CurrentDriveStartsOnCAtTheHostsCurrentDirectory) {
    fs::path saved = fs::current_path();
    fs::current_path(scratch.path / "Sub");
    platform_reset();
    fs::current_path(saved);
    EXPECT_EQ(dos_current_drive(), 2);
    DosFindResult found;
    EXPECT_EQ(dos_find_first("DEEP\\NUL", 0x07, &found), 0);
    EXPECT_EQ(dos_find_first("..\\DATA\\FILE.TXT", 0x07, &found), 0);
    char absolute[260];
    ASSERT_EQ(dos_absolute_path("X", absolute, sizeof absolute), 0);
    char expected[260];
    ASSERT_EQ(platform_dos_path(utf8_of(scratch.path / "Sub").c_str(), expected, sizeof expected), 0);
    EXPECT_EQ(std::string(absolute), std::string(expected) + "\\X");

    // C: mounted elsewhere starts at its root when the host directory lies outside it.
    ASSERT_EQ(platform_mount('C', utf8_of(scratch.path / "Data").c_str()), 0);
    ASSERT_EQ(dos_absolute_path("X", absolute, sizeof absolute), 0);
    EXPECT_STREQ(absolute, "C:\\X");
}

TEST_F(PlatformPaths, HostPathsSeenThroughTheLongestMount) {
    char dos[260];
    ASSERT_EQ(platform_dos_path(host("Data/File.TXT").c_str(), dos, sizeof dos), 0);
    EXPECT_STREQ(dos, "A:\\Data\\File.TXT");
    ASSERT_EQ(platform_mount('D', host("Data").c_str()), 0);
    ASSERT_EQ(platform_dos_path(host("Data/File.TXT").c_str(), dos, sizeof dos), 0);
    EXPECT_STREQ(dos, "D:\\File.TXT");
    ASSERT_EQ(platform_dos_path("/", dos, sizeof dos), 0);
    EXPECT_STREQ(dos, "C:\\");
    EXPECT_EQ(platform_dos_path(host("Data/File.TXT").c_str(), dos, 8), -1);

    ASSERT_EQ(platform_mount('C', host("Sub").c_str()), 0);  // nothing holds "/" now
    EXPECT_EQ(platform_dos_path("/etc", dos, sizeof dos), -1);
    EXPECT_EQ(platform_mount('C', host("Data/File.TXT").c_str()), -1);
    EXPECT_EQ(platform_mount('1', host("Data").c_str()), -1);
}

TEST_F(PlatformPaths, JapaneseNamesWithTrailByte5CAreCreatedAndFoundUnderUtf8Names) {
    const char* table_file = "A:\\\x95\x5C.TXT";                   // 表.TXT
    const char* software_dir = "A:\\\x83\x5C\x83\x74\x83\x67";      // ソフト
    const char* inside = "A:\\\x83\x5C\x83\x74\x83\x67\\\x95\x5C.dat";

    DosStream* stream = stream_open(table_file, "wb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream_write(stream, "abc", 3), 3u);
    EXPECT_EQ(stream_close(stream), 0);
    EXPECT_TRUE(fs::is_regular_file(scratch.path / "\xE8\xA1\xA8.TXT"));

    ASSERT_EQ(dos_make_directory(software_dir), 0);
    EXPECT_TRUE(fs::is_directory(scratch.path / "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88"));
    EXPECT_EQ(dos_make_directory(software_dir), -1);  // exists already
    stream = stream_open(inside, "wb");
    ASSERT_NE(stream, nullptr);
    stream_close(stream);
    EXPECT_TRUE(fs::exists(scratch.path / "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88" / "\xE8\xA1\xA8.dat"));

    DosFindResult found;
    ASSERT_EQ(dos_find_first("a:\\\x95\x5C.txt", 0x07, &found), 0);
    EXPECT_EQ(found.size, 3u);
    EXPECT_EQ(dos_find_first("A:\\\x83\x5C\x83\x74\x83\x67\\NUL", 0x07, &found), 0);

    char dos[260];
    ASSERT_EQ(platform_dos_path(host("\xE8\xA1\xA8.TXT").c_str(), dos, sizeof dos), 0);
    EXPECT_STREQ(dos, table_file);
    char absolute[260];
    ASSERT_EQ(dos_absolute_path("A:\\\x83\x5C\x83\x74\x83\x67\\..\\\x95\x5C.TXT", absolute, sizeof absolute), 0);
    EXPECT_STREQ(absolute, table_file);
}

TEST(PlatformNames, ConvertBetweenCodePage932AndUtf8) {
    char out[64];
    ASSERT_EQ(platform_name_to_host("\x83\x5C\x83\x74\x83\x67.EXE", out, sizeof out), 0);
    EXPECT_STREQ(out, "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.EXE");
    ASSERT_EQ(platform_name_to_dos("\xE8\xA1\xA8\\x", out, sizeof out), 0);
    EXPECT_STREQ(out, "\x95\x5C\\x");
    EXPECT_EQ(platform_name_to_dos("\xED\x95\x9C", out, sizeof out), -1);  // Hangul: not in code page 932
    EXPECT_EQ(platform_name_to_host("\x95", out, sizeof out), -1);         // a lone lead byte
    EXPECT_EQ(platform_name_to_host("LONGNAME.TXT", out, 4), -1);          // does not fit
}

// A name is taken only when it converts back unchanged: the C library maps
// some characters one way only, and a name must never become a look-alike,
// a separator, or the name of another file.
TEST(PlatformNames, NamesThatDoNotComeBackUnchangedAreRefused) {
    const char* const host_names[] = {
        "a\xC2\xA5" "b.txt",      // a¥b.txt: the yen sign would become the separator 5Ch
        "\xE3\x80\x9C.txt",      // 〜.txt: would come back as ～ (U+FF5E)
        "\xE2\x80\x94",          // an em dash (U+2014): would come back as a horizontal bar (U+2015)
        "\xC2\xAC",               // ¬ (U+00AC): would come back as the full-width ￢
    };
    char out[64];
    for (const char* name : host_names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform_name_to_dos(name, out, sizeof out), -1);
        EXPECT_STREQ(out, "");
    }
    const char* const dos_names[] = {
        "\xED\x40",   // 纊 of the NEC-selected IBM extensions: comes back as FA5Ch
        "\xFA\x4A",   // Ⅰ of the IBM extensions: comes back as 8754h
    };
    for (const char* name : dos_names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform_name_to_host(name, out, sizeof out), -1);
    }
    // Their counterparts that do come back are taken.
    ASSERT_EQ(platform_name_to_dos("\xEF\xBD\x9E.txt", out, sizeof out), 0);  // ～.txt
    EXPECT_STREQ(out, "\x81\x60.txt");
    ASSERT_EQ(platform_name_to_host("\x87\x54", out, sizeof out), 0);          // Ⅰ
    EXPECT_STREQ(out, "\xE2\x85\xA0");
    ASSERT_EQ(platform_name_to_host("\xFA\x5C", out, sizeof out), 0);          // 纊, second byte 5Ch
    EXPECT_STREQ(out, "\xE7\xBA\x8A");
}

TEST_F(PlatformPaths, NamesThatDoNotComeBackUnchangedAreNeverFound) {
    touch(scratch.path / "a\xC2\xA5" "b.txt", "yen");
    touch(scratch.path / "\xE3\x80\x9C.txt", "wave dash");
    std::string found;
    // "A¥B.TXT" spelled in DOS bytes is "A\B.TXT"; "～.TXT" is not "〜.txt".
    EXPECT_EQ(lookup("A:\\\x81\x60.TXT", &found), PATH_LAST_MISSING);
    EXPECT_EQ(found, host("\xEF\xBD\x9E.TXT"));
    EXPECT_EQ(lookup("A:\\\xED\x40.TXT", &found), PATH_FAILED);
    EXPECT_EQ(stream_open("A:\\\xED\x40.TXT", "wb"), nullptr);
    EXPECT_EQ(dos_make_directory("A:\\\xED\x40"), -1);
    char dos[260];
    EXPECT_EQ(platform_dos_path(host("a\xC2\xA5" "b.txt").c_str(), dos, sizeof dos), -1);
}

// Lookups are remembered between calls; while the program waits at the
// console the operator may change the host folders, so an answer forgets them.
TEST_F(PlatformPaths, LookupsMadeBeforeAnAnswerAreMadeAfreshAfterIt) {
    touch(scratch.path / "Sub" / "swap.txt", "before");
    std::string found;
    ASSERT_EQ(lookup("A:\\SUB\\SWAP.TXT", &found), PATH_FOUND);
    EXPECT_EQ(found, host("Sub/swap.txt"));

    // The operator swaps the folder's contents while a prompt waits.
    fs::remove(scratch.path / "Sub" / "swap.txt");
    touch(scratch.path / "Sub" / "SWAP.TXT", "after");
    console_use_input("\n");
    char line[8];
    ASSERT_EQ(console_read_line(line, sizeof line), 1);
    ASSERT_EQ(lookup("A:\\SUB\\SWAP.TXT", &found), PATH_FOUND);
    EXPECT_EQ(found, host("Sub/SWAP.TXT"));

    // A remembered path that has gone is made again as a directory.
    ASSERT_EQ(lookup("A:\\SUB\\DEEP\\NUL", &found), PATH_FOUND);
    fs::remove_all(scratch.path / "Sub" / "Deep");
    EXPECT_EQ(dos_make_directory("A:\\SUB\\DEEP"), 0);
    EXPECT_TRUE(fs::is_directory(scratch.path / "Sub" / "DEEP"));
}

// A folder the program made holds only the names it created: while none has
// a lower-case letter a name is found through its upper-case form; after one
// has, the folder is searched in full again.
TEST_F(PlatformPaths, NamesCreatedInAMadeFolderAreFoundIgnoringCase) {
    ASSERT_EQ(dos_make_directory("A:\\MADE"), 0);
    DosStream* file = stream_open("A:\\MADE\\UPPER.TXT", "wb");
    ASSERT_NE(file, nullptr);
    stream_close(file);
    std::string found;
    ASSERT_EQ(lookup("A:\\made\\upper.txt", &found), PATH_FOUND);
    EXPECT_EQ(found, host("MADE/UPPER.TXT"));

    file = stream_open("A:\\MADE\\Mixed.txt", "wb");
    ASSERT_NE(file, nullptr);
    stream_close(file);
    ASSERT_EQ(lookup("A:\\MADE\\MIXED.TXT", &found), PATH_FOUND);
    EXPECT_EQ(found, host("MADE/Mixed.txt"));
    file = stream_open("A:\\MADE\\mixed.TXT", "wb");  // the same file, not a second one
    ASSERT_NE(file, nullptr);
    stream_close(file);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path / "MADE"), fs::directory_iterator{}), 2);
}

TEST_F(PlatformPaths, MakeDirectoryNeedsItsParentAndNoEntryOfThatName) {
    EXPECT_EQ(dos_make_directory("A:\\NEW"), 0);
    EXPECT_TRUE(fs::is_directory(scratch.path / "NEW"));
    EXPECT_EQ(dos_make_directory("A:\\new"), -1);
    EXPECT_EQ(dos_make_directory("A:\\DATA\\FILE.TXT"), -1);
    EXPECT_EQ(dos_make_directory("A:\\NONE\\NEW"), -1);
    EXPECT_EQ(dos_make_directory("A:\\DATA\\FILE.TXT\\X"), -1);
    EXPECT_EQ(dos_make_directory("B:\\NEW"), -1);
    EXPECT_EQ(dos_make_directory("A:\\"), -1);
}

}  // namespace
