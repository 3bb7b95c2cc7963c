// The Win32 half of the platform layer, on what only Windows has: names
// through the system's code page 932 tables, device names that are only
// names, the file attributes and times of the system, its text files'
// line ends, and files that other names share.
#include <windows.h>

#include <fstream>
#include <string>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct PlatformWin32 : ::testing::Test {
    ScratchDir scratch;
    void SetUp() override {
        reset_run_state();
        ASSERT_EQ(platform_mount('C', scratch.str().c_str()), 0);
        ASSERT_EQ(platform_set_current("C:\\"), 0);
    }
    std::wstring host(const std::string& utf8_name) const { return (scratch.path / path_of(utf8_name)).wstring(); }
    // Writes bytes to a DOS path through a "wb" stream.
    bool write(const char* dos_path, const std::string& bytes, const char* mode = "wb") {
        DosStream* stream = stream_open(dos_path, mode);
        if (stream == nullptr) return false;
        bool written = stream_write(stream, bytes.data(), (uint32_t)bytes.size()) == bytes.size();
        return stream_close(stream) == 0 && written;
    }
};

// The file's bytes, its name taken as a name ("\\?\"), never as a device.
std::string read_bytes(const fs::path& path) {
    // The path is absolute already: making it so would turn "X\\CON" into the device.
    std::wstring name = L"\\\\?\\" + path.wstring();
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

struct NameCase {
    const char* utf8;
    bool held;  // code page 932 holds it and gives it back unchanged
};

TEST_F(PlatformWin32, NamesComeBackUnchangedOrAreRefused) {
    const NameCase cases[] = {
        {"README.TXT", true},
        {"表示.TXT", true},      // 95h 5Ch: the second byte is no separator
        {"ｶﾀｶﾅ", true},          // single-byte katakana
        {"～", true},            // FF5E: 8160h in code page 932
        {"a¥b", false},          // best fit: 5Ch, the separator
        {"波〜線", false},       // 301C: one way only
        {"한국어", false},       // no such characters
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.utf8);
        char dos[64];
        int result = platform_name_to_dos(c.utf8, dos, sizeof dos);
        if (!c.held) {
            EXPECT_EQ(result, -1);
            continue;
        }
        ASSERT_EQ(result, 0);
        EXPECT_EQ(std::string(dos), to_cp932(c.utf8));
        char back[64];
        ASSERT_EQ(platform_name_to_host(dos, back, sizeof back), 0);
        EXPECT_STREQ(back, c.utf8);
    }
}

TEST_F(PlatformWin32, DeviceNamesAreFilesOfThatName) {
    for (const char* name : {"CON", "AUX.TXT", "PRN", "COM1.DAT", "LPT1"}) {
        SCOPED_TRACE(name);
        std::string dos = std::string("C:\\") + name;
        ASSERT_TRUE(write(dos.c_str(), name));
        EXPECT_EQ(read_bytes(scratch.path / name), name);
        DosFindResult found;
        ASSERT_EQ(dos_find_first(dos.c_str(), 0x07, &found), 0);
        EXPECT_EQ(found.size, strlen(name));
        // Removed as it was made: the C++ library would take the name for the device.
        EXPECT_TRUE(DeleteFileW((L"\\\\?\\" + host(name)).c_str()));
    }
}

