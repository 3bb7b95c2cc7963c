// Whether anything is appended behind a program file's executable image: the
// built executable itself, the same with bytes behind it or cut short, small
// hand-made ELF files of both classes and byte orders, MZ and PE files, and files
// that are no executable or whose headers reach outside the file.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

void put(Bytes* bytes, size_t offset, uint64_t value, int width, bool big_endian) {
    for (int i = 0; i < width; ++i) {
        int shift = 8 * (big_endian ? width - 1 - i : i);
        (*bytes)[offset + i] = static_cast<char>(value >> shift);
    }
}

// An ELF file of one section with contents (bytes 100 to 149 in ELF32,
// 200 to 249 in ELF64) and its section header table behind it.
Bytes small_elf(bool wide, bool big_endian) {
    const size_t header = wide ? 64 : 52, entry = wide ? 64 : 40, addr = wide ? 8 : 4;
    const size_t section_at = wide ? 200 : 100, table_at = section_at + 50;
    Bytes elf(table_at + 2 * entry, '\0');
    elf.replace(0, 4, "\x7f" "ELF");
    elf[4] = wide ? 2 : 1;
    elf[5] = big_endian ? 2 : 1;
    put(&elf, wide ? 40 : 32, table_at, static_cast<int>(addr), big_endian);  // e_shoff
    put(&elf, wide ? 52 : 40, header, 2, big_endian);                          // e_ehsize
    put(&elf, wide ? 58 : 46, entry, 2, big_endian);                           // e_shentsize
    put(&elf, wide ? 60 : 48, 2, 2, big_endian);                               // e_shnum
    size_t second = table_at + entry;
    put(&elf, second + 4, 1, 4, big_endian);  // SHT_PROGBITS
    put(&elf, second + (wide ? 24 : 16), section_at, static_cast<int>(addr), big_endian);
    put(&elf, second + (wide ? 32 : 20), 50, static_cast<int>(addr), big_endian);
    return elf;
}

// An MZ header whose pages cover size bytes.
Bytes small_mz(uint32_t size) {
    Bytes mz(size, '\0');
    mz.replace(0, 2, "MZ");
    put(&mz, 2, size % 512, 2, false);
    put(&mz, 4, (size + 511) / 512, 2, false);
    return mz;
}

// A PE32+ file as the Windows build links it: an MZ stub leading to the PE
// header at 64, one section of 256 bytes at 512, and optionally a COFF
// symbol table of two symbols with a 10-byte string table behind it, or a
// certificate table of 100 bytes behind the section.
Bytes small_pe(bool symbols, bool certificate) {
    Bytes pe(0x300, '\0');
    pe.replace(0, 2, "MZ");
    put(&pe, 2, 0x90, 2, false);
    put(&pe, 4, 1, 2, false);  // the stub's own page count, which a PE overrides
    put(&pe, 0x3C, 64, 4, false);
    pe.replace(64, 4, Bytes("PE\0\0", 4));
    put(&pe, 64 + 6, 1, 2, false);      // one section
    put(&pe, 64 + 20, 240, 2, false);   // optional header size
    const size_t optional = 64 + 24;
    put(&pe, optional, 0x20B, 2, false);
    put(&pe, optional + 60, 0x200, 4, false);  // SizeOfHeaders
    put(&pe, optional + 108, 16, 4, false);    // data directories
    const size_t section = optional + 240;
    put(&pe, section + 16, 0x100, 4, false);   // SizeOfRawData
    put(&pe, section + 20, 0x200, 4, false);   // PointerToRawData
    if (symbols) {
        put(&pe, 64 + 12, 0x300, 4, false);
        put(&pe, 64 + 16, 2, 4, false);
        pe += Bytes(36, 's') + Bytes(10, '\0');
        put(&pe, 0x300 + 36, 10, 4, false);
    }
    if (certificate) {
        put(&pe, optional + 112 + 8 * 4, 0x300, 4, false);
        put(&pe, optional + 112 + 8 * 4 + 4, 100, 4, false);
        pe += Bytes(100, 'c');
    }
    return pe;
}

class ProgramImage : public ::testing::Test {
protected:
    ScratchDir scratch;
    void SetUp() override {
        reset_run_state();
        ASSERT_EQ(platform_mount('D', scratch.str().c_str()), 0);
    }
    int appended(const Bytes& contents) {
        std::ofstream(scratch.path / "PROGRAM.EXE", std::ios::binary | std::ios::trunc) << contents;
        return platform_program_appended("D:\\PROGRAM.EXE");
    }
};

TEST_F(ProgramImage, TheBuiltExecutableHasNothingAppendedUntilBytesFollowIt) {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    Bytes self((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(self.size(), 1000u);
    EXPECT_EQ(appended(self), 0);
    EXPECT_EQ(appended(self + "x"), 1);
    EXPECT_EQ(appended(self.substr(0, self.size() - 1)), -1);  // cut short: no image to speak of
}

TEST_F(ProgramImage, EveryElfClassAndByteOrderEndsBehindItsLastSectionOrTable) {
    for (bool wide : {false, true}) {
        for (bool big_endian : {false, true}) {
            Bytes elf = small_elf(wide, big_endian);
            SCOPED_TRACE(std::string(wide ? "ELF64" : "ELF32") + (big_endian ? " big-endian" : " little-endian"));
            EXPECT_EQ(appended(elf), 0);
            EXPECT_EQ(appended(elf + Bytes(22, '\1')), 1);
        }
    }
}

TEST_F(ProgramImage, MzPagesGiveTheImageSize) {
    EXPECT_EQ(appended(small_mz(1000)), 0);
    EXPECT_EQ(appended(small_mz(1024)), 0);  // whole last page: its count is 0
    EXPECT_EQ(appended(small_mz(1000) + "tail"), 1);
}

TEST_F(ProgramImage, PeImagesEndBehindSectionsSymbolsAndCertificates) {
    for (bool symbols : {false, true}) {
        for (bool certificate : {false, true}) {
            if (symbols && certificate) continue;
            Bytes pe = small_pe(symbols, certificate);
            SCOPED_TRACE(std::string(symbols ? "symbols" : "") + (certificate ? "certificate" : ""));
            EXPECT_EQ(appended(pe), 0);
            EXPECT_EQ(appended(pe + "tail"), 1);
            EXPECT_EQ(appended(pe.substr(0, pe.size() - 1)), -1);
        }
    }
}

TEST_F(ProgramImage, WhatCannotBeToldIsSaidSo) {
    Bytes no_tables = small_elf(true, false);
    put(&no_tables, 60, 0xFFFF, 2, false);  // 65,535 sections: far more than the file holds
    Bytes zero_entries = small_elf(true, false);
    put(&zero_entries, 58, 0, 2, false);  // sections of 0 bytes each
    Bytes odd_class = small_elf(true, false);
    odd_class[4] = 3;
    Bytes bad_page = small_mz(1000);
    put(&bad_page, 2, 600, 2, false);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"no executable", Bytes(5000, 'x')},
        {"empty", Bytes()},
        {"a table beyond the file", no_tables},
        {"entries of 0 bytes", zero_entries},
        {"an unknown ELF class", odd_class},
        {"an MZ last page over 511 bytes", bad_page},
    };
    for (const auto& [what, bytes] : cases) EXPECT_EQ(appended(bytes), -1) << what;
    EXPECT_EQ(platform_program_appended("D:\\NONE.EXE"), -1);
    EXPECT_EQ(platform_program_appended("D:\\"), -1);
}

}  // namespace
