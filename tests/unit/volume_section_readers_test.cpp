// The section readers: the message section of the current volume, and the
// data sections of all volumes read as one byte sequence, one volume boundary
// at most per call.
#include "volume_test_support.h"

using namespace volume_test;

namespace {

// Data "ABCDEFGH" | "IJKL" | "MNOPQR" over three volumes on drive C:.
struct ThreeVolumes : ProgramFolder {
    // Each instance resets the run state through ProgramFolder, writes SETUP.EXE, SETUP1.DAT and
    // SETUP2.DAT into a fresh folder mounted as C:, and opens the set, so every case starts at
    // volume 1.
    ThreeVolumes() {
        // The shares split the 18 data bytes as "ABCDEFGH", "IJKL" and "MNOPQR"; the message
        // "hello" goes into volume 1 only, so the other volumes have empty message sections.
        put_set(make_set(bytes_of("hello"), bytes_of("ABCDEFGHIJKLMNOPQR"), {8, 4, 6}));
        EXPECT_EQ(open_volume_set(run.program_path), 0);
    }
};

// The optional result receives the raw count, so a failed read (-1) can be told apart from an
// empty one; the returned string is empty whenever that count is 0 or below.
std::string read_data(uint16_t n, int32_t* result = nullptr) {
    char buffer[64] = {};
    int32_t got = read_data_section(buffer, n);
    if (result) *result = got;
    return got > 0 ? std::string(buffer, size_t(got)) : std::string();
}

TEST(VolumeSectionReaders, DataRequestsAcrossVolumeBoundaries) {
    struct Case {
        const char* what;
        std::vector<uint16_t> requests;
        std::vector<std::string> results;
        std::vector<int> volumes;  // current volume after each request
    };
    // In the third case, 6 leaves "GH" in volume 1, so the request of 10 gives "GH" plus all of
    // "IJKL" and stops at volume 2's end with 6 bytes, and the next 10 gives volume 3's 6 bytes;
    // in the fourth, 16 crosses one boundary and stops with 12.
    const Case cases[] = {
        {"ends exactly at a volume's end, then moves on before reading",
         {8, 3}, {"ABCDEFGH", "IJK"}, {1, 2}},
        {"straddles a boundary", {5, 6}, {"ABCDE", "FGHIJK"}, {1, 2}},
        {"needs more than the whole next volume", {6, 10, 10}, {"ABCDEF", "GHIJKL", "MNOPQR"}, {1, 2, 3}},
        {"end of the last volume, then nothing",
         {16, 5, 5, 5}, {"ABCDEFGHIJKL", "MNOPQ", "R", ""}, {2, 3, 3, 3}},
        {"a request of nothing", {0, 2}, {"", "AB"}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The set is built inside the loop so that each case begins at volume 1, with no read
        // position left over from the one before.
        ThreeVolumes set;
        for (size_t i = 0; i < c.requests.size(); i++) {
            int32_t got = 0;
            EXPECT_EQ(read_data(c.requests[i], &got), c.results[i]) << i;
            EXPECT_EQ(got, int32_t(c.results[i].size()));
            EXPECT_EQ(run.current_volume, c.volumes[i]) << i;
            // The file handle is null after every request, so no volume file stays open between
            // reads.
            EXPECT_EQ(run.volume_file, nullptr);
        }
    }
}

// The section's 5 bytes come out as 3 and then the remaining 2, followed by 0; reading 9 data
// bytes passes volume 1's 8 and makes volume 2 current.
TEST(VolumeSectionReaders, MessageSectionOfTheCurrentVolume) {
    ThreeVolumes set;
    char buffer[16] = {};
    EXPECT_EQ(read_message_section(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "hel");
    EXPECT_EQ(read_message_section(buffer, 16), 2);
    EXPECT_EQ(std::string(buffer, 2), "lo");
    EXPECT_EQ(read_message_section(buffer, 16), 0);
    // Once the set has moved on, the message section is that of volume 2: empty.
    read_data(9);
    EXPECT_EQ(run.current_volume, 2);
    EXPECT_EQ(read_message_section(buffer, 16), 0);
}

// With the section used up, a further read returns 0 even though SETUP.EXE has been deleted, so
// nothing is opened at that point.
TEST(VolumeSectionReaders, MessageReaderAtItsEndTouchesNoFile) {
    ThreeVolumes set;
    char buffer[8];
    ASSERT_EQ(read_message_section(buffer, 8), 5);
    std::remove(set.host("SETUP.EXE").c_str());
    EXPECT_EQ(read_message_section(buffer, 8), 0);
}

// A deleted current volume makes the data reader return -1 and leave the open error in
// run.message_buffer without ending the run; the message reader then returns -1 as well.
TEST(VolumeSectionReaders, VolumeFileGoneBetweenReads) {
    ThreeVolumes set;
    std::remove(set.host("SETUP.EXE").c_str());
    int32_t got = 0;
    read_data(4, &got);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(run.message_buffer, to_cp932("ファイル C:\\SETUP.EXE をオープンできません\n"));
    char buffer[8];
    EXPECT_EQ(read_message_section(buffer, 8), -1);
}

// Ten bytes exceed volume 1's 8, so the reader must open SETUP1.DAT; its absence ends the run with
// status 1 and prints the error after the program name.
TEST(VolumeSectionReaders, NextVolumeMissingStopsTheRun) {
    ThreeVolumes set;
    std::remove(set.host("SETUP1.DAT").c_str());
    Captured c = capture([] { read_data(10); });
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.output, "SETUP: " + to_cp932("ファイル C:\\SETUP1.DAT をオープンできません\n"));
}

// On drive A: with 3 bytes per volume, reading 6 crosses into volume 2, whose code differs from
// the one in the drive, so the request for the diskette is printed before volume 2 is read, and
// afterwards the drive is recorded as holding '1'.
TEST(VolumeSectionReaders, VolumeOnAnotherDisketteIsAskedForBeforeItIsRead) {
    ProgramFolder folder('A');
    folder.put_set(make_set(Bytes(), bytes_of("ABCDEF"), {3, 3}));
    ASSERT_EQ(open_volume_set(run.program_path), 0);
    run.volume_codes[1] = '1';  // as next_volume gives out when the file was not in the drive
    // The single newline answers the request to insert the diskette.
    console_use_input("\n");
    std::string data;
    Captured c = capture([&] { data = read_data(6); });
    EXPECT_EQ(data, "ABCDEF");
    EXPECT_EQ(run.drive_contents[0], '1');
    EXPECT_NE(c.output.find(to_cp932("ファイル(SETUP1.DAT)の入っているディスケットを\n")), std::string::npos);
}

}  // namespace