TEST_F(PlatformWin32, AttributesAreTheSystemsOwnAndExactlyThoseSet) {
    ASSERT_TRUE(write("C:\\FILE.TXT", "x"));
    const uint8_t cases[] = {0x00, 0x02, 0x04, 0x06, 0x01, 0x27, 0x20, 0x00};
    for (uint8_t wanted : cases) {
        SCOPED_TRACE((int)wanted);
        ASSERT_EQ(dos_set_attributes("C:\\FILE.TXT", wanted), 0);
        DWORD attributes = GetFileAttributesW(host("FILE.TXT").c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(attributes & 0x07, wanted & 0x07u);
        if (wanted & DOS_ATTR_ARCHIVE) {
            EXPECT_NE(attributes & FILE_ATTRIBUTE_ARCHIVE, 0u);
        }
        DosFindResult found;
        ASSERT_EQ(dos_find_first("C:\\FILE.TXT", 0x07, &found), 0);
        EXPECT_EQ(found.attributes & 0x07, wanted & 0x07);
        uint8_t seen = 0;
        ASSERT_EQ(platform_host_attributes(utf8_of(scratch.path / "FILE.TXT").c_str(), &seen), 0);
        EXPECT_EQ(seen & 0x07, wanted & 0x07);
    }
    // Read-only refuses writing, as DOS refuses it.
    ASSERT_EQ(dos_set_attributes("C:\\FILE.TXT", DOS_ATTR_READ_ONLY), 0);
    EXPECT_EQ(stream_open("C:\\FILE.TXT", "wb"), nullptr);
    EXPECT_EQ(dos_open_handle("C:\\FILE.TXT", 2), -1);
    EXPECT_EQ(platform_last_failure(nullptr, 0), EACCES);
    EXPECT_EQ(read_bytes(scratch.path / "FILE.TXT"), "x");
    // Hidden and system files show only when the mask asks for them.
    ASSERT_EQ(dos_set_attributes("C:\\FILE.TXT", DOS_ATTR_HIDDEN), 0);
    EXPECT_EQ(dos_find_first("C:\\FILE.TXT", 0, nullptr), -1);
    EXPECT_EQ(dos_find_first("C:\\FILE.TXT", DOS_ATTR_HIDDEN, nullptr), 0);
}

TEST_F(PlatformWin32, TheStampIsTheDosLocalTime) {
    ASSERT_TRUE(write("C:\\STAMP.TXT", "x"));
    // 2001-02-03 04:05:06
    uint16_t date = (uint16_t)((2001 - 1980) << 9 | 2 << 5 | 3);
    uint16_t time = (uint16_t)(4 << 11 | 5 << 5 | 6 / 2);
    int handle = dos_open_handle("C:\\STAMP.TXT", 2);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(dos_set_file_time(handle, date, time), 0);
    ASSERT_EQ(dos_close_handle(handle), 0);
    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesExW(host("STAMP.TXT").c_str(), GetFileExInfoStandard, &info));
    SYSTEMTIME universal, local;
    ASSERT_TRUE(FileTimeToSystemTime(&info.ftLastWriteTime, &universal));
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local));
    EXPECT_EQ(local.wYear, 2001);
    EXPECT_EQ(local.wMonth, 2);
    EXPECT_EQ(local.wDay, 3);
    EXPECT_EQ(local.wHour, 4);
    EXPECT_EQ(local.wMinute, 5);
    EXPECT_EQ(local.wSecond, 6);
}

TEST_F(PlatformWin32, TextFilesAndAnswersUseTheSystemsLineEnds) {
    ASSERT_TRUE(write("C:\\LOG.TXT", "one\ntwo\n", "a"));
    ASSERT_TRUE(write("C:\\LOG.TXT", "three\n", "a"));
    EXPECT_EQ(read_bytes(scratch.path / "LOG.TXT"), "one\r\ntwo\r\nthree\r\n");
    ASSERT_TRUE(write("C:\\DATA.BIN", "one\ntwo\n", "ab"));
    EXPECT_EQ(read_bytes(scratch.path / "DATA.BIN"), "one\ntwo\n");

    console_use_input("y\r\nno\r\n\r\nlast");
    char line[16];
    const char* expected[] = {"y\n", "no\n", "\n", "last"};
    for (const char* want : expected) {
        ASSERT_GE(console_read_line(line, sizeof line), 0);
        EXPECT_STREQ(line, want);
    }
    EXPECT_EQ(console_read_line(line, sizeof line), -1);
}

std::string console_output;
void keep_output(const char* bytes, size_t count) { console_output.append(bytes, count); }

TEST_F(PlatformWin32, ConsoleTextsCarryALeadByteAcrossWrites) {
    // Redirected: code page 932 as it is, or UTF-8 under --console=utf-8,
    // a character cut between two writes shown whole.
    console_use_output(keep_output);
    const std::string japanese = to_cp932("表示です");
    for (int mode : {PLATFORM_CONSOLE_CP932, PLATFORM_CONSOLE_UTF8}) {
        SCOPED_TRACE(mode);
        console_output.clear();
        ASSERT_EQ(platform_set_console(mode), 0);
        console_write_bytes(japanese.data(), 1);  // the lead byte 95h alone
        console_write_bytes(japanese.data() + 1, japanese.size() - 1);
        console_write("\n");
        EXPECT_EQ(console_output, mode == PLATFORM_CONSOLE_UTF8 ? std::string("表示です\n") : japanese + "\n");
    }
    console_use_output(nullptr);
}

TEST_F(PlatformWin32, SharedFilesAndTheFilesTheRunReadsAreNeverWrittenThrough) {
    std::ofstream(scratch.path / "ORIGINAL.TXT") << "original";
    ASSERT_TRUE(CreateHardLinkW(host("SHARED.TXT").c_str(), host("ORIGINAL.TXT").c_str(), nullptr));
    // "wb" replaces the shared name; the other keeps its bytes.
    ASSERT_TRUE(write("C:\\SHARED.TXT", "new"));
    EXPECT_EQ(read_bytes(scratch.path / "SHARED.TXT"), "new");
    EXPECT_EQ(read_bytes(scratch.path / "ORIGINAL.TXT"), "original");
    // Appending and stamping refuse a shared name.
    ASSERT_TRUE(CreateHardLinkW(host("AGAIN.TXT").c_str(), host("ORIGINAL.TXT").c_str(), nullptr));
    EXPECT_EQ(stream_open("C:\\AGAIN.TXT", "ab"), nullptr);
    EXPECT_EQ(dos_open_handle("C:\\AGAIN.TXT", 2), -1);
    EXPECT_EQ(dos_set_attributes("C:\\AGAIN.TXT", DOS_ATTR_HIDDEN), -1);
    EXPECT_EQ(read_bytes(scratch.path / "ORIGINAL.TXT"), "original");

    // A file the run reads, under any name.
    ASSERT_EQ(platform_protect_file("C:\\ORIGINAL.TXT"), 0);
    EXPECT_EQ(stream_open("C:\\ORIGINAL.TXT", "wb"), nullptr);
    EXPECT_EQ(platform_last_failure(nullptr, 0), ETXTBSY);
    EXPECT_EQ(stream_open("C:\\AGAIN.TXT", "wb"), nullptr);
    EXPECT_EQ(read_bytes(scratch.path / "ORIGINAL.TXT"), "original");
}

TEST_F(PlatformWin32, DrivesAreTheWindowsDrivesUntilMounted) {
    platform_reset();
    char absolute[64];
    // Every drive the system has is there, at its own current directory.
    wchar_t here[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, here), 0u);
    ASSERT_EQ(here[1], L':');
    EXPECT_EQ(dos_current_drive(), (int)(towupper(here[0]) - L'A'));
    std::string root = std::string(1, (char)towupper(here[0])) + ":\\";
    ASSERT_EQ(dos_absolute_path(root.c_str(), absolute, sizeof absolute), 0);
    EXPECT_EQ(std::string(absolute), root);
    // A drive the system does not have is no drive.
    DWORD present = GetLogicalDrives();
    for (int drive = 25; drive >= 2; --drive) {
        if (present & (1u << drive)) continue;
        std::string missing = std::string(1, (char)('A' + drive)) + ":\\X";
        EXPECT_EQ(dos_absolute_path(missing.c_str(), absolute, sizeof absolute), -1);
        break;
    }
    // The scratch folder as a host path gives its DOS path through its drive.
    char dos[300];
    ASSERT_EQ(platform_dos_path(scratch.str().c_str(), dos, sizeof dos), 0);
    EXPECT_EQ(dos[1], ':');
}

}  // namespace
